#include "ZentoKit/System/ZentoSuiteApp.hpp"

#include "Platform/SessionBus.hpp"
#include "Platform/Workspace.hpp"
#include "ZentoKit/SuiteTestSupport.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

using namespace zentokit;
using namespace std::chrono_literals;
using zentotest::SuiteHome;

TEST(ZentoSuiteAppTable, NamesKeysIdentifiersAndSymbols) {
    const auto& all = allZentoSuiteApps();
    ASSERT_EQ(all.size(), 49u);
    EXPECT_EQ(all[0], ZentoSuiteApp::zentoDravo);
    EXPECT_EQ(all[34], ZentoSuiteApp::zentoQuarn);
    EXPECT_EQ(all[48], ZentoSuiteApp::zentoLenza);

    EXPECT_EQ(rawValue(ZentoSuiteApp::zentoMerlo), "ZentoMerlo");
    EXPECT_EQ(lowercasedKey(ZentoSuiteApp::zentoMerlo), "zentomerlo");
    EXPECT_EQ(bundleIdentifier(ZentoSuiteApp::zentoMerlo), "com.kelvane.zentomerlo");
    EXPECT_EQ(symbolName(ZentoSuiteApp::zentoMerlo), "memorychip.fill");
    EXPECT_EQ(symbolName(ZentoSuiteApp::zentoQuarn), "server.rack");
    EXPECT_EQ(symbolName(ZentoSuiteApp::zentoTesvo), "envelope.badge.shield.half.filled.fill");

    std::set<std::string> names;
    for (ZentoSuiteApp app : all) {
        names.insert(std::string(rawValue(app)));
        EXPECT_EQ(zentoSuiteAppFromRawValue(rawValue(app)), app);
        EXPECT_EQ(bundleIdentifier(app), "com.kelvane." + lowercasedKey(app));
    }
    EXPECT_EQ(names.size(), 49u);
}

TEST(ZentoSuiteAppTable, OnlyTheExactDisplayNameParses) {
    for (const char* text : {"zentomerlo", "ZENTOMERLO", " ZentoMerlo", "ZentoMerlo ", "com.kelvane.zentomerlo", ""}) {
        EXPECT_EQ(zentoSuiteAppFromRawValue(text), std::nullopt) << text;
    }
    EXPECT_EQ(nlohmann::json(ZentoSuiteApp::zentoMerlo).dump(), "\"ZentoMerlo\"");
    EXPECT_EQ(nlohmann::json::parse("\"ZentoQuarn\"").get<ZentoSuiteApp>(), ZentoSuiteApp::zentoQuarn);
    EXPECT_THROW(nlohmann::json::parse("\"zentoquarn\"").get<ZentoSuiteApp>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse("7").get<ZentoSuiteApp>(), nlohmann::json::exception);
}

TEST(ZentoSuiteAppDesktop, TheUsersEntryIsFoundBeforeTheSystems) {
    SuiteHome home;
    const auto app = ZentoSuiteApp::zentoBrisu;
    EXPECT_EQ(installedURL(app), std::nullopt);
    EXPECT_FALSE(isInstalled(app));

    const auto system = home / "system/applications/com.kelvane.zentobrisu.desktop";
    zentotest::writeFile(system, "[Desktop Entry]\nExec=/bin/true\n");
    EXPECT_EQ(installedURL(app), system);

    const auto user = home.installEntry(app, "/bin/true");
    EXPECT_EQ(installedURL(app), user);
    EXPECT_TRUE(isInstalled(app));
}

TEST(ZentoSuiteAppDesktop, TheInstalledProgramRunsNotAProcessOfTheSameName) {
    SuiteHome home;
    const auto app = ZentoSuiteApp::zentoQuarn;
    // The command-line tool goes by the application's key, and another program
    // by its display name: neither is the application.
    zentotest::RunningCopy tool(home / "bin", "zentoquarn");
    zentotest::RunningCopy namesake(home / "bin", "ZentoQuarn");
    EXPECT_FALSE(isRunning(app));
    bool launched = true;
    platform::MainExecutor::shared().post([&] { launched = launch(app); });
    platform::MainExecutor::shared().poll();
    EXPECT_FALSE(launched) << "neither running nor installed";

    // The program its desktop entry starts, named through a link there.
    zentotest::RunningCopy program(home / "opt", "zentoquarn-desktop");
    std::filesystem::create_directories(home / "links");
    std::filesystem::create_symlink(program.program(), home / "links/zentoquarn-desktop");
    home.installEntry(app, home / "links/zentoquarn-desktop");
    EXPECT_TRUE(isRunning(app));

    // Running without a bus name: nothing can raise it.
    launched = true;
    platform::MainExecutor::shared().post([&] { launched = launch(app); });
    platform::MainExecutor::shared().poll();
    EXPECT_FALSE(launched);

    program.stop();
    EXPECT_FALSE(isRunning(app));
}

