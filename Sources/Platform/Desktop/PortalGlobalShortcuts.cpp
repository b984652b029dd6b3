#include "Platform/Desktop/PortalGlobalShortcuts.hpp"

#include "Platform/SdBusConnection.hpp"
#include "Platform/X11KeyMapping.hpp"

#include <algorithm>
#include <cstring>
#include <future>
#include <string_view>
#include <system_error>
#include <utility>

namespace platform {

namespace {

constexpr const char *kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char *kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char *kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char *kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char *kSessionInterface = "org.freedesktop.portal.Session";
constexpr std::string_view kShortcutIdPrefix = "shortcut-";

std::string shortcutId(std::uint32_t token) { return std::string(kShortcutIdPrefix) + std::to_string(token); }

// The path the portal gives a request of ours: the unique name without its
// ":" and with "_" for ".", then the handle token.
std::string requestPath(std::string_view uniqueName, const std::string &handleToken) {
    std::string sender;
    for (char c : uniqueName.substr(uniqueName.starts_with(':') ? 1 : 0)) {
        sender += c == '.' ? '_' : c;
    }
    return std::string(kPortalPath) + "/request/" + sender + "/" + handleToken;
}

// Reads a variant holding text or an object path.
bool readTextVariant(sd_bus_message *message, std::string &out) {
    char type = 0;
    const char *contents = nullptr;
    if (sd_bus_message_peek_type(message, &type, &contents) <= 0 || type != 'v' || contents == nullptr ||
        (std::strcmp(contents, "s") != 0 && std::strcmp(contents, "o") != 0)) {
        return false;
    }
    const char *text = nullptr;
    if (sd_bus_message_enter_container(message, 'v', contents) <= 0 ||
        sd_bus_message_read_basic(message, contents[0], &text) <= 0) {
        return false;
    }
    out = text;
    return sd_bus_message_exit_container(message) >= 0;
}

// Reads a variant "a(sa{sv})" of shortcuts: their ids.
bool readShortcutIds(sd_bus_message *message, std::vector<std::string> &ids) {
    if (sd_bus_message_enter_container(message, 'v', "a(sa{sv})") <= 0 ||
        sd_bus_message_enter_container(message, 'a', "(sa{sv})") < 0) {
        return false;
    }
    while (sd_bus_message_enter_container(message, 'r', "sa{sv}") > 0) {
        const char *id = nullptr;
        if (sd_bus_message_read(message, "s", &id) <= 0 || sd_bus_message_skip(message, "a{sv}") < 0 ||
            sd_bus_message_exit_container(message) < 0) {
            return false;
        }
        ids.emplace_back(id);
    }
    return sd_bus_message_exit_container(message) >= 0 && sd_bus_message_exit_container(message) >= 0;
}

int appendOptions(sd_bus_message *message, const std::vector<std::pair<const char *, std::string>> &options) {
    int rc = sd_bus_message_open_container(message, 'a', "{sv}");
    for (const auto &[key, value] : options) {
        if (rc >= 0) {
            rc = sd_bus_message_append(message, "{sv}", key, "s", value.c_str());
        }
    }
    return rc < 0 ? rc : sd_bus_message_close_container(message);
}

} // namespace

std::optional<std::string> PortalGlobalShortcuts::triggerText(std::uint32_t keysym, std::uint16_t modifiers) {
    const auto name = X11KeyMapping::keysymName(keysym);
    if (!name) {
        return std::nullopt;
    }
    std::string text;
    const std::pair<std::uint16_t, const char *> names[] = {{x11modifier::control, "CTRL"},
                                                            {x11modifier::mod1, "ALT"},
                                                            {x11modifier::shift, "SHIFT"},
                                                            {x11modifier::mod4, "LOGO"}};
    for (const auto &[bit, word] : names) {
        if ((modifiers & bit) != 0) {
            text += std::string(word) + "+";
        }
    }
    return text + std::string(*name);
}

std::unique_ptr<PortalGlobalShortcuts> PortalGlobalShortcuts::connect(PressHandler onPress,
                                                                      std::chrono::milliseconds answerLimit) {
    auto bus = SdBusConnection::openSession();
    if (!bus) {
        return nullptr;
    }
    std::unique_ptr<PortalGlobalShortcuts> shortcuts(
        new PortalGlobalShortcuts(std::move(bus), std::move(onPress), answerLimit));
    // Only the portal's own signals count, not another client's forgeries.
    const std::string rule = std::string("type='signal',sender='") + kPortalService + "',path='" +
                             kPortalPath + "',interface='" + kShortcutsInterface + "',member='Activated'";
    if (sd_bus_add_match(shortcuts->bus_->get(), &shortcuts->activatedSlot_, rule.c_str(), &onActivated,
                         shortcuts.get()) < 0 ||
        !shortcuts->bus_->startDispatching()) {
        return nullptr;
    }
    return shortcuts;
}

struct PortalGlobalShortcuts::Request : std::enable_shared_from_this<Request> {
    // What the method call's reply (or the error that stands for it: a
    // failed call, its time-out) means for the answer.
    std::function<void(Request &, sd_bus_message *reply)> onReply;
    std::promise<Answer> answer;
    bool finished = false;
    std::vector<std::string> paths;   // where its Response may come
    std::vector<sd_bus_slot *> slots; // its matches and its call
};

PortalGlobalShortcuts::PortalGlobalShortcuts(std::unique_ptr<SdBusConnection> bus, PressHandler onPress,
                                             std::chrono::milliseconds answerLimit)
    : onPress_(std::move(onPress)), answerLimit_(answerLimit), bus_(std::move(bus)) {}

PortalGlobalShortcuts::~PortalGlobalShortcuts() {
    // Bindings still waiting give up now: every request under way is
    // answered "other", and none starts after this (checked on the bus
    // thread, in order with this job).
    stopping_ = true;
    {
        std::lock_guard lock(mutex_);
        binding_.clear();
    }
    onBus<bool>([this] {
        while (!open_.empty()) {
            finish(**open_.begin(), Answer{});
        }
        return true;
    });
    std::vector<std::thread> binders;
    {
        // Both at once: a binder that ends meanwhile moves from one to the other.
        std::lock_guard lock(mutex_);
        binders.swap(finishedBinders_);
        for (auto &[serial, binder] : binders_) {
            binders.push_back(std::move(binder));
        }
        binders_.clear();
    }
    for (auto &binder : binders) {
        binder.join();
    }
    ungrabAll();
    // After the Close calls queued above; the connection's end sends them.
    onBus<bool>([this] {
        activatedSlot_ = sd_bus_slot_unref(activatedSlot_);
        return true;
    });
}

template <typename T> std::optional<T> PortalGlobalShortcuts::onBus(std::function<T()> job) {
    auto result = std::make_shared<std::promise<T>>();
    auto future = result->get_future();
    if (!bus_->post([job = std::move(job), result] { result->set_value(job()); })) {
        return std::nullopt;
    }
    // A bus thread that stopped drops its jobs, which breaks the promise.
    try {
        return future.get();
    } catch (const std::future_error &) {
        return std::nullopt;
    }
}

std::string PortalGlobalShortcuts::nextToken() {
    std::lock_guard lock(mutex_);
    // Request and session paths hold the connection's unique name already:
    // a counter keeps them apart within it.
    return "zento" + std::to_string(++requests_);
}

std::vector<std::thread> PortalGlobalShortcuts::takeFinishedBinders() {
    std::lock_guard lock(mutex_);
    return std::exchange(finishedBinders_, {});
}

std::optional<PortalGlobalShortcuts::Answer>
PortalGlobalShortcuts::exchange(std::function<bool(Request &)> send, Deadline deadline) {
    auto started = std::make_shared<Request>();
    auto future = started->answer.get_future();
    const std::weak_ptr<Request> weak = started;
    // Only the job holds the request until it is sent: a job the bus thread
    // drops breaks the promise, and the wait ends at once.
    const bool posted = bus_->post([this, request = std::move(started), send = std::move(send)] {
        if (stopping_) {
            request->answer.set_value(Answer{});
            return;
        }
        open_.insert(request);
        if (!send(*request)) {
            finish(*request, Answer{});
        }
    });
    if (!posted) {
        return std::nullopt;
    }
    if (future.wait_until(deadline) != std::future_status::ready) {
        bus_->post([this, weak] {
            if (auto request = weak.lock()) {
                finish(*request, Answer{});
            }
        });
        return std::nullopt;
    }
    try {
        return future.get();
    } catch (const std::future_error &) {
        return std::nullopt;
    }
}

bool PortalGlobalShortcuts::call(Request &request, sd_bus_message *message, Deadline deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(std::min<std::chrono::steady_clock::duration>(
            deadline - std::chrono::steady_clock::now(), callTimeout));
    if (left.count() <= 0) {
        return false;
    }
    sd_bus_slot *slot = nullptr;
    if (sd_bus_call_async(bus_->get(), &slot, message, &onReply, &request,
                          static_cast<std::uint64_t>(left.count())) < 0) {
        return false;
    }
    request.slots.push_back(slot);
    return true;
}

int PortalGlobalShortcuts::onReply(sd_bus_message *reply, void *userData, sd_bus_error *) {
    // Kept alive here: the handler may finish the request, which drops it.
    const auto request = static_cast<Request *>(userData)->shared_from_this();
    request->onReply(*request, reply);
    return 0;
}

bool PortalGlobalShortcuts::expectResponse(Request &request, const std::string &path) {
    if (auto it = responses_.find(path); it != responses_.end()) {
        return it->second.get() == &request;
    }
    const std::string rule = std::string("type='signal',sender='") + kPortalService + "',path='" + path +
                             "',interface='" + kRequestInterface + "',member='Response'";
    // Not waiting for the bus to confirm the match: it takes our messages in
    // order, so the match is in place before the call it awaits reaches the
    // portal. Should the bus refuse it, the request ends at its deadline.
    sd_bus_slot *slot = nullptr;
    auto ignoreRefusal = [](sd_bus_message *, void *, sd_bus_error *) { return 0; };
    if (sd_bus_add_match_async(bus_->get(), &slot, rule.c_str(), &onResponse, ignoreRefusal, this) < 0) {
        return false;
    }
    request.slots.push_back(slot);
    request.paths.push_back(path);
    responses_[path] = request.shared_from_this();
    return true;
}

void PortalGlobalShortcuts::finish(Request &request, Answer answer) {
    if (request.finished) {
        return;
    }
    request.finished = true;
    // Dropping a slot inside its own callback is safe: sd-bus holds it while it calls.
    for (sd_bus_slot *slot : request.slots) {
        sd_bus_slot_unref(slot);
    }
    request.slots.clear();
    for (const auto &path : request.paths) {
        responses_.erase(path);
    }
    request.answer.set_value(std::move(answer));
    open_.erase(request.shared_from_this());
}

bool PortalGlobalShortcuts::offersShortcuts(Deadline deadline) {
    {
        std::lock_guard lock(mutex_);
        if (offered_) {
            return *offered_;
        }
    }
    // The interface's version property answers only where the portal has it.
    // The answer's code here: 0 offered, 1 not offered, 2 no reply.
    const auto read = exchange(
        [this, deadline](Request &request) {
            sd_bus_message *raw = nullptr;
            if (sd_bus_message_new_method_call(bus_->get(), &raw, kPortalService, kPortalPath,
                                               "org.freedesktop.DBus.Properties", "Get") < 0) {
                return false;
            }
            SdBusMessagePtr message(raw);
            if (sd_bus_message_append(message.get(), "ss", kShortcutsInterface, "version") < 0) {
                return false;
            }
            request.onReply = [this](Request &answered, sd_bus_message *reply) {
                const sd_bus_error *error = sd_bus_message_get_error(reply);
                Answer answer;
                std::uint32_t version = 0;
                if (error == nullptr) {
                    answer.response =
                        sd_bus_message_read(reply, "v", "u", &version) > 0 && version >= 1 ? 0 : 1;
                } else if (!sd_bus_error_has_name(error, SD_BUS_ERROR_NO_REPLY) &&
                           !sd_bus_error_has_name(error, SD_BUS_ERROR_TIMEOUT)) {
                    answer.response = 1;
                }
                finish(answered, std::move(answer));
            };
            return call(request, message.get(), deadline);
        },
        deadline);
    if (!read || read->response == 2) {
        return false; // a portal that did not answer in time is asked again next time
    }
    std::lock_guard lock(mutex_);
    offered_ = read->response == 0;
    return *offered_;
}

std::optional<PortalGlobalShortcuts::Answer>
PortalGlobalShortcuts::request(const std::string &method, std::function<int(sd_bus_message *)> append,
                               const std::string &handleToken, Deadline deadline) {
    return exchange(
        [this, method, append = std::move(append), handleToken, deadline](Request &request) {
            const char *unique = nullptr;
            if (sd_bus_get_unique_name(bus_->get(), &unique) < 0) {
                return false;
            }
            // The answer's handler is in place before the call, so no answer is missed.
            const std::string expected = requestPath(unique, handleToken);
            if (!expectResponse(request, expected)) {
                return false;
            }
            sd_bus_message *raw = nullptr;
            if (sd_bus_message_new_method_call(bus_->get(), &raw, kPortalService, kPortalPath,
                                               kShortcutsInterface, method.c_str()) < 0) {
                return false;
            }
            SdBusMessagePtr message(raw);
            if (append(message.get()) < 0) {
                return false;
            }
            request.onReply = [this, expected](Request &sent, sd_bus_message *reply) {
                const char *handle = nullptr;
                if (sd_bus_message_is_method_error(reply, nullptr) ||
                    sd_bus_message_read(reply, "o", &handle) <= 0) {
                    finish(sent, Answer{});
                    return;
                }
                // A portal that names the request otherwise answers there.
                if (handle != expected && !expectResponse(sent, handle)) {
                    finish(sent, Answer{});
                }
            };
            return call(request, message.get(), deadline);
        },
        deadline);
}

int PortalGlobalShortcuts::onResponse(sd_bus_message *message, void *userData, sd_bus_error *) {
    auto *self = static_cast<PortalGlobalShortcuts *>(userData);
    const char *path = sd_bus_message_get_path(message);
    auto it = path != nullptr ? self->responses_.find(path) : self->responses_.end();
    if (it == self->responses_.end()) {
        return 0;
    }
    const std::shared_ptr<Request> request = it->second;
    Answer answer;
    std::uint32_t response = 2;
    if (sd_bus_message_read(message, "u", &response) > 0 &&
        sd_bus_message_enter_container(message, 'a', "{sv}") > 0) {
        answer.response = response;
        while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
            const char *key = nullptr;
            if (sd_bus_message_read(message, "s", &key) <= 0) {
                break;
            }
            const std::string_view name(key);
            bool read = false;
            if (name == "session_handle") {
                read = readTextVariant(message, answer.sessionHandle);
            } else if (name == "shortcuts") {
                answer.shortcutIds.emplace();
                read = readShortcutIds(message, *answer.shortcutIds);
            } else {
                read = sd_bus_message_skip(message, "v") >= 0;
            }
            if (!read || sd_bus_message_exit_container(message) < 0) {
                answer.response = 2; // an answer we cannot read is no answer
                break;
            }
        }
    }
    // The first answer counts, wherever the request was answered.
    self->finish(*request, std::move(answer));
    return 0;
}

