/*
 * Tests how installed PHP and Node runtimes are found and how their command output is read. The
 * record tests call the static parsing and comparing helpers directly, without touching the disk.
 * The discovery tests build a fake machine out of temporary folders, fill it with small shell
 * scripts posing as php and node, and run the real service against it. Scripts and search path
 * entries have to be in place before the service is asked, because it looks at the folders during
 * that call.
 */
#include "ZentoQuarnCore/Services/RuntimeDiscoveryService.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

using zentoquarn::NodeRuntimeInfo;
using zentoquarn::PHPRuntimeInfo;
using zentoquarn::RuntimeDiscoveryEnvironment;
using zentoquarn::RuntimeDiscoveryService;
using zentoquarn::RuntimeSourceKind;
using zentotest::TempDir;
using zentotest::writeFile;

namespace {

// Makes the parent folders first, so a test can name a deep path such as
// usr/local/Cellar/php/8.3.4/bin/php in an empty root.
void writeRuntimeScript(const std::filesystem::path& path, const std::string& script) {
    std::filesystem::create_directories(path.parent_path());
    // The shebang line and the execute permission together let the file be started like a real
    // program.
    writeFile(path, "#!/bin/sh\n" + script);
    ::chmod(path.c_str(), 0755);
}

// A stand-in for a PHP command-line executable: answers the three questions
// discovery asks.
void writeStubPHP(const std::filesystem::path& path, const std::string& version) {
    // The version is pasted into the shell text and serves as the printf format, so it must hold
    // no quote, percent sign or backslash. The ini answer names no loaded file and spreads the
    // additional files over two lines, which makes discovery fall back to the first of them. The
    // modules come out of alphabetical order so that sorting shows.
    writeRuntimeScript(path, "case \"$1\" in\n"
                          "  -r) printf '" + version + "' ;;\n"
                          "  --ini) printf 'Configuration File (php.ini) Path: /etc\\n"
                          "Loaded Configuration File:         (none)\\n"
                          "Scan for additional .ini files in: /etc/conf.d\\n"
                          "Additional .ini files parsed:      /etc/conf.d/10-a.ini,\\n/etc/conf.d/20-b.ini\\n' ;;\n"
                          "  -m) printf '[PHP Modules]\\nzlib\\nCore\\n\\n[Zend Modules]\\n' ;;\n"
                          "esac\n");
}

void writeStubNode(const std::filesystem::path& path, const std::string& version) {
    // With an argument other than -v the script prints nothing and ends with a failure status.
    writeRuntimeScript(path, "[ \"$1\" = -v ] && echo " + version + "\n");
}

// A computer made of two temporary folders, one for the system root and one for the home folder,
// plus a map that plays the part of the search path. Fill in the folders and the map first, then
// call service().
struct Machine {
    TempDir root;
    TempDir home;
    std::map<std::string, std::filesystem::path> onSearchPath;

    RuntimeDiscoveryService service() const {
        // Starts from the live settings and replaces just the parts that would otherwise look at
        // the computer running the tests.
        RuntimeDiscoveryEnvironment environment = RuntimeDiscoveryEnvironment::live();
        environment.systemRoot = root.path();
        environment.home = home.path();
        // The lambda keeps a pointer to this Machine, so the Machine must outlive the service and
        // stay where it is. Changes to onSearchPath after service() are still seen.
        environment.locate = [this](const std::string& name, const std::vector<std::filesystem::path>& extra)
            -> std::optional<std::filesystem::path> {
            // The extra folders win over the search path, in the order given. This is how an npm
            // lying next to a node can be preferred to the global one.
            for (const auto& folder : extra) {
                if (std::filesystem::exists(folder / name)) {
                    return folder / name;
                }
            }
            // The mapped path is returned without checking that it exists, so tests can use names
            // such as "/opt/tools/composer" without creating a file.
            auto found = onSearchPath.find(name);
            return found == onSearchPath.end() ? std::nullopt : std::optional(found->second);
        };
        return RuntimeDiscoveryService(environment);
    }
};

// Works for PHP and Node records alike, as it needs no more than a version field. The order is
// kept, so comparing the result also checks the sorting.
std::vector<std::string> versionsOf(const auto& runtimes) {
    std::vector<std::string> versions;
    for (const auto& runtime : runtimes) {
        versions.push_back(runtime.version);
    }
    return versions;
}

} // namespace

