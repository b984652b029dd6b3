#pragma once

#include "Platform/MainExecutor.hpp"
#include "Platform/Subprocess.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/System/ZentoSuiteApp.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <stdexcept>
#include <string>

namespace zentotest {

// HOME, the XDG folders and the interface language of a suite-bus test, all
// inside one temporary folder: no desktop entry, tool or command of the real
// user is ever seen.
class SuiteHome {
public:
    SuiteHome()
        : environment_({{"HOME", dir_.path().string()},
                        {"XDG_DATA_HOME", (dir_.path() / "data").string()},
                        {"XDG_DATA_DIRS", (dir_.path() / "system").string()},
                        {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
                        {"XDG_CACHE_HOME", (dir_.path() / "cache").string()},
                        {"XDG_STATE_HOME", (dir_.path() / "state").string()},
                        {"LANGUAGE", std::nullopt},
                        {"LC_ALL", "C"},
                        {"LANG", "C"}}) {}

    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_.path() / name; }

    // A desktop entry for `app` in the user's applications folder whose Exec
    // starts `program`.
    std::filesystem::path installEntry(zentokit::ZentoSuiteApp app, const std::filesystem::path& program) const {
        const auto entry = dir_.path() / "data" / "applications" / (zentokit::bundleIdentifier(app) + ".desktop");
        writeFile(entry, "[Desktop Entry]\nType=Application\nName=" + std::string(zentokit::rawValue(app)) +
                             "\nExec=" + program.string() + " %U\n");
        return entry;
    }

private:
    TempDir dir_;
    ScopedEnvironment environment_;
};

// A shell script made executable.
inline std::filesystem::path writeScript(const std::filesystem::path& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// A copy of /bin/sleep, named `name` in `folder`, running until stopped: a
// stand-in for an application's program.
class RunningCopy {
public:
    RunningCopy(const std::filesystem::path& folder, const std::string& name) : program_(folder / name) {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file("/bin/sleep", program_, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
        platform::SubprocessOptions options;
        options.executable = program_;
        options.arguments = {"300"};
        options.discardOutput = true;
        process_ = platform::Subprocess::launch(options);
    }
    ~RunningCopy() { stop(); }
    const std::filesystem::path& program() const { return program_; }
    void stop() {
        if (process_) {
            process_->sendSignal(SIGKILL);
            process_->waitReadingOutput({});
            process_.reset();
        }
    }

private:
    std::filesystem::path program_;
    std::shared_ptr<platform::Subprocess> process_;
};

// An installed application that runs: its desktop entry starts a program, and
// a copy of that program runs (without a bus name).
class RunningInstalledApp {
public:
    RunningInstalledApp(const SuiteHome& home, zentokit::ZentoSuiteApp app)
        : copy_(home / "apps", zentokit::lowercasedKey(app) + "-desktop") {
        home.installEntry(app, copy_.program());
    }
    void stop() { copy_.stop(); }

private:
    RunningCopy copy_;
};

// Runs a coroutine to its end on the shared main executor, driven by this
// thread (which thereby is the main thread), and returns its value.
template <typename T> T awaitOnMain(asio::awaitable<T> task, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto& main = platform::MainExecutor::shared();
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    asio::co_spawn(main.executor(), std::move(task), [&](std::exception_ptr e, T result) {
        error = e;
        if (!e) value.emplace(std::move(result));
        done = true;
    });
    if (!main.runUntil([&] { return done; }, std::chrono::duration_cast<std::chrono::milliseconds>(limit))) {
        throw std::runtime_error("the task did not finish in time");
    }
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

// Drives the main executor until `predicate` holds (or the limit passes).
inline bool driveMainUntil(const std::function<bool()>& predicate,
                           std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return platform::MainExecutor::shared().runUntil(predicate, limit);
}

// `dbus-monitor` watching one application's command notifications and the
// activation calls made to it: a witness of what went over the session bus, in
// the order the bus daemon saw it.
class BusWitness {
public:
    explicit BusWitness(zentokit::ZentoSuiteApp app) {
        const std::string key = zentokit::lowercasedKey(app);
        platform::SubprocessOptions options;
        options.executable = "/usr/bin/dbus-monitor";
        options.arguments = {"--session",
                             "type='signal',interface='com.kelvane.DistributedNotification',arg0='com.kelvane.suite.command." +
                                 key + "'",
                             "type='method_call',interface='org.freedesktop.Application',path='/com/kelvane/" + key + "'"};
        options.ownProcessGroup = true;
        process_ = platform::Subprocess::launch(options);
        reader_ = std::thread([this] {
            process_->waitReadingOutput([this](platform::OutputStream, std::string_view chunk) {
                std::lock_guard lock(mutex_);
                text_.append(chunk);
            });
        });
        // The monitor announces itself once the bus has made it a monitor.
        waitFor("NameLost");
    }
    ~BusWitness() {
        process_->sendSignal(SIGKILL);
        reader_.join();
    }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }
    // Waits (driving the main executor) until the output holds `needle`; its
    // position, or npos when it never came.
    std::size_t waitFor(const std::string& needle, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::size_t at = std::string::npos;
        platform::MainExecutor::shared().runUntil([&] { return (at = text().find(needle)) != std::string::npos; }, limit);
        return at;
    }

private:
    std::shared_ptr<platform::Subprocess> process_;
    std::thread reader_;
    std::mutex mutex_;
    std::string text_;
};

inline bool hasSessionBus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

} // namespace zentotest