int PortalGlobalShortcuts::onActivated(sd_bus_message *message, void *userData, sd_bus_error *) {
    auto *self = static_cast<PortalGlobalShortcuts *>(userData);
    const char *session = nullptr;
    const char *id = nullptr;
    if (sd_bus_message_read(message, "os", &session, &id) <= 0) {
        return 0;
    }
    std::optional<std::uint32_t> pressed;
    {
        std::lock_guard lock(self->mutex_);
        for (const auto &[token, binding] : self->bindings_) {
            if (binding.session == session && shortcutId(token) == id) {
                pressed = token;
            }
        }
    }
    if (pressed && self->onPress_) {
        self->onPress_(*pressed);
    }
    return 0;
}

bool PortalGlobalShortcuts::grab(std::uint32_t token, std::uint32_t keysym, std::uint16_t modifiers) {
    auto answer = std::make_shared<std::promise<bool>>();
    auto answered = answer->get_future();
    switch (startGrab(token, keysym, modifiers, [answer](bool taken) { answer->set_value(taken); })) {
    case GrabStart::taken:
        return true;
    case GrabStart::refused:
        return false;
    case GrabStart::pending:
        break;
    }
    return answered.get();
}

PortalGlobalShortcuts::GrabStart PortalGlobalShortcuts::startGrab(std::uint32_t token, std::uint32_t keysym,
                                                                  std::uint16_t modifiers, GrabAnswer onAnswer) {
    const auto trigger = triggerText(keysym, modifiers);
    if (!trigger) {
        return GrabStart::refused;
    }
    // Each binding thread is joined by the next start, so they never pile up.
    for (auto &done : takeFinishedBinders()) {
        done.join();
    }
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return GrabStart::refused;
    }
    for (const auto &[held, binding] : bindings_) {
        if (held == token || binding.trigger == *trigger) {
            return GrabStart::refused;
        }
    }
    for (const auto &[held, heldTrigger] : binding_) {
        if (held == token || heldTrigger == *trigger) {
            return GrabStart::refused;
        }
    }
    binding_[token] = *trigger;
    // The whole binding, both requests and the user's decision, within one limit.
    const Deadline deadline = std::chrono::steady_clock::now() + answerLimit_;
    const std::uint64_t serial = ++binderSerial_;
    try {
        binders_[serial] =
            std::thread([this, serial, token, trigger = *trigger, deadline, onAnswer = std::move(onAnswer)] {
                const bool taken = bind(token, trigger, deadline);
                if (onAnswer) {
                    onAnswer(taken);
                }
                // Its thread object is in place: it was stored under this lock.
                std::lock_guard done(mutex_);
                if (auto self = binders_.find(serial); self != binders_.end()) {
                    finishedBinders_.push_back(std::move(self->second));
                    binders_.erase(self);
                }
            });
    } catch (const std::system_error &) {
        binders_.erase(serial);
        binding_.erase(token);
        return GrabStart::refused;
    }
    return GrabStart::pending;
}

