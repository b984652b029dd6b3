/*
 * Answers the global-shortcuts calls of a portal client over sd-bus and records what was asked, so
 * that a test can inspect it. CreateSession and BindShortcuts get a reply naming a request path,
 * and the outcome follows as a Response signal on that path, sent at once or stored until
 * released. The session and shortcut lists are also read from the test's thread and sit behind a
 * mutex. The flags and stored answers belong to the bus thread, so public methods reach them by
 * posting a job there and waiting.
 */
#include "Support/FakeShortcutsPortal.hpp"

#include "Platform/SdBusConnection.hpp"

#include <functional>
#include <future>
#include <map>
#include <stdexcept>
#include <string_view>

namespace zentotest {

namespace {

constexpr const char *kService = "org.freedesktop.portal.Desktop";
constexpr const char *kPath = "/org/freedesktop/portal/desktop";
constexpr const char *kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char *kSessions = "/org/freedesktop/portal/desktop/session";

// The part of an object path that stands for the caller.
std::string senderPart(sd_bus_message *message) {
    // The leading colon is dropped and dots become underscores, so ":1.42" gives "1_42", the form
    // from which a portal client works out its request path. A message without a sender gives an
    // empty part.
    std::string sender;
    const char *unique = sd_bus_message_get_sender(message);
    for (const char *c = unique != nullptr ? unique + 1 : ""; *c != '\0'; ++c) {
        sender += *c == '.' ? '_' : *c;
    }
    return sender;
}

// The string entries of an a{sv} dictionary (other values skipped).
std::map<std::string, std::string> readOptions(sd_bus_message *message) {
    // Reads from the message's current position and leaves it just past the dictionary, so calls
    // must follow the order of the arguments.
    std::map<std::string, std::string> options;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") <= 0) {
        return options;
    }
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char *key = nullptr;
        sd_bus_message_read(message, "s", &key);
        const char *contents = nullptr;
        char type = 0;
        sd_bus_message_peek_type(message, &type, &contents);
        if (contents != nullptr && std::string_view(contents) == "s") {
            const char *value = nullptr;
            sd_bus_message_read(message, "v", "s", &value);
            options[key] = value;
        } else {
            // An unread value would keep the entry from being closed, and the loop would not reach
            // the next key.
            sd_bus_message_skip(message, "v");
        }
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    return options;
}

// Sends Request.Response on `path`: the code, and the results `fill` appends.
template <typename Fill> void respond(sd_bus *bus, const std::string &path, std::uint32_t code, Fill fill) {
    sd_bus_message *raw = nullptr;
    sd_bus_message_new_signal(bus, &raw, path.c_str(), "org.freedesktop.portal.Request", "Response");
    platform::SdBusMessagePtr signal(raw);
    sd_bus_message_append(raw, "u", code);
    sd_bus_message_open_container(raw, 'a', "{sv}");
    fill(raw);
    sd_bus_message_close_container(raw);
    sd_bus_send(bus, raw, nullptr);
}

// Runs `job` on the bus thread, where the portal's state lives, and gives
// its result.
template <typename Job> auto onBusThread(platform::SdBusConnection &bus, Job job) {
    // The task lives in this frame and the posted lambda only refers to it; waiting on the future
    // keeps the frame alive until the job has run. An exception from the job reaches the caller
    // through the same future.
    std::packaged_task<decltype(job())()> task(std::move(job));
    auto result = task.get_future();
    bus.post([&task] { task(); });
    return result.get();
}

} // namespace

struct FakeShortcutsPortal::State {
    Behaviour behaviour;
    // Guards the three lists below, which the handlers change on the bus thread while shortcuts()
    // and sessionsCreated() read from the test's thread.
    mutable std::mutex mutex;
    std::vector<Shortcut> shortcuts;
    std::vector<std::string> sessions;
    std::vector<std::string> closed;
    // Request answers kept back until released (touched on the bus thread).
    bool holdingAnswers = false;
    std::vector<std::function<void(sd_bus *)>> heldAnswers;
    // Hung: calls are taken and never replied to (touched on the bus thread).
    bool silent = false;
    std::size_t unreplied = 0;

    // Sends a request's answer now, or keeps it while answers are held.
    void answer(sd_bus_message *call, std::function<void(sd_bus *)> send) {
        // `send` must carry its own copies of what it needs, because a held answer runs after the
        // handler for its call has returned.
        if (holdingAnswers) {
            heldAnswers.push_back(std::move(send));
            return;
        }
        send(sd_bus_message_get_bus(call));
    }