TEST(ZentoSuiteAppDesktop, TheProgramOfAnEntryIsTheOneItReallyRuns) {
    SuiteHome home;
    const std::string homePath = home.path().string();
    struct Case {
        const char* exec;
        std::optional<std::string> program;
    };
    const Case cases[] = {
        {"/opt/app/bin/app %U", "/opt/app/bin/app"},
        {"\"/opt/my app/bin/app\" --flag", "/opt/my app/bin/app"},
        {"app --new-window", "app"},
        // A shell's command line: the program it runs, not the shell.
        {"sh -c 'exec /opt/app/bin/app \"$@\"' sh %U", "/opt/app/bin/app"},
        {"/bin/bash -c \"/opt/app/bin/app --x; echo done\"", "/opt/app/bin/app"},
        {"bash -lc 'GDK_BACKEND=x11 exec -a App /opt/app/bin/app 2>/dev/null'", "/opt/app/bin/app"},
        {"sh -e -c '$HOME/.local/bin/app'", homePath + "/.local/bin/app"},
        {"sh -c '~/bin/app && true'", homePath + "/bin/app"},
        {"dash -o errexit -c 'app-from-path'", "app-from-path"},
        // env with its options and assignments, also around a shell.
        {"env GDK_SCALE=2 LANG=C /opt/app/bin/app %F", "/opt/app/bin/app"},
        {"/usr/bin/env -i -u DISPLAY --chdir /tmp -- FOO=bar app", "app"},
        {"env -S 'A=1 /opt/app/bin/app --flag' %U", "/opt/app/bin/app"},
        {"env QT_QPA_PLATFORM=xcb sh -c 'exec /opt/app/bin/app'", "/opt/app/bin/app"},
        // What cannot be told without running it names no program at all.
        {"sh /opt/app/start.sh", std::nullopt},
        {"bash -c \"$APP_HOME/bin/app\"", std::nullopt},
        {"sh -c 'cd /opt/app && ./app'", std::nullopt},
        {"sh -c './app'", std::nullopt},
        {"sh -c", std::nullopt},
        {"env FOO=1", std::nullopt},
        {"env -i sh", std::nullopt},
        {"sh -c 'bash -c \"/opt/app/bin/app\"'", "/opt/app/bin/app"},
    };
    const auto entry = home / "entry.desktop";
    for (const auto& c : cases) {
        zentotest::writeFile(entry, std::string("[Desktop Entry]\nName=x\nExec=") + c.exec + "\n");
        const auto program = platform::Workspace::program(entry);
        EXPECT_EQ(program ? std::optional<std::string>(program->string()) : std::nullopt, c.program) << c.exec;
    }
}

TEST(ZentoSuiteAppDesktop, AnInterpretersEntryNamesTheScriptItRuns) {
    SuiteHome home;
    struct Case {
        const char* exec;
        std::optional<std::string> folder; // Path=
        std::optional<std::string> program;
        std::optional<std::string> target;
    };
    const Case cases[] = {
        {"python3 /opt/app/app.py %U", {}, "python3", "/opt/app/app.py"},
        {"python3 -u -W ignore -X dev /opt/app/app.py", {}, "python3", "/opt/app/app.py"},
        {"python3 app.py", "/opt/app", "python3", "/opt/app/app.py"},
        {"python3 -m zento.app --flag", {}, "python3", "zento.app"},
        {"env PYTHONPATH=/opt python3.11 -mzento.app", {}, "python3.11", "zento.app"},
        {"sh -c 'exec node --require dotenv/config /opt/app/main.js \"$@\"' sh %U", {}, "node", "/opt/app/main.js"},
        {"java -Xmx1g -Dx=y -jar /opt/app/lib/../app.jar", {}, "java", "/opt/app/app.jar"},
        {"java -cp /opt/app/app.jar com.example.Main", {}, "java", "com.example.Main"},
        {"perl -Mstrict -w /opt/app/app.pl", {}, "perl", "/opt/app/app.pl"},
        {"ruby -I lib -rjson /opt/app/app.rb", {}, "ruby", "/opt/app/app.rb"},
        {"/usr/bin/php8.2 -d memory_limit=1G -f /opt/app/index.php", {}, "/usr/bin/php8.2", "/opt/app/index.php"},
        // Without the file it runs, every process of the interpreter would
        // count: such an entry names no program.
        {"python3 app.py", {}, std::nullopt, std::nullopt},
        {"python3 -c 'import app'", "/opt/app", std::nullopt, std::nullopt},
        {"python3 -uc 'import app'", {}, std::nullopt, std::nullopt},
        {"python3", {}, std::nullopt, std::nullopt},
        {"node -pe 1", {}, std::nullopt, std::nullopt},
        {"perl -le 'print 1'", {}, std::nullopt, std::nullopt},
        {"ruby -e 'puts 1'", {}, std::nullopt, std::nullopt},
        {"php -S localhost:8000 -t /opt/app", {}, std::nullopt, std::nullopt},
        {"python3 \"$APP\"", {}, std::nullopt, std::nullopt},
        // Other programs are their own mark.
        {"/opt/app/bin/pythonic /opt/app/app.py", {}, "/opt/app/bin/pythonic", std::nullopt},
    };
    const auto entry = home / "entry.desktop";
    for (const auto& c : cases) {
        const std::string path = c.folder ? "Path=" + *c.folder + "\n" : "";
        zentotest::writeFile(entry, std::string("[Desktop Entry]\nName=x\nExec=") + c.exec + "\n" + path);
        const auto program = platform::Workspace::program(entry);
        EXPECT_EQ(program ? std::optional<std::string>(program->string()) : std::nullopt, c.program) << c.exec;
        EXPECT_EQ(platform::Workspace::interpretedTarget(entry), c.target) << c.exec;
    }
}

