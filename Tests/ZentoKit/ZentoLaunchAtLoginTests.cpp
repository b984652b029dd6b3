#include "ZentoKit/System/ZentoLaunchAtLogin.hpp"

#include "Platform/AutostartEntry.hpp"
#include "Platform/BuildInfo.hpp"
#include "Platform/Bundle.hpp"
#include "Support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using zentokit::ZentoLaunchAtLogin;

namespace {

const char* kChildVariable = "ZENTO_LAUNCH_AT_LOGIN_CHILD";

class LaunchAtLogin : public ::testing::Test {
protected:
    std::filesystem::path entry() const {
        return config_.path() / "autostart" / (std::string(platform::BuildInfo::bundleIdentifier()) + ".desktop");
    }

    // desktop-file-validate's verdict; skipped (or, on CI, failed) without it.
    void expectValid(const std::filesystem::path& file) {
        auto result = zentotest::runProgram("/bin/sh", {"-c", "command -v desktop-file-validate"});
        if (result.exitCode != 0) {
            if (zentotest::peersAreRequired()) {
                FAIL() << "desktop-file-validate is required on CI";
            }
            std::cerr << "desktop-file-validate is not installed (desktop-file-utils); entry not validated\n";
            return;
        }
        auto validation = zentotest::runProgram("desktop-file-validate", {file.string()});
        EXPECT_EQ(validation.exitCode, 0) << validation.out << validation.err;
        EXPECT_EQ(validation.out + validation.err, "");
    }

    static std::string execLine(const std::string& contents) {
        auto start = contents.find("\nExec=");
        return start == std::string::npos ? "" : contents.substr(start + 6, contents.find('\n', start + 1) - start - 6);
    }

    zentotest::TempDir config_;
    zentotest::ScopedEnvironment environment_{{{"XDG_CONFIG_HOME", config_.path().string()}}};
};

} // namespace

TEST_F(LaunchAtLogin, EnablingWritesAValidAutostartEntryAndDisablingRemovesIt) {
    EXPECT_FALSE(ZentoLaunchAtLogin::isEnabled());
    ASSERT_TRUE(ZentoLaunchAtLogin::setEnabled(true));
    ASSERT_TRUE(std::filesystem::exists(entry()));
    EXPECT_TRUE(ZentoLaunchAtLogin::isEnabled());
    expectValid(entry());

    auto contents = zentotest::readFile(entry());
    EXPECT_EQ(contents.rfind("[Desktop Entry]\nType=Application\nName=", 0), 0u) << contents;
    EXPECT_NE(contents.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos);
    EXPECT_EQ(platform::AutostartEntry::programPathOfExecValue(execLine(contents)),
              platform::Bundle::main().executablePath());

    // Enabling twice keeps one entry.
    EXPECT_TRUE(ZentoLaunchAtLogin::setEnabled(true));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config_.path() / "autostart"), {}), 1);

    EXPECT_TRUE(ZentoLaunchAtLogin::setEnabled(false));
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_FALSE(ZentoLaunchAtLogin::isEnabled());
    EXPECT_TRUE(ZentoLaunchAtLogin::setEnabled(false)); // nothing left to remove
}

TEST_F(LaunchAtLogin, HiddenSwitchedOffOrForeignEntriesAreNotEnabled) {
    ASSERT_TRUE(ZentoLaunchAtLogin::setEnabled(true));
    const auto written = zentotest::readFile(entry());
    const std::string exec = "Exec=" + execLine(written) + "\n";
    struct Case {
        const char* why;
        std::string contents;
        bool enabled;
    };
    const Case cases[] = {
        {"as written", written, true},
        {"hidden by the user", written + "Hidden=true\n", false},
        {"switched off in GNOME", "[Desktop Entry]\nType=Application\nName=x\n" + exec +
                                      "X-GNOME-Autostart-enabled=false\n", false},
        {"Hidden=false", written + "Hidden=false\n", true},
        {"another program", "[Desktop Entry]\nType=Application\nName=x\nExec=/usr/bin/true\n", false},
        {"our program with an argument", "[Desktop Entry]\nName=x\n" + exec.substr(0, exec.size() - 1) + " --x\n", true},
        {"Exec in another group", "[Desktop Entry]\nName=x\n[Desktop Action y]\n" + exec, false},
        {"unterminated quote", "[Desktop Entry]\nName=x\nExec=\"/usr/bin/true\n", false},
    };
    for (const auto& c : cases) {
        zentotest::writeFile(entry(), c.contents);
        EXPECT_EQ(ZentoLaunchAtLogin::isEnabled(), c.enabled) << c.why;
    }
}

TEST_F(LaunchAtLogin, FailuresToWriteOrRemoveAnswerFalse) {
    // A file where the autostart folder belongs: nothing can be written there
    // (whoever runs the test, root included).
    zentotest::writeFile(config_.path() / "autostart", "not a folder");
    EXPECT_FALSE(ZentoLaunchAtLogin::setEnabled(true));
    EXPECT_FALSE(ZentoLaunchAtLogin::isEnabled());
    std::filesystem::remove(config_.path() / "autostart");

    // A folder with content where the entry belongs cannot be removed.
    zentotest::writeFile(entry() / "inside", "x");
    EXPECT_FALSE(ZentoLaunchAtLogin::setEnabled(false));
    EXPECT_FALSE(ZentoLaunchAtLogin::isEnabled());
}

TEST_F(LaunchAtLogin, AProgramInAFolderWithBlanksQuotesAndPercentSignsGetsAnExecThatNamesIt) {
    auto folder = config_.path() / "Zento \"Quarn\" 100% $HOME `x` back\\slash";
    std::filesystem::create_directories(folder);
    auto copy = folder / "zentokit tests";
    std::filesystem::copy_file(platform::Bundle::main().executablePath(), copy);

    zentotest::ProgramOptions options;
    options.environment[kChildVariable] = "1";
    auto run = zentotest::runProgram(copy.string(),
                                     {"--gtest_filter=LaunchAtLoginChild.DISABLED_EnableForTheRunningProgram",
                                      "--gtest_also_run_disabled_tests"},
                                     options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    expectValid(entry());
    EXPECT_EQ(platform::AutostartEntry::programPathOfExecValue(execLine(zentotest::readFile(entry()))), copy);
    // The entry starts the copy, not this program.
    EXPECT_FALSE(ZentoLaunchAtLogin::isEnabled());
}

// Run by the test above in a copy of this program, with its XDG_CONFIG_HOME.
TEST(LaunchAtLoginChild, DISABLED_EnableForTheRunningProgram) {
    ASSERT_NE(std::getenv(kChildVariable), nullptr);
    EXPECT_TRUE(ZentoLaunchAtLogin::setEnabled(true));
    EXPECT_TRUE(ZentoLaunchAtLogin::isEnabled());
}