bool PortalGlobalShortcuts::bind(std::uint32_t token, const std::string &trigger, Deadline deadline) {
    // Ends the binding: held when it succeeded and was not released meanwhile.
    auto settle = [&](const std::string &session, bool succeeded) {
        bool wanted = false;
        {
            std::lock_guard lock(mutex_);
            wanted = binding_.erase(token) == 1 && !stopping_;
            if (succeeded && wanted) {
                bindings_[token] = {session, trigger};
                return true;
            }
        }
        if (!session.empty()) {
            closeSession(session);
        }
        return false;
    };
    if (!offersShortcuts(deadline)) {
        return settle({}, false);
    }

    const std::string sessionToken = nextToken();
    const std::string createToken = nextToken();
    const auto created = request(
        "CreateSession",
        // By value, as the call may be built after this binding gave up.
        [createToken, sessionToken](sd_bus_message *call) {
            return appendOptions(call,
                                 {{"handle_token", createToken}, {"session_handle_token", sessionToken}});
        },
        createToken, deadline);
    if (!created || created->response != 0 || created->sessionHandle.empty()) {
        return settle({}, false);
    }
    const std::string session = created->sessionHandle;

    const std::string id = shortcutId(token);
    const std::string bindToken = nextToken();
    const auto bound = request(
        "BindShortcuts",
        [session, id, trigger, bindToken](sd_bus_message *call) {
            int rc = sd_bus_message_append(call, "o", session.c_str());
            if (rc >= 0)
                rc = sd_bus_message_open_container(call, 'a', "(sa{sv})");
            if (rc >= 0)
                rc = sd_bus_message_open_container(call, 'r', "sa{sv}");
            if (rc >= 0)
                rc = sd_bus_message_append(call, "s", id.c_str());
            if (rc >= 0)
                rc = appendOptions(
                    call, {{"description", "Shortcut " + trigger}, {"preferred_trigger", trigger}});
            if (rc >= 0)
                rc = sd_bus_message_close_container(call);
            if (rc >= 0)
                rc = sd_bus_message_close_container(call);
            if (rc >= 0)
                rc = sd_bus_message_append(call, "s", "");
            if (rc >= 0)
                rc = appendOptions(call, {{"handle_token", bindToken}});
            return rc;
        },
        bindToken, deadline);
    // Bound only when the portal says so, and keeps ours among the shortcuts
    // it lists (the user may have dropped it).
    const bool ok = bound && bound->response == 0 &&
                    (!bound->shortcutIds || std::find(bound->shortcutIds->begin(), bound->shortcutIds->end(),
                                                      id) != bound->shortcutIds->end());
    return settle(session, ok);
}