TEST(ZentoSuiteAppDesktop, AnEntryStartedThroughAnInterpreterIsNotEveryProcessOfIt) {
    SuiteHome home;
    const auto app = ZentoSuiteApp::zentoLodri;
    const auto folder = home / "opt" / "zentolodri";
    zentotest::writeFile(folder / "app.pl", "sleep 300;\n");
    zentotest::writeFile(folder / "other.pl", "sleep 300;\n");
    zentotest::writeFile(home / "data" / "applications" / (bundleIdentifier(app) + ".desktop"),
                         "[Desktop Entry]\nType=Application\nExec=perl app.pl\nPath=" + folder.string() + "\n");
    auto runPerl = [&](std::vector<std::string> arguments, const std::filesystem::path& workingDirectory) {
        platform::SubprocessOptions options;
        options.executable = "/usr/bin/perl";
        options.arguments = std::move(arguments);
        options.workingDirectory = workingDirectory;
        options.discardOutput = true;
        return platform::Subprocess::launch(options);
    };
    auto stop = [](const std::shared_ptr<platform::Subprocess>& process) {
        process->sendSignal(SIGKILL);
        process->waitReadingOutput({});
    };
    // Other perl programs of the user run: the application does not.
    auto other = runPerl({"other.pl"}, folder);
    auto inlineCode = runPerl({"-e", "sleep 300"}, folder);
    EXPECT_FALSE(isRunning(app));

    // The application, started from another folder by its full path.
    auto running = runPerl({"-w", (folder / "app.pl").string()}, home.path());
    EXPECT_TRUE(isRunning(app));
    stop(running);
    EXPECT_FALSE(isRunning(app));
    stop(other);
    stop(inlineCode);
}

