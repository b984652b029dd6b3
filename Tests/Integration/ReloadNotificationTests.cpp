#include "Platform/DistributedNotificationCenter.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/Services/SiteRegistryStore.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace std::chrono_literals;
using platform::DistributedNotificationCenter;
using zentoquarn::SiteRegistryStore;

namespace {

// A peer that runs for the whole test (here `dbus-monitor`) and whose
// standard output is collected while it runs; stopped when the object goes.
class RunningPeer {
public:
    explicit RunningPeer(std::vector<std::string> args) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const int rc = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (rc != 0) {
            ::close(pipeFds[0]);
            throw std::runtime_error("cannot start " + args[0]);
        }
        reader_ = std::thread([this, fd = pipeFds[0]] {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
                std::lock_guard lock(mutex_);
                output_.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(fd);
        });
    }

    ~RunningPeer() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reader_.join();
    }

    std::string output() {
        std::lock_guard lock(mutex_);
        return output_;
    }

private:
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::string output_;
};

} // namespace

// What the desktop application relies on: after a registry change the
// command line's post reaches every listener on the user's bus, as the named
// signal with no object and no user information.
TEST(ReloadNotification, ReachesAnObserverAndShowsOnTheBus) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    }
    const std::string name(SiteRegistryStore::reloadRegistryNotification);
    EXPECT_EQ(name, "com.kelvane.zentoquarn.reloadRegistry");

    std::atomic<int> seen{0};
    std::optional<DistributedNotificationCenter::Notification> first;
    std::mutex firstMutex;
    auto observation = DistributedNotificationCenter::observe(name, [&](const auto& notification) {
        std::lock_guard lock(firstMutex);
        if (!first) {
            first = notification;
        }
        ++seen;
    });
    ASSERT_TRUE(observation.isListening());
    RunningPeer monitor({"dbus-monitor", "--session", "type='signal',interface='com.kelvane.DistributedNotification'"});

    // The monitor needs a moment to register; post until it has seen one.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (monitor.output().find(name) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        SiteRegistryStore::postReloadNotification();
        std::this_thread::sleep_for(100ms);
    }
    const std::string seenOnBus = monitor.output();
    EXPECT_NE(seenOnBus.find("path=/com/kelvane/Notifications; interface=com.kelvane.DistributedNotification; "
                             "member=Posted"),
              std::string::npos)
        << seenOnBus;
    const auto signal = seenOnBus.substr(seenOnBus.find("member=Posted"));
    EXPECT_NE(signal.find("   string \"" + name + "\"\n   string \"\"\n   array [\n   ]"), std::string::npos)
        << signal;

    while (seen == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    std::lock_guard lock(firstMutex);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, name);
    EXPECT_FALSE(first->object);
    EXPECT_TRUE(first->userInfo.empty());
}
