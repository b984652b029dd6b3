// The keychain against the real GNOME Keyring daemon on a private session bus.
// libsecret and GDBus keep one bus connection per process, so this binary is
// on its own: the bus and the environment are set up before the first call.

#include "FakeSecretService.hpp"
#include "Platform/Bytes.hpp"
#include "Platform/Desktop/SecretService.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/System/Desktop/ZentoKeychainStore.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <utility>
#include <vector>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using zentokit::ZentoKeychainError;
using zentokit::ZentoKeychainStore;
using zentotest::runProgram;
using zentotest::TempDir;
using zentotest::writeFile;

// GIO loses a few bytes on its error path when the service is gone (seen in
// libsecret's clear call); allocations outside GIO stay checked. GLib is built
// without frame pointers, so the full stack needs the slow unwinder.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgio-2.0.so\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

constexpr const char* kDBusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kKeyringDaemon = "/usr/bin/gnome-keyring-daemon";

bool inCI() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// A background program whose standard input is closed after `input` and
// whose output goes to `log`; stopped with SIGTERM and reaped.
class Daemon {
public:
    Daemon(const std::vector<std::string>& argv, const std::string& input, const std::filesystem::path& log) {
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> args;
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        int spawned = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        if (spawned != 0) {
            ::close(in[1]);
            throw std::runtime_error("cannot start " + argv[0]);
        }
        if (!input.empty()) {
            [[maybe_unused]] auto written = ::write(in[1], input.data(), input.size());
        }
        ::close(in[1]);
    }
    ~Daemon() { stop(); }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    bool isRunning() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

// Waits (bounded) for a condition that a starting daemon makes true.
template <typename Condition> bool eventually(Condition condition) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class Keyring : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::pair<const char*, const char*> peers[] = {{kDBusDaemon, "dbus"},
                                                             {"/usr/bin/dbus-send", "dbus"},
                                                             {kKeyringDaemon, "gnome-keyring"},
                                                             {"/usr/bin/secret-tool", "libsecret-tools"}};
        for (const auto& [program, package] : peers) {
            if (::access(program, X_OK) != 0) {
                skipReason() = std::string(program) + " is not installed (Debian package " + package + ")";
                return;
            }
        }
        root() = std::make_unique<TempDir>();
        const auto& base = root()->path();
        for (const char* folder : {"home", "data", "config", "cache", "runtime"}) {
            std::filesystem::create_directories(base / folder);
        }
        ::chmod((base / "runtime").c_str(), 0700);
        ::setenv("HOME", (base / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (base / "runtime").c_str(), 1);
        ::unsetenv("GNOME_KEYRING_CONTROL");

        // A bus of our own that starts nothing on demand, so a stopped keyring
        // daemon stays stopped.
        const auto socket = base / "bus";
        writeFile(base / "bus.conf", "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                     "<busconfig><type>session</type><listen>unix:path=" +
                                         socket.string() +
                                         "</listen><auth>EXTERNAL</auth>"
                                         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        bus() = std::make_unique<Daemon>(
            std::vector<std::string>{kDBusDaemon, "--config-file=" + (base / "bus.conf").string(), "--nofork",
                                     "--nopidfile", "--nosyslog"},
            "", base / "bus.log");
        if (!eventually([&] { return std::filesystem::exists(socket); })) {
            setupFailure() = "the private session bus did not start";
            return;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
        startKeyring();
    }

    static void TearDownTestSuite() {
        keyring().reset();
        if (bus()) {
            // GDBus ends the process when its session bus goes away; ours is
            // going away on purpose.
            if (GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
                g_dbus_connection_set_exit_on_close(connection, FALSE);
                g_object_unref(connection);
            }
            secret_service_disconnect();
        }
        bus().reset();
        root().reset();
    }

    void SetUp() override {
        if (!skipReason().empty()) {
            if (inCI()) {
                FAIL() << skipReason();
            }
            GTEST_SKIP() << skipReason();
        }
        ASSERT_TRUE(setupFailure().empty()) << setupFailure();
        ASSERT_TRUE(keyring() && keyring()->isRunning()) << "gnome-keyring-daemon is not running";
    }

    // Starts the keyring daemon on the keyring folder under XDG_DATA_HOME and
    // waits until it owns its bus name. The login keyring is unlocked with a
    // password on standard input (with an empty one the daemon creates no
    // login keyring, and the default collection would not exist).
    static void startKeyring(bool unlocked = true) {
        std::vector<std::string> argv{kKeyringDaemon, "--foreground", "--components=secrets"};
        if (unlocked) argv.insert(argv.begin() + 2, "--unlock");
        keyring() = std::make_unique<Daemon>(argv, unlocked ? "zentoquarn-test" : "", root()->path() / "keyring.log");
        bool ready = eventually([] {
            auto owner = runProgram("/usr/bin/dbus-send",
                                    {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
            return owner.out.find("boolean true") != std::string::npos;
        });
        if (!ready) {
            setupFailure() = "gnome-keyring-daemon did not take the name org.freedesktop.secrets";
        }
    }

    // Why the peers are missing: a skip outside CI, a failure in CI.
    static std::string& skipReason() {
        static std::string reason;
        return reason;
    }
    // Peers that are installed but did not start: always a failure.
    static std::string& setupFailure() {
        static std::string reason;
        return reason;
    }
    static std::unique_ptr<TempDir>& root() {
        static std::unique_ptr<TempDir> value;
        return value;
    }
    static std::unique_ptr<Daemon>& bus() {
        static std::unique_ptr<Daemon> value;
        return value;
    }
    static std::unique_ptr<Daemon>& keyring() {
        static std::unique_ptr<Daemon> value;
        return value;
    }
};

} // namespace

TEST_F(Keyring, AnEmptySecretIsPresentAndEmpty) {
    ZentoKeychainStore::save("", "empty.example", "alice");
    EXPECT_EQ(ZentoKeychainStore::load("empty.example", "alice"), std::optional<std::string>(""));
}

TEST_F(Keyring, SavingTwiceLeavesOneItemHoldingTheSecondSecret) {
    ZentoKeychainStore::save("first", "twice.example", "bob");
    ZentoKeychainStore::save("second", "twice.example", "bob");
    EXPECT_EQ(ZentoKeychainStore::load("twice.example", "bob"), "second");
    auto found = runProgram("/usr/bin/secret-tool", {"search", "--all", "service", "twice.example", "account", "bob"});
    EXPECT_EQ(found.exitCode, 0) << found.err;
    std::size_t items = 0;
    for (std::size_t at = found.out.find("[/"); at != std::string::npos; at = found.out.find("[/", at + 2)) {
        ++items;
    }
    EXPECT_EQ(items, 1u) << found.out;
    EXPECT_NE(found.out.find("label = twice.example (bob)"), std::string::npos) << found.out;
    EXPECT_NE(found.out.find("secret = second"), std::string::npos) << found.out;
}

TEST_F(Keyring, ASecretStoredByAnotherProgramUnderTheAttributesIsLoaded) {
    auto stored = runProgram("/usr/bin/secret-tool",
                             {"store", "--label=stored elsewhere", "service", "tool.example", "account", "carol"},
                             {{}, std::nullopt, "from secret-tool"});
    ASSERT_EQ(stored.exitCode, 0) << stored.err;
    EXPECT_EQ(ZentoKeychainStore::load("tool.example", "carol"), "from secret-tool");
    EXPECT_EQ(ZentoKeychainStore::load("tool.example", "someone else"), std::nullopt);
}

TEST_F(Keyring, DeletedSecretsAreGoneAndDeletingNothingIsSilent) {
    ZentoKeychainStore::save("short-lived", "delete.example", "dave");
    ZentoKeychainStore::deleteSecret("delete.example", "dave");
    EXPECT_EQ(ZentoKeychainStore::load("delete.example", "dave"), std::nullopt);
    EXPECT_NO_THROW(ZentoKeychainStore::deleteSecret("delete.example", "dave"));
    EXPECT_NO_THROW(ZentoKeychainStore::deleteSecret("never.example", "nobody"));

    ZentoKeychainStore::save("removed", "delete.example", "dave");
    EXPECT_TRUE(ZentoKeychainStore::remove("delete.example", "dave"));
    EXPECT_EQ(ZentoKeychainStore::load("delete.example", "dave"), std::nullopt);
    EXPECT_FALSE(ZentoKeychainStore::remove("never.example", "nobody")) << "nothing to remove is no failure";
}

TEST_F(Keyring, TextRoundTripsByteForByteAndNonTextIsRefused) {
    const std::string secret = "p\xC3\xA4ss w\xC3\xB6rd \xF0\x9F\x94\x91 \xE7\xA7\x98\xE5\xAF\x86\n\ttail";
    ZentoKeychainStore::save(secret, "unicode.example", "eve");
    EXPECT_EQ(ZentoKeychainStore::load("unicode.example", "eve"), secret);

    EXPECT_THROW(ZentoKeychainStore::save("bad \xC3(", "unicode.example", "eve"), ZentoKeychainError);
    EXPECT_EQ(ZentoKeychainStore::load("unicode.example", "eve"), secret);
}

// A keyring daemon with no login keyring yet asks the user to create one; on
// this bus its prompt cannot be shown, which the daemon takes as the user
// dismissing it. The failure says so rather than only passing on the
// daemon's words about a missing collection.
TEST_F(Keyring, ADismissedPromptToCreateTheKeyringIsToldApart) {
    keyring()->stop();
    const auto data = root()->path() / "data-without-login-keyring";
    std::filesystem::create_directories(data);
    const std::string usualData = std::getenv("XDG_DATA_HOME");
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    startKeyring(false);
    ::setenv("XDG_DATA_HOME", usualData.c_str(), 1);
    ASSERT_TRUE(setupFailure().empty()) << setupFailure();

    try {
        ZentoKeychainStore::save("never kept", "prompt.example", "grace");
        ADD_FAILURE() << "saved without a keyring";
    } catch (const ZentoKeychainError& error) {
        EXPECT_TRUE(error.promptCancelled()) << error.what();
        EXPECT_FALSE(error.serviceMissing()) << error.what();
    }

    // The failed call dropped libsecret's link to that daemon; the usual
    // keyring is found afresh.
    keyring()->stop();
    startKeyring();
    ASSERT_TRUE(setupFailure().empty()) << setupFailure();
    ZentoKeychainStore::save("kept", "prompt.example", "grace");
    EXPECT_EQ(ZentoKeychainStore::load("prompt.example", "grace"), "kept");
}

TEST_F(Keyring, WithoutTheServiceSavingFailsAndTheStoredSecretSurvives) {
    ZentoKeychainStore::save("kept", "restart.example", "frank");
    keyring()->stop();

    // Both a save and a removal say that no keyring service answered, which
    // the user can mend by starting one.
    try {
        ZentoKeychainStore::save("lost", "restart.example", "frank");
        ADD_FAILURE() << "save without a Secret Service succeeded";
    } catch (const ZentoKeychainError& error) {
        EXPECT_FALSE(error.domain().empty());
        EXPECT_FALSE(error.message().empty());
        EXPECT_TRUE(error.serviceMissing()) << error.what();
    }
    try {
        static_cast<void>(ZentoKeychainStore::remove("restart.example", "frank"));
        ADD_FAILURE() << "removing without a Secret Service succeeded";
    } catch (const ZentoKeychainError& error) {
        EXPECT_TRUE(error.serviceMissing()) << error.what();
    }
    EXPECT_EQ(ZentoKeychainStore::load("restart.example", "frank"), std::nullopt);
    EXPECT_NO_THROW(ZentoKeychainStore::deleteSecret("restart.example", "frank"));

    startKeyring();
    ASSERT_TRUE(setupFailure().empty()) << setupFailure();
    EXPECT_EQ(ZentoKeychainStore::load("restart.example", "frank"), "kept");
}

// A keyring that asks the person to create the default keyring first, with
// the program's bound for a service that does not answer set to a moment: the
// person takes longer than that, and their prompt is waited for as long as it
// is open. A dismissed prompt is told apart from a refusal, and a keyring that
// takes the call and never answers is given up on at the bound.
TEST_F(Keyring, APromptIsWaitedForAndOnlyASilentServiceIsGivenUpOn) {
    using zentotest::FakeSecretService;
    using Person = FakeSecretService::Person;
    keyring()->stop();
    // Long enough for the calls before the prompt on a machine busy with other tests.
    const auto bound = std::chrono::milliseconds(2000);
    const platform::SecretService::Attributes attributes{{"service", "fake.example"}, {"account", "ida"}};
    const platform::Bytes secret = platform::bytesFromString("typed after a while");
    {
        FakeSecretService service({Person::createsTheKeyring, bound * 3, false, {}});
        EXPECT_NO_THROW(platform::SecretService::store(ZentoKeychainStore::schemaName, attributes, "fake.example (ida)",
                                                        secret, "text/plain", bound));
        EXPECT_EQ(service.promptsShown(), 1);
        EXPECT_EQ(service.storedSecret(), std::optional<std::string>("typed after a while"));
    }
    {
        FakeSecretService service({Person::dismissesThePrompt, bound / 2, false, {}});
        try {
            platform::SecretService::store(ZentoKeychainStore::schemaName, attributes, "fake.example (ida)", secret,
                                           "text/plain", bound);
            ADD_FAILURE() << "stored although the prompt was dismissed";
        } catch (const platform::SecretServiceError& error) {
            EXPECT_TRUE(error.promptCancelled()) << error.what();
            EXPECT_FALSE(error.notAnswering()) << error.what();
        }
        EXPECT_EQ(service.promptsShown(), 1);
        EXPECT_EQ(service.storedSecret(), std::nullopt);
    }
    {
        FakeSecretService service({Person::createsTheKeyring, bound, true, {}});
        try {
            platform::SecretService::store(ZentoKeychainStore::schemaName, attributes, "fake.example (ida)", secret,
                                           "text/plain", bound);
            ADD_FAILURE() << "a silent keyring stored the secret";
        } catch (const platform::SecretServiceError& error) {
            EXPECT_TRUE(error.notAnswering()) << error.what();
            EXPECT_FALSE(error.promptCancelled()) << error.what();
            EXPECT_FALSE(error.serviceMissing()) << error.what();
        }
    }
    startKeyring();
    ASSERT_TRUE(setupFailure().empty()) << setupFailure();
}

// A keyring that takes every call and never answers, with a bound longer
// than GDBus's own 25 s time-out: the call is given up on at our bound, not
// before, and says the keyring did not answer rather than passing on GDBus's
// "Timeout was reached".
TEST_F(Keyring, ASilentKeyringIsGivenUpOnAtTheBoundAndNotBefore) {
    using zentotest::FakeSecretService;
    keyring()->stop();
    const auto bound = std::chrono::seconds(27);
    const platform::SecretService::Attributes attributes{{"service", "silent.example"}, {"account", "kim"}};
    FakeSecretService service({FakeSecretService::Person::createsTheKeyring, std::chrono::milliseconds(0), true, {}});
    const auto started = std::chrono::steady_clock::now();
    try {
        platform::SecretService::store(ZentoKeychainStore::schemaName, attributes, "silent.example (kim)",
                                       platform::bytesFromString("never kept"), "text/plain", bound);
        ADD_FAILURE() << "a silent keyring stored the secret";
    } catch (const platform::SecretServiceError& error) {
        EXPECT_TRUE(error.notAnswering()) << error.what();
        EXPECT_FALSE(error.promptCancelled()) << error.what();
        EXPECT_FALSE(error.serviceMissing()) << error.what();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, bound) << "an inner time-out ended the call first";
    try {
        platform::SecretService::contains(attributes, std::chrono::seconds(1));
        ADD_FAILURE() << "a silent keyring answered a search";
    } catch (const platform::SecretServiceError& error) {
        EXPECT_TRUE(error.notAnswering()) << error.what();
    }
}

// Whether a key is saved is asked of a locked keyring without unlocking it:
// the item is found among the locked ones, no prompt opens, and the answer
// does not depend on the person. Loading the secret (to use it) is what asks
// them, and a dismissed prompt then gives no secret.
TEST_F(Keyring, WhetherASecretIsSavedIsAskedOfALockedKeyringWithoutAPrompt) {
    using zentotest::FakeSecretService;
    keyring()->stop();
    {
        FakeSecretService service({FakeSecretService::Person::dismissesThePrompt, std::chrono::milliseconds(0), false,
                                   {{"service", "locked.example"}, {"account", "lena"}}});
        EXPECT_TRUE(ZentoKeychainStore::contains("locked.example", "lena"));
        EXPECT_FALSE(ZentoKeychainStore::contains("locked.example", "someone else"));
        EXPECT_FALSE(ZentoKeychainStore::contains("other.example", "lena"));
        EXPECT_EQ(service.searches(), 3);
        EXPECT_EQ(service.unlocksAsked(), 0);
        EXPECT_EQ(service.promptsShown(), 0);

        EXPECT_EQ(ZentoKeychainStore::load("locked.example", "lena"), std::nullopt);
        EXPECT_EQ(service.unlocksAsked(), 1);
        EXPECT_EQ(service.promptsShown(), 1);
        EXPECT_TRUE(ZentoKeychainStore::contains("locked.example", "lena")) << "still saved after a dismissed prompt";
        EXPECT_EQ(service.promptsShown(), 1);
    }
    startKeyring();
    ASSERT_TRUE(setupFailure().empty()) << setupFailure();
}

// The same against GNOME Keyring: a secret saved, then its keyring locked.
// The search sends no Unlock (the daemon could not show its prompt on this
// bus, and would take that as dismissed); loading does, and gets nothing.
TEST_F(Keyring, ALockedKeyringTellsThatASecretIsSavedWithoutUnlocking) {
    ZentoKeychainStore::save("kept while locked", "locked.example", "mia");
    auto locked = runProgram("/usr/bin/dbus-send",
                             {"--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                              "org.freedesktop.Secret.Service.Lock",
                              "array:objpath:/org/freedesktop/secrets/collection/login"});
    ASSERT_EQ(locked.exitCode, 0) << locked.err;
    auto isLocked = [] {
        auto reply = runProgram("/usr/bin/dbus-send",
                                {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                                 "/org/freedesktop/secrets/collection/login", "org.freedesktop.DBus.Properties.Get",
                                 "string:org.freedesktop.Secret.Collection", "string:Locked"});
        return reply.out.find("boolean true") != std::string::npos;
    };
    ASSERT_TRUE(isLocked());

    // Every call this process sends to the keyring, by name.
    struct Sent {
        std::mutex mutex;
        std::vector<std::string> methods;
        std::vector<std::string> taken() {
            std::lock_guard lock(mutex);
            return std::exchange(methods, {});
        }
    };
    auto sent = std::make_shared<Sent>();
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    const guint filter = g_dbus_connection_add_filter(
        bus,
        [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) -> GDBusMessage* {
            if (!incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
                auto& record = **static_cast<std::shared_ptr<Sent>*>(data);
                std::lock_guard lock(record.mutex);
                record.methods.emplace_back(g_dbus_message_get_member(message));
            }
            return message;
        },
        // The filter keeps its own share: it may run once more while being removed.
        new std::shared_ptr<Sent>(sent), [](gpointer share) { delete static_cast<std::shared_ptr<Sent>*>(share); });
    auto has = [](const std::vector<std::string>& methods, const std::string& name) {
        return std::find(methods.begin(), methods.end(), name) != methods.end();
    };

    EXPECT_TRUE(ZentoKeychainStore::contains("locked.example", "mia"));
    EXPECT_FALSE(ZentoKeychainStore::contains("locked.example", "nobody"));
    auto asked = sent->taken();
    EXPECT_TRUE(has(asked, "SearchItems"));
    EXPECT_FALSE(has(asked, "Unlock"));
    EXPECT_TRUE(isLocked());

    EXPECT_EQ(ZentoKeychainStore::load("locked.example", "mia"), std::nullopt);
    EXPECT_TRUE(has(sent->taken(), "Unlock")) << "loading from a locked keyring asks to unlock it";
    EXPECT_TRUE(ZentoKeychainStore::contains("locked.example", "mia")) << "still saved";

    g_dbus_connection_remove_filter(bus, filter);
    g_object_unref(bus);
    keyring()->stop();
    startKeyring();
    ASSERT_TRUE(setupFailure().empty()) << setupFailure();
    EXPECT_EQ(ZentoKeychainStore::load("locked.example", "mia"), "kept while locked");
}

// Removing from a locked keyring unlocks it first, on the person's answer
// (waited for past the bound for a silent service), and then says what it
// removed; a dismissed prompt removes nothing and says so, and the item stays.
TEST_F(Keyring, ClearingALockedKeyringUnlocksItFirstAndReportsOnlyWhatItRemoved) {
    using zentotest::FakeSecretService;
    using Person = FakeSecretService::Person;
    keyring()->stop();
    // Long enough for the calls before the prompt on a machine busy with other tests.
    const auto bound = std::chrono::milliseconds(2000);
    const platform::SecretService::Attributes attributes{{"service", "clear.example"}, {"account", "nina"}};
    {
        FakeSecretService service({Person::createsTheKeyring, bound * 3, false, {attributes.begin(), attributes.end()}});
        EXPECT_EQ(platform::SecretService::clear(attributes, bound), 1u);
        EXPECT_EQ(service.unlocksAsked(), 1);
        EXPECT_EQ(service.promptsShown(), 1);
        EXPECT_EQ(service.deletesAsked(), 1);
        EXPECT_FALSE(service.itemStored());
        EXPECT_EQ(platform::SecretService::clear(attributes, bound), 0u) << "nothing left to remove";
        EXPECT_EQ(service.promptsShown(), 1);
        EXPECT_EQ(service.deletesAsked(), 1);
    }
    {
        FakeSecretService service({Person::dismissesThePrompt, bound / 2, false, {attributes.begin(), attributes.end()}});
        try {
            static_cast<void>(platform::SecretService::clear(attributes, bound));
            ADD_FAILURE() << "a removal was reported although the keyring stayed locked";
        } catch (const platform::SecretServiceError& error) {
            EXPECT_TRUE(error.promptCancelled()) << error.what();
            EXPECT_FALSE(error.notAnswering()) << error.what();
        }
        EXPECT_EQ(service.promptsShown(), 1);
        EXPECT_EQ(service.deletesAsked(), 0);
        EXPECT_TRUE(service.itemStored());
        EXPECT_TRUE(ZentoKeychainStore::contains("clear.example", "nina"));
    }
    startKeyring();
    ASSERT_TRUE(setupFailure().empty()) << setupFailure();
}

// A keyring that answers the session and the search at once but takes longer
// than GDBus's own 25 s time-out to create the item (as one asking the person
// inside the call does): the save waits for it, up to our bound.
TEST_F(Keyring, ASlowlyAnsweredSaveIsWaitedForPastGDBusOwnTimeOut) {
    using zentotest::FakeSecretService;
    keyring()->stop();
    const platform::SecretService::Attributes attributes{{"service", "slow.example"}, {"account", "omar"}};
    {
        FakeSecretService::Options options;
        options.slowAnswerDelay = std::chrono::seconds(27);
        FakeSecretService service(options);
        EXPECT_NO_THROW(platform::SecretService::store(ZentoKeychainStore::schemaName, attributes, "slow.example (omar)",
                                                        platform::bytesFromString("kept slowly"), "text/plain",
                                                        std::chrono::seconds(60)));
        EXPECT_EQ(service.storedSecret(), std::optional<std::string>("kept slowly"));
    }
    startKeyring();
    ASSERT_TRUE(setupFailure().empty()) << setupFailure();
}

// The same for removing: the item's Delete is answered after 27 s.
TEST_F(Keyring, ASlowlyAnsweredClearIsWaitedForPastGDBusOwnTimeOut) {
    using zentotest::FakeSecretService;
    keyring()->stop();
    const platform::SecretService::Attributes attributes{{"service", "slow.example"}, {"account", "pia"}};
    {
        FakeSecretService::Options options;
        options.lockedItem = {attributes.begin(), attributes.end()};
        options.slowAnswerDelay = std::chrono::seconds(27);
        FakeSecretService service(options);
        std::size_t removed = 0;
        EXPECT_NO_THROW(removed = platform::SecretService::clear(attributes, std::chrono::seconds(60)));
        EXPECT_EQ(removed, 1u);
        EXPECT_FALSE(service.itemStored());
    }
    startKeyring();
    ASSERT_TRUE(setupFailure().empty()) << setupFailure();
}

// GNOME Keyring with its keyring locked: on this bus its prompt cannot be
// shown, which it takes as dismissed. The removal asks to unlock, removes
// nothing and says so; once the keyring is open the item is removed.
TEST_F(Keyring, ClearingALockedGnomeKeyringThatStaysLockedRemovesNothing) {
    ZentoKeychainStore::save("kept while locked", "locked-clear.example", "quinn");
    auto locked = runProgram("/usr/bin/dbus-send",
                             {"--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                              "org.freedesktop.Secret.Service.Lock",
                              "array:objpath:/org/freedesktop/secrets/collection/login"});
    ASSERT_EQ(locked.exitCode, 0) << locked.err;
    try {
        static_cast<void>(ZentoKeychainStore::remove("locked-clear.example", "quinn"));
        ADD_FAILURE() << "a removal was reported from a keyring that stayed locked";
    } catch (const ZentoKeychainError& error) {
        EXPECT_TRUE(error.promptCancelled()) << error.what();
    }
    EXPECT_TRUE(ZentoKeychainStore::contains("locked-clear.example", "quinn"));

    keyring()->stop();
    startKeyring();
    ASSERT_TRUE(setupFailure().empty()) << setupFailure();
    EXPECT_TRUE(ZentoKeychainStore::remove("locked-clear.example", "quinn"));
    EXPECT_FALSE(ZentoKeychainStore::contains("locked-clear.example", "quinn"));
    EXPECT_FALSE(ZentoKeychainStore::remove("locked-clear.example", "quinn"));
}