TEST(RuntimeRecords, MajorMinorIniAndModulesAreReadFromTheOutputs) {
    EXPECT_EQ(RuntimeDiscoveryService::majorMinor("8.3.4"), "8.3");
    EXPECT_EQ(RuntimeDiscoveryService::majorMinor("8.3"), "8.3");
    EXPECT_EQ(RuntimeDiscoveryService::majorMinor("8"), "8");

    // The loaded file wins when there is one. "(none)" leads to the first additional file, here
    // /a.ini, and if that list is "(none)" too there is no path.
    EXPECT_EQ(RuntimeDiscoveryService::iniPathFromOutput("Loaded Configuration File: /etc/php.ini\n"
                                                         "Additional .ini files parsed: /a.ini, /b.ini\n"),
              "/etc/php.ini");
    EXPECT_EQ(RuntimeDiscoveryService::iniPathFromOutput("Loaded Configuration File: (none)\n"
                                                         "Additional .ini files parsed: /a.ini, /b.ini\n"),
              "/a.ini");
    EXPECT_EQ(RuntimeDiscoveryService::iniPathFromOutput("Loaded Configuration File:\t(none)\n"
                                                         "Additional .ini files parsed: (none)\n"),
              std::nullopt);
    // The carriage return of a Windows line ending must not stay in the path, and the colon after
    // the drive letter must not cut it short.
    EXPECT_EQ(RuntimeDiscoveryService::iniPathFromOutput("Loaded Configuration File: C:/php/php.ini\r\n"), "C:/php/php.ini");

    // Section headings and blank lines are dropped and names are trimmed. Sorting goes by
    // character code, so the capitals in "Core" and "Zend OPcache" come before "bcmath".
    EXPECT_EQ(RuntimeDiscoveryService::extensionsFromOutput("[PHP Modules]\nzlib\n  Core \nbcmath\n\n[Zend Modules]\n"
                                                            "Zend OPcache\n"),
              (std::vector<std::string>{"Core", "Zend OPcache", "bcmath", "zlib"}));
}

TEST(RuntimeRecords, VersionsCompareByTheValueOfTheirDigitRuns) {
    // Digit runs count as numbers: 8.10.0 is above 8.9.3 because 10 > 9, and 007 equals 7. Text
    // between them compares by character code, so "RC1" is below "rc1". When one version is the
    // beginning of the other, the shorter is lower, as with 8.3 and 8.3.0.
    const std::vector<std::tuple<std::string, std::string, int>> cases = {
        {"8.10.0", "8.9.3", 1}, {"v20.11.0", "v18.19.1", 1}, {"v9.0.0", "v10.0.0", -1},
        {"8.3", "8.3.0", -1},   {"8.3.0", "8.3.0", 0},       {"8.3.0RC1", "8.3.0rc1", -1},
        {"007", "7", 0},
    };
    for (const auto& [a, b, expected] : cases) {
        EXPECT_EQ(RuntimeDiscoveryService::compareNumerically(a, b), expected) << a << " vs " << b;
        // Swapping the arguments must flip the sign; a comparison without that property could not
        // be used for sorting.
        EXPECT_EQ(RuntimeDiscoveryService::compareNumerically(b, a), -expected) << b << " vs " << a;
    }
}