void PortalGlobalShortcuts::closeSession(const std::string &session) {
    // No reply is asked for: a portal that never answers holds up nothing.
    bus_->post([this, session] {
        sd_bus_message *raw = nullptr;
        if (sd_bus_message_new_method_call(bus_->get(), &raw, kPortalService, session.c_str(),
                                           kSessionInterface, "Close") < 0) {
            return;
        }
        SdBusMessagePtr message(raw);
        if (sd_bus_message_set_expect_reply(message.get(), 0) >= 0) {
            sd_bus_send(bus_->get(), message.get(), nullptr);
        }
    });
}

void PortalGlobalShortcuts::ungrab(std::uint32_t token) {
    std::string session;
    {
        std::lock_guard lock(mutex_);
        // A binding under way is let go when it ends.
        binding_.erase(token);
        auto it = bindings_.find(token);
        if (it == bindings_.end()) {
            return;
        }
        session = it->second.session;
        bindings_.erase(it);
    }
    closeSession(session);
}

void PortalGlobalShortcuts::ungrabAll() {
    std::map<std::uint32_t, Binding> bindings;
    {
        std::lock_guard lock(mutex_);
        binding_.clear();
        bindings.swap(bindings_);
    }
    for (const auto &[token, binding] : bindings) {
        closeSession(binding.session);
    }
}

} // namespace platform