    static int onPortal(sd_bus_message *message, void *userData, sd_bus_error *) {
        auto *self = static_cast<State *>(userData);
        const std::string_view interface =
            sd_bus_message_get_interface(message) ? sd_bus_message_get_interface(message) : "";
        const std::string_view member =
            sd_bus_message_get_member(message) ? sd_bus_message_get_member(message) : "";
        // Tested before anything else, so a hung portal also counts property reads, and records no
        // session or shortcut from the calls it swallows.
        if (self->silent) {
            ++self->unreplied;
            return 1; // handled, and no reply ever goes out
        }
        if (interface == "org.freedesktop.DBus.Properties" && member == "Get") {
            const char *asked = nullptr;
            const char *property = nullptr;
            sd_bus_message_read(message, "ss", &asked, &property);
            if (self->behaviour == Behaviour::lacksInterface || std::string_view(asked) != kShortcuts ||
                std::string_view(property) != "version") {
                return sd_bus_reply_method_errorf(message, SD_BUS_ERROR_UNKNOWN_INTERFACE,
                                                  "No such interface");
            }
            return sd_bus_reply_method_return(message, "v", "u", 1u);
        }
        if (interface != kShortcuts || self->behaviour == Behaviour::lacksInterface) {
            // Zero tells sd-bus that this handler did not take the call, so the caller ends up
            // with an unknown-method error.
            return 0;
        }
        if (member == "CreateSession") {
            auto options = readOptions(message);
            const std::string request =
                std::string(kPath) + "/request/" + senderPart(message) + "/" + options["handle_token"];
            const std::string session =
                std::string(kSessions) + "/" + senderPart(message) + "/" + options["session_handle_token"];
            {
                std::lock_guard lock(self->mutex);
                self->sessions.push_back(session);
            }
            // The reply goes out before the Response signal, so the client learns the request path
            // first. Token "t1" from sender ":1.42" gives a path ending in "/request/1_42/t1".
            sd_bus_reply_method_return(message, "o", request.c_str());
            self->answer(message, [request, session](sd_bus *bus) {
                respond(bus, request, 0, [&](sd_bus_message *signal) {
                    sd_bus_message_append(signal, "{sv}", "session_handle", "s", session.c_str());
                });
            });
            return 1;
        }
        if (member == "BindShortcuts") {
            const char *session = nullptr;
            // The message can only be read forward: session, array of shortcuts, parent string,
            // options. The parent is read just to get past it.
            sd_bus_message_read(message, "o", &session);
            std::vector<Shortcut> asked;
            sd_bus_message_enter_container(message, 'a', "(sa{sv})");
            while (sd_bus_message_enter_container(message, 'r', "sa{sv}") > 0) {
                const char *id = nullptr;
                sd_bus_message_read(message, "s", &id);
                auto options = readOptions(message);
                asked.push_back({session, id, options["description"], options["preferred_trigger"]});
                sd_bus_message_exit_container(message);
            }
            sd_bus_message_exit_container(message);
            const char *parent = nullptr;
            sd_bus_message_read(message, "s", &parent);
            auto options = readOptions(message);
            const std::string request =
                std::string(kPath) + "/request/" + senderPart(message) + "/" + options["handle_token"];
            {
                std::lock_guard lock(self->mutex);
                // This comes before the outcome is chosen, so shortcuts() also lists a bind that
                // is declined or still unanswered.
                self->shortcuts.insert(self->shortcuts.end(), asked.begin(), asked.end());
            }
            sd_bus_reply_method_return(message, "o", request.c_str());
            if (self->behaviour == Behaviour::userDeclines) {
                self->answer(message,
                             [request](sd_bus *bus) { respond(bus, request, 1, [](sd_bus_message *) {}); });
                return 1;
            }
            self->answer(message, [request, asked](sd_bus *bus) {
            respond(bus, request, 0, [&](sd_bus_message *signal) {
                sd_bus_message_open_container(signal, 'e', "sv");
                sd_bus_message_append(signal, "s", "shortcuts");
                sd_bus_message_open_container(signal, 'v', "a(sa{sv})");
                sd_bus_message_open_container(signal, 'a', "(sa{sv})");
                for (const auto &shortcut : asked) {
                    // The 2 is the number of dictionary entries that follow. The preferred trigger
                    // comes back unchanged as the trigger description.
                    sd_bus_message_append(signal, "(sa{sv})", shortcut.id.c_str(), 2, "description", "s",
                                          shortcut.description.c_str(), "trigger_description", "s",
                                          shortcut.trigger.c_str());
                }
                sd_bus_message_close_container(signal);
                sd_bus_message_close_container(signal);
                sd_bus_message_close_container(signal);
            });
            });
            return 1;
        }
        return 0;
    }