TEST(RuntimeRecords, JSONRequiresEveryFieldButTheOptionalOnes) {
    PHPRuntimeInfo php{"8.3.4", "8.3", "/usr/bin/php", RuntimeSourceKind::system, std::nullopt, {"Core"}, "/c"};
    nlohmann::json json = php;
    // An absent ini path is left out instead of being written as null, and reading must accept the
    // missing key.
    EXPECT_FALSE(json.contains("iniPath"));
    EXPECT_EQ(json["source"], "System");
    EXPECT_EQ(json.get<PHPRuntimeInfo>(), php);
    EXPECT_EQ(php.displayLabel(), "PHP 8.3 (System)");

    // Source names are matched with their exact case.
    json["source"] = "homebrew";
    EXPECT_THROW(json.get<PHPRuntimeInfo>(), nlohmann::json::exception);
    // Puts a valid source back, so that the missing extension list alone can cause the next
    // exception.
    json["source"] = "Homebrew";
    json.erase("loadedExtensions");
    EXPECT_THROW(json.get<PHPRuntimeInfo>(), nlohmann::json::exception);

    NodeRuntimeInfo node{"v20.1.0", "/n", RuntimeSourceKind::nvm, std::nullopt, "/p", std::nullopt};
    nlohmann::json nodeJSON = node;
    // A null for an optional path reads the same as a missing key.
    nodeJSON["npmPath"] = nullptr;
    EXPECT_EQ(nodeJSON.get<NodeRuntimeInfo>(), node);
}

TEST(RuntimeDiscovery, FindsEachPHPOnceUnderTheFirstPathThatReachesIt) {
    Machine machine;
    const auto root = machine.root.path();
    // Homebrew under /usr/local: bin/php is a link into opt.
    writeStubPHP(root / "usr/local/Cellar/php/8.3.4/bin/php", "8.3.4");
    // Two links lead to the same Cellar binary, one in bin and one in opt. The target must be
    // recognised as one PHP, giving one record instead of two.
    std::filesystem::create_directories(root / "usr/local/bin");
    std::filesystem::create_directories(root / "usr/local/opt/php@8.3/bin");
    std::filesystem::create_symlink(root / "usr/local/Cellar/php/8.3.4/bin/php", root / "usr/local/bin/php");
    std::filesystem::create_symlink(root / "usr/local/Cellar/php/8.3.4/bin/php", root / "usr/local/opt/php@8.3/bin/php");
    // The distribution's PHP, also on the search path.
    writeStubPHP(root / "usr/bin/php", "8.10.0");
    // The same file is now reachable both through its usual folder and through the search path,
    // and must still be listed once.
    machine.onSearchPath["php"] = root / "usr/bin/php";
    // Herd names: only "php" and "php" followed by digits count.
    const auto herd = machine.home.path() / "Library/Application Support/Herd/bin";
    // Distinct versions make it visible which name was accepted: 8.4.1 may appear in the result,
    // 8.4.2 and 8.4.3 may not.
    writeStubPHP(herd / "php84", "8.4.1");
    writeStubPHP(herd / "php-8.4", "8.4.2");
    writeStubPHP(herd / "php84x", "8.4.3");
    // An executable that is no PHP at all.
    writeRuntimeScript(root / "Applications/XAMPP/xamppfiles/bin/php", "exit 1\n");
    machine.onSearchPath["composer"] = "/opt/tools/composer";

    const auto report = machine.service().discoverAll();

    EXPECT_EQ(report.composerPath, "/opt/tools/composer");
    // Newest first by number, so 8.10.0 precedes 8.4.1. ASSERT is used because the lines below
    // index into the list and must not run if it is shorter.
    ASSERT_EQ(versionsOf(report.phpRuntimes), (std::vector<std::string>{"8.10.0", "8.4.1", "8.3.4"}));
    const auto& system = report.phpRuntimes[0];
    EXPECT_EQ(system.binaryPath, (root / "usr/bin/php").string());
    EXPECT_EQ(system.source, RuntimeSourceKind::system);
    EXPECT_EQ(system.majorMinor, "8.10");
    // The loaded file is "(none)" in the script, so this is the first additional file, without the
    // comma that follows it.
    EXPECT_EQ(system.iniPath, "/etc/conf.d/10-a.ini");
    EXPECT_EQ(system.loadedExtensions, (std::vector<std::string>{"Core", "zlib"}));
    EXPECT_EQ(system.composerPath, "/opt/tools/composer");
    EXPECT_EQ(report.phpRuntimes[1].source, RuntimeSourceKind::herd);
    // The record keeps the path of the link in bin, not the Cellar file it resolves to.
    EXPECT_EQ(report.phpRuntimes[2].binaryPath, (root / "usr/local/bin/php").string());
    EXPECT_EQ(report.phpRuntimes[2].source, RuntimeSourceKind::homebrew);
}

