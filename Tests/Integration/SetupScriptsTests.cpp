#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using zentotest::ProgramResult;
using zentotest::TempDir;
using zentotest::readFile;
using zentotest::writeFile;

namespace {

// Stand-ins for the system's package tools: dpkg-query finds every package
// but those listed in $FAKE_MISSING; apt-get and sudo note how they were run
// (sudo then runs the command); id answers for $FAKE_UID / $FAKE_USER when set.
const std::string kFakeDpkgQuery = R"(#!/bin/bash
if [ -f "$FAKE_MISSING" ]; then
  while read -r missing; do [ "$missing" = "${@: -1}" ] && exit 1; done < "$FAKE_MISSING"
fi
printf 'install ok installed'
)";
const std::string kFakeAptGet = R"(#!/bin/bash
echo "apt-get $*" >> "$FAKE_LOG"
)";
const std::string kFakeSudo = R"(#!/bin/bash
echo "sudo $1" >> "$FAKE_LOG"
exec "$@"
)";
const std::string kFakeID = R"(#!/bin/bash
if [ -n "${FAKE_UID:-}" ]; then
  case "$1" in -u) echo "$FAKE_UID"; exit 0 ;; -un) echo "$FAKE_USER"; exit 0 ;; esac
fi
exec /usr/bin/id "$@"
)";
// Where the tests cannot give files away (not run as root), chown notes its
// arguments instead.
const std::string kFakeChown = R"(#!/bin/bash
echo "chown $*" >> "$FAKE_LOG"
)";
// cmake notes its arguments and makes nothing; the programs say they ran.
const std::string kFakeCMake = R"(#!/bin/bash
echo "cmake $*" >> "$FAKE_LOG"
)";
const std::string kFakeProgram = R"(#!/bin/bash
echo "$(basename "$0") ran: $*" >> "$FAKE_LOG"
)";

void writeExecutable(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, text);
    using std::filesystem::perms;
    std::filesystem::permissions(path, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                           perms::others_exec);
}

// A copy of the project's scripts in a folder of its own, run with a PATH
// that holds only the tools they use: the system's own, and stand-ins for
// those that would change the machine.
struct ScriptClone {
    TempDir root;
    std::filesystem::path clone = root / "clone";
    std::filesystem::path bin = root / "bin";
    std::filesystem::path log = root / "log";
    std::map<std::string, std::string> environment;

    ScriptClone() {
        for (const char* script : {"setup", "build", "run"}) {
            std::filesystem::create_directories(clone / "scripts");
            std::filesystem::copy_file(std::filesystem::path(ZENTO_SOURCE_DIR) / "scripts" / script,
                                       clone / "scripts" / script);
        }
        std::filesystem::create_directories(bin);
        for (const char* tool : {"bash", "env", "dirname", "basename", "sort", "cat", "mkdir", "grep", "stat",
                                 "nproc", "chown"}) {
            for (const char* folder : {"/usr/bin", "/bin"}) {
                if (std::filesystem::exists(std::filesystem::path(folder) / tool)) {
                    std::filesystem::create_symlink(std::filesystem::path(folder) / tool, bin / tool);
                    break;
                }
            }
        }
        writeExecutable(bin / "dpkg-query", kFakeDpkgQuery);
        writeExecutable(bin / "apt-get", kFakeAptGet);
        writeExecutable(bin / "id", kFakeID);
        writeExecutable(bin / "cmake", kFakeCMake);
        writeFile(log, "");
        environment = {{"PATH", bin.string()},
                       {"FAKE_LOG", log.string()},
                       {"FAKE_MISSING", (root / "missing").string()}};
    }

    void withSudo() { writeExecutable(bin / "sudo", kFakeSudo); }
    void missing(const std::string& packages) { writeFile(root / "missing", packages); }

    ProgramResult run(const std::string& script, const std::vector<std::string>& arguments = {}) {
        return zentotest::runProgram((clone / "scripts" / script).string(), arguments, {environment, root.path(), ""});
    }
};

} // namespace

// A Debian installed with a root password has no sudo: the user learns what
// to do as root, not "sudo: command not found", and nothing is installed.
TEST(SetupScript, WithoutRootOrSudoItSaysWhatToDoAsRoot) {
    for (const std::string mode : {"", "--test"}) {
        ScriptClone clone;
        clone.environment["FAKE_UID"] = "1000";
        clone.environment["FAKE_USER"] = "alice";
        clone.missing("git\ncmake\n");
        const ProgramResult run = clone.run("setup", mode.empty() ? std::vector<std::string>{}
                                                                  : std::vector<std::string>{mode});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_EQ(run.err, "setup: missing packages: cmake git\n"
                           "Installing them needs root, and sudo is not installed. As root (su -), either\n"
                           "  install sudo and join its group: apt-get install sudo && adduser alice sudo\n"
                           "  (then log in again, and run this again), or\n"
                           "  run this once as root: " +
                               (clone.clone / "scripts/setup").string() + (mode.empty() ? "" : " --test") + "\n");
        EXPECT_EQ(readFile(clone.log), "") << mode;
        EXPECT_FALSE(std::filesystem::exists(clone.clone / "build")) << mode;
    }

    // With sudo, the same run installs through it.
    ScriptClone clone;
    clone.withSudo();
    clone.environment["FAKE_UID"] = "1000";
    clone.environment["FAKE_USER"] = "alice";
    clone.missing("git\n");
    const ProgramResult run = clone.run("setup");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(readFile(clone.log), "sudo apt-get\napt-get -o DPkg::Lock::Timeout=600 update -qq\n"
                                   "sudo apt-get\n"
                                   "apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends git\n");
}