// An entry whose program is itself a script: the process is its interpreter,
// started by the kernel with the script's path as it was run (through a link
// or not). Another script of the same interpreter is not the application.
TEST(ZentoSuiteAppDesktop, AnEntryWhoseProgramIsAScriptIsSeenRunning) {
    struct Case {
        const char* interpreterLine;
        const char* body;
        bool entryNamesALink;
        bool startedThroughTheLink;
    };
    const Case cases[] = {
        {"#!/usr/bin/python3", "import time\ntime.sleep(300)\n", false, false},
        {"#!/usr/bin/env python3", "import time\ntime.sleep(300)\n", true, false},
        {"#!/usr/bin/perl -w", "sleep 300;\n", false, true},
        {"#!/usr/bin/perl", "sleep 300;\n", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.interpreterLine) + (c.entryNamesALink ? ", entry names a link" : "") +
                     (c.startedThroughTheLink ? ", started through a link" : ""));
        SuiteHome home;
        const auto app = ZentoSuiteApp::zentoTolmar;
        auto script = [&](const std::filesystem::path& path) {
            zentotest::writeFile(path, std::string(c.interpreterLine) + "\n" + c.body);
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
            return path;
        };
        const auto program = script(home / "opt" / "zentotolmar" / "zentotolmar-app");
        const auto other = script(home / "opt" / "other" / "other-app");
        const auto link = home / "bin" / "zentotolmar";
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_symlink(program, link);
        home.installEntry(app, c.entryNamesALink ? link : program);
        auto start = [](const std::filesystem::path& path) {
            platform::SubprocessOptions options;
            options.executable = path;
            options.discardOutput = true;
            return platform::Subprocess::launch(options);
        };
        auto stop = [](const std::shared_ptr<platform::Subprocess>& process) {
            process->sendSignal(SIGKILL);
            process->waitReadingOutput({});
        };
        auto otherScript = start(other);
        // The other script is looked at once it is its interpreter ("env"
        // becomes python3 a moment later): before that it could not be taken
        // for the application anyway.
        const auto interpreterOf = [](pid_t pid) {
            std::error_code ignored;
            return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored).filename().string();
        };
        const auto runsItsInterpreter = [&](pid_t pid) {
            const std::string name = interpreterOf(pid);
            return name.starts_with("python") || name.starts_with("perl");
        };
        bool interpreted = false;
        for (int look = 0; look < 200 && !interpreted; ++look) {
            interpreted = runsItsInterpreter(otherScript->pid());
            if (!interpreted) std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(interpreted) << "the other script runs " << interpreterOf(otherScript->pid());
        EXPECT_FALSE(isRunning(app));
        auto running = start(c.startedThroughTheLink ? link : program);
        // "#!/usr/bin/env python3" runs env first, which then becomes python3.
        bool seen = false;
        for (int look = 0; look < 200 && !seen; ++look) {
            seen = isRunning(app);
            if (!seen) std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(seen);
        stop(running);
        EXPECT_FALSE(isRunning(app));
        stop(otherScript);
    }
}

TEST(ZentoSuiteAppDesktop, AnEntryStartedThroughAShellIsNotEveryShell) {
    SuiteHome home;
    const auto app = ZentoSuiteApp::zentoBrisu;
    // A shell of the user runs: the entry's program does not.
    platform::SubprocessOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", "sleep 300; :"};
    options.discardOutput = true;
    auto shell = platform::Subprocess::launch(options);
    const auto program = home / "opt" / "zentobrisu-desktop";
    const auto entry = home / "data" / "applications" / (bundleIdentifier(app) + ".desktop");
    zentotest::writeFile(entry, "[Desktop Entry]\nType=Application\nExec=sh -c 'GDK_BACKEND=x11 exec " +
                                    program.string() + " \"$@\"' sh %U\n");
    EXPECT_FALSE(isRunning(app));

    zentotest::RunningCopy copy(home / "opt", "zentobrisu-desktop");
    EXPECT_TRUE(isRunning(app));
    copy.stop();
    EXPECT_FALSE(isRunning(app));
    shell->sendSignal(SIGKILL);
    shell->waitReadingOutput({});
}

TEST(ZentoSuiteAppDesktop, LaunchActivatesTheHolderOfTheBusName) {
    if (!zentotest::hasSessionBus()) GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    SuiteHome home;
    const auto app = ZentoSuiteApp::zentoHestu;
    std::atomic<int> activations{0};
    {
        // A differently cased name counts as the same application.
        platform::SessionBusNameClaim claim("com.kelvane.ZentoHestu", [&] { ++activations; });
        ASSERT_TRUE(claim.isOwned());
        EXPECT_TRUE(isRunning(app));

        bool launched = false;
        platform::MainExecutor::shared().post([&] { launched = launch(app); });
        ASSERT_TRUE(zentotest::driveMainUntil([&] { return activations.load() == 1; }));
        EXPECT_TRUE(launched);
    }
    EXPECT_FALSE(isRunning(app));
}

TEST(ZentoSuiteAppDesktop, LaunchStartsTheInstalledEntryOrNothing) {
    SuiteHome home;
    const auto app = ZentoSuiteApp::zentoCrito;
    const auto marker = home / "started";
    const auto script = zentotest::writeScript(home / "bin/crito", "echo started > '" + marker.string() + "'");

    home.installEntry(app, script);
    bool launched = false;
    platform::MainExecutor::shared().post([&] { launched = launch(app); });
    platform::MainExecutor::shared().poll();
    EXPECT_TRUE(launched);
    ASSERT_TRUE(zentotest::driveMainUntil([&] { return std::filesystem::exists(marker); }));
}

TEST(ZentoSuiteAppDesktop, LaunchOfAnAppNeitherRunningNorInstalledStartsNothing) {
    SuiteHome home;
    const auto app = ZentoSuiteApp::zentoPheso;
    bool launched = true;
    platform::MainExecutor::shared().post([&] { launched = launch(app); });
    platform::MainExecutor::shared().poll();
    EXPECT_FALSE(launched);
    EXPECT_FALSE(isRunning(app));
}