// Eleven nvm folders exist, v9 to v19, and eight are kept. By text the highest are v9, then v19
// down to v13, so v12, v11 and v10 drop out although they are newer than v9. The kept ones are
// then listed by numeric version, which puts v9.0.0 last.
TEST(RuntimeDiscovery, KeepsTheTextuallyNewestNvmFoldersAndListsThemByVersion) {
    Machine machine;
    const auto nvm = machine.home.path() / ".nvm/versions/node";
    writeStubNode(nvm / "v9.0.0/bin/node", "v9.0.0");
    for (int major = 10; major <= 19; ++major) {
        // Appended, not "v" + a temporary: GCC 12 warns falsely of an overlapping copy there.
        const std::string version = std::string("v").append(std::to_string(major)).append(".0.0");
        writeStubNode(nvm / version / "bin/node", version);
    }
    // Its own npm and pnpm beside the newest one only.
    writeRuntimeScript(nvm / "v19.0.0/bin/npm", "");
    writeRuntimeScript(nvm / "v19.0.0/bin/pnpm", "");
    // A fallback for nodes without an npm of their own; v19.0.0 must ignore it.
    machine.onSearchPath["npm"] = "/usr/bin/npm";
    writeRuntimeScript(machine.home.path() / ".bun/bin/bun", "");
    // The distribution's node, reached again through the search path.
    writeStubNode(machine.root.path() / "usr/bin/node", "v18.19.1");
    machine.onSearchPath["node"] = machine.root.path() / "usr/bin/node";

    const auto nodes = machine.service().discoverNodeRuntimes();

    // The system's v18.19.1 is sorted in among the nvm versions, and it appears once although two
    // routes lead to it.
    EXPECT_EQ(versionsOf(nodes), (std::vector<std::string>{"v19.0.0", "v18.19.1", "v18.0.0", "v17.0.0", "v16.0.0",
                                                           "v15.0.0", "v14.0.0", "v13.0.0", "v9.0.0"}));
    EXPECT_EQ(nodes[0].npmPath, (nvm / "v19.0.0/bin/npm").string());
    EXPECT_EQ(nodes[0].pnpmPath, (nvm / "v19.0.0/bin/pnpm").string());
    EXPECT_EQ(nodes[0].manager, RuntimeSourceKind::nvm);
    EXPECT_EQ(nodes[1].manager, RuntimeSourceKind::system);
    // v18.0.0 has no npm beside it and takes the one from the search path. No pnpm is on that
    // path, so its pnpm stays empty rather than being borrowed from v19.0.0.
    EXPECT_EQ(nodes[2].npmPath, "/usr/bin/npm");
    EXPECT_EQ(nodes[2].pnpmPath, std::nullopt);
    EXPECT_EQ(nodes[2].bunPath, (machine.home.path() / ".bun/bin/bun").string());
}

TEST(RuntimeDiscovery, AnEmptyMachineHasNoRuntimes) {
    Machine machine;
    // Read before the scan, so the scan time can be equal to it but not earlier.
    const auto before = std::chrono::system_clock::now();
    const auto report = machine.service().discoverAll();
    EXPECT_TRUE(report.phpRuntimes.empty());
    EXPECT_TRUE(report.nodeRuntimes.empty());
    EXPECT_EQ(report.composerPath, std::nullopt);
    EXPECT_GE(report.scannedAt, before);
}