// su -c scripts/setup in a user's clone: root installs the packages, and the
// build/ folder and stamp it makes are the clone owner's, so that the owner's
// next build can write there. A second run changes nothing.
TEST(SetupScript, RunAsRootLeavesWhatItMakesToTheClonesOwner) {
    ScriptClone clone;
    clone.missing("git\n");
    const bool root = ::geteuid() == 0;
    constexpr uid_t owner = 4242;
    constexpr gid_t group = 4343;
    if (root) {
        ASSERT_EQ(::chown(clone.clone.c_str(), owner, group), 0);
    } else {
        // Played as root, with a chown that notes what it would give away.
        clone.environment["FAKE_UID"] = "0";
        clone.environment["FAKE_USER"] = "root";
        std::filesystem::remove(clone.bin / "chown");
        writeExecutable(clone.bin / "chown", kFakeChown);
    }
    struct stat cloneStat {};
    ASSERT_EQ(::stat(clone.clone.c_str(), &cloneStat), 0);
    const std::string ownerText = std::to_string(cloneStat.st_uid) + ":" + std::to_string(cloneStat.st_gid);

    for (int pass = 1; pass <= 2; ++pass) {
        const ProgramResult run = clone.run("setup");
        ASSERT_EQ(run.exitCode, 0) << pass << run.out << run.err;
        EXPECT_EQ(run.err, "") << pass;
        const std::string apt = "apt-get -o DPkg::Lock::Timeout=600 update -qq\n"
                                "apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends git\n";
        const std::string chown = root ? "" : "chown " + ownerText + " build/setup-run.stamp build\n";
        // The second run finds the stamp and does nothing at all.
        EXPECT_EQ(readFile(clone.log), apt + chown) << pass;
        if (root) {
            for (const char* made : {"build", "build/setup-run.stamp"}) {
                struct stat madeStat {};
                ASSERT_EQ(::stat((clone.clone / made).c_str(), &madeStat), 0) << made;
                EXPECT_EQ(madeStat.st_uid, owner) << made << " pass " << pass;
                EXPECT_EQ(madeStat.st_gid, group) << made << " pass " << pass;
            }
        }
    }
}

// A build/ that an earlier run as root left to root: the owner's build would
// stop in CMake without saying why, so setup names the folder and the way out
// before anything else.
TEST(SetupScript, ABuildFolderItsUserCannotWriteIsNamedFirst) {
    ScriptClone clone;
    clone.missing("git\n");
    clone.withSudo();
    const std::filesystem::path build = clone.clone / "build";
    std::filesystem::create_directories(build);
    const passwd* self = ::getpwuid(::geteuid());
    ASSERT_NE(self, nullptr);
    std::string user = self->pw_name;
    std::string folderOwner = user;
    ProgramResult run;
    if (::geteuid() == 0) {
        // root's build/ in nobody's clone, and nobody runs setup.
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        user = nobody->pw_name;
        using std::filesystem::perms;
        std::filesystem::permissions(clone.root.path(), perms::owner_all | perms::group_read | perms::group_exec |
                                                            perms::others_read | perms::others_exec);
        ASSERT_EQ(::chown(clone.clone.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        run = zentotest::runProgram("/usr/bin/setpriv",
                                    {"--reuid=" + std::to_string(nobody->pw_uid),
                                     "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups",
                                     (clone.clone / "scripts/setup").string()},
                                    {clone.environment, clone.root.path(), ""});
        folderOwner = "root";
    } else {
        // Without root, a build/ its own user made read-only stands in.
        std::filesystem::permissions(build, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
        run = clone.run("setup");
    }
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.err, "setup: " + build.string() + " is not writable by " + user + " (it belongs to " + folderOwner +
                           "): nothing can be built in it.\n"
                           "Give it back to the clone's owner (as root: chown -R " + user + " " + build.string() +
                           "),\nor remove it; then run this again.\n");
    // Nothing was installed or written.
    EXPECT_EQ(readFile(clone.log), "");
    EXPECT_TRUE(std::filesystem::is_empty(build));
}

// The host starts once it and the command line are built: the desktop
// application, which it does not need, is not waited for (and --desktop
// builds the desktop, not the host).
TEST(RunScript, BuildsWhatItRunsAndTheCommandLineThenStartsIt) {
    for (const std::string program : {"zentoquarn-host", "zentoquarn-desktop"}) {
        ScriptClone clone;
        ASSERT_EQ(clone.run("setup").exitCode, 0);
        writeExecutable(clone.clone / "build/release/Sources" / program, kFakeProgram);
        writeFile(clone.log, "");
        clone.environment["ZENTOQUARN_BUILD_JOBS"] = "2";
        const std::vector<std::string> arguments =
            program == "zentoquarn-host" ? std::vector<std::string>{"--workers", "1"}
                                         : std::vector<std::string>{"--desktop", "--workers", "1"};
        const ProgramResult run = clone.run("run", arguments);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::string log = readFile(clone.log);
        EXPECT_TRUE(log.starts_with("cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release "))
            << program << "\n" << log;
        EXPECT_NE(log.find("\ncmake --build build/release --parallel 2 --target " + program +
                           " --target zentoquarn\n" + program + " ran: --workers 1\n"),
                  std::string::npos)
            << program << "\n" << log;
    }
}