    // Registered as a fallback for the whole session subtree, so one handler serves every session
    // and tells them apart by the message's path.
    static int onSession(sd_bus_message *message, void *userData, sd_bus_error *) {
        auto *self = static_cast<State *>(userData);
        const char *member = sd_bus_message_get_member(message);
        if (member == nullptr || std::string_view(member) != "Close") {
            return 0;
        }
        {
            std::lock_guard lock(self->mutex);
            self->closed.emplace_back(sd_bus_message_get_path(message));
            for (auto &shortcut : self->shortcuts) {
                shortcut.sessionClosed = shortcut.sessionClosed || shortcut.session == self->closed.back();
            }
        }
        if (self->silent) {
            ++self->unreplied;
            return 1;
        }
        return sd_bus_reply_method_return(message, "");
    }
};

FakeShortcutsPortal::FakeShortcutsPortal(Behaviour behaviour) : state_(std::make_shared<State>()) {
    state_->behaviour = behaviour;
    state_->holdingAnswers = behaviour == Behaviour::answersWhenReleased;
    state_->silent = behaviour == Behaviour::neverReplies;
    bus_ = platform::SdBusConnection::openSession();
    // Both handlers are registered before the name is requested, and dispatching starts last, so a
    // client that sees the name finds the objects in place. The handlers get a raw pointer to the
    // state, which therefore has to outlive the bus. With flags 0 the request fails, rather than
    // queues, if another connection owns the name.
    if (!bus_ || sd_bus_add_object(bus_->get(), nullptr, kPath, &State::onPortal, state_.get()) < 0 ||
        sd_bus_add_fallback(bus_->get(), nullptr, kSessions, &State::onSession, state_.get()) < 0 ||
        sd_bus_request_name(bus_->get(), kService, 0) < 0 || !bus_->startDispatching()) {
        throw std::runtime_error("the fake portal could not take its name on the session bus");
    }
}

// Defined here because destroying the unique_ptr needs the full SdBusConnection type, which the
// header only forward-declares.
FakeShortcutsPortal::~FakeShortcutsPortal() = default;

std::vector<FakeShortcutsPortal::Shortcut> FakeShortcutsPortal::shortcuts() const {
    std::lock_guard lock(state_->mutex);
    return state_->shortcuts;
}

std::size_t FakeShortcutsPortal::sessionsCreated() const {
    std::lock_guard lock(state_->mutex);
    return state_->sessions.size();
}

std::size_t FakeShortcutsPortal::releaseAnswers() {
    return onBusThread(*bus_, [this] {
        // All of this is one job on the bus thread, so no call is handled between emptying the
        // list and switching to immediate answers. The answers go out in the order in which they
        // were held.
        auto held = std::move(state_->heldAnswers);
        state_->heldAnswers.clear();
        state_->holdingAnswers = false;
        for (auto &send : held) {
            send(bus_->get());
        }
        sd_bus_flush(bus_->get());
        return held.size();
    });
}

std::size_t FakeShortcutsPortal::heldAnswers() {
    return onBusThread(*bus_, [this] { return state_->heldAnswers.size(); });
}

void FakeShortcutsPortal::stopReplying() {
    onBusThread(*bus_, [this] { state_->silent = true; });
}

std::size_t FakeShortcutsPortal::unrepliedCalls() {
    return onBusThread(*bus_, [this] { return state_->unreplied; });
}

bool FakeShortcutsPortal::press(const std::string &trigger) {
    std::vector<Shortcut> pressed;
    // Works on a copy, and the lock is released before the job is posted; holding it while waiting
    // could deadlock with a handler that wants the same mutex on the bus thread.
    for (const auto &shortcut : shortcuts()) {
        if (shortcut.trigger == trigger && !shortcut.sessionClosed) {
            pressed.push_back(shortcut);
        }
    }
    onBusThread(*bus_, [&] {
        for (const auto &shortcut : pressed) {
            // After session and id come a timestamp, typed as 64 bits because a varargs call needs
            // the exact width, and a count of 0 for an empty dictionary.
            sd_bus_emit_signal(bus_->get(), kPath, kShortcuts, "Activated", "osta{sv}",
                               shortcut.session.c_str(), shortcut.id.c_str(), std::uint64_t{0}, 0);
        }
        sd_bus_flush(bus_->get());
    });
    return !pressed.empty();
}

} // namespace zentotest
