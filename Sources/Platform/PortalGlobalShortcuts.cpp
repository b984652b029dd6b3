#include "Platform/PortalGlobalShortcuts.hpp"

#include "Platform/SdBusConnection.hpp"
#include "Platform/X11KeyMapping.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace platform {

namespace {

constexpr const char *kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char *kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char *kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char *kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char *kSessionInterface = "org.freedesktop.portal.Session";
constexpr std::string_view kShortcutIdPrefix = "shortcut-";

constexpr std::uint64_t microseconds(std::chrono::seconds duration) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
}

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

PortalGlobalShortcuts::PortalGlobalShortcuts(std::unique_ptr<SdBusConnection> bus, PressHandler onPress,
                                             std::chrono::milliseconds answerLimit)
    : onPress_(std::move(onPress)), answerLimit_(answerLimit), bus_(std::move(bus)) {}

PortalGlobalShortcuts::~PortalGlobalShortcuts() {
    // Bindings still waiting give up now: no new request starts (checked on
    // the bus thread, in order with this job), and every awaited answer is
    // "other".
    stopping_ = true;
    {
        std::lock_guard lock(mutex_);
        binding_.clear();
    }
    onBus<bool>([this] {
        for (auto &[path, pending] : pending_) {
            sd_bus_slot_unref(pending.slot);
            try {
                pending.answer->set_value(Answer{});
            } catch (const std::future_error &) {
                // One promise may stand behind two paths: answered already.
            }
        }
        pending_.clear();
        return true;
    });
    std::vector<std::thread> binders;
    {
        std::lock_guard lock(mutex_);
        binders.swap(binders_);
    }
    for (auto &binder : binders) {
        binder.join();
    }
    ungrabAll();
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
    // Every job is short: a method call bounded by its own time-out. A bus
    // thread that stopped drops its jobs, which breaks the promise.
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

bool PortalGlobalShortcuts::offersShortcuts() {
    {
        std::lock_guard lock(mutex_);
        if (offered_) {
            return *offered_;
        }
    }
    // The interface's version property answers only where the portal has it.
    const bool offered =
        onBus<bool>([this] {
            std::uint32_t version = 0;
            sd_bus_error error{};
            const int rc = sd_bus_get_property_trivial(bus_->get(), kPortalService, kPortalPath,
                                                       kShortcutsInterface, "version", &error, 'u', &version);
            sd_bus_error_free(&error);
            return rc >= 0 && version >= 1;
        }).value_or(false);
    std::lock_guard lock(mutex_);
    offered_ = offered;
    return offered;
}

std::optional<PortalGlobalShortcuts::Answer>
PortalGlobalShortcuts::request(const std::string &method, const std::function<int(sd_bus_message *)> &append,
                               const std::string &handleToken, Deadline deadline) {
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    // The answer's handler is in place before the call, so no answer is missed.
    const auto sent = onBus<std::string>([&, answer]() -> std::string {
        if (stopping_) {
            return {}; // nothing would ever set this answer
        }
        sd_bus *bus = bus_->get();
        const char *unique = nullptr;
        if (sd_bus_get_unique_name(bus, &unique) < 0) {
            return {};
        }
        auto expect = [&](const std::string &path) {
            const std::string rule = std::string("type='signal',sender='") + kPortalService + "',path='" +
                                     path + "',interface='" + kRequestInterface + "',member='Response'";
            Pending pending{answer, nullptr};
            if (sd_bus_add_match(bus, &pending.slot, rule.c_str(), &onResponse, this) < 0) {
                return false;
            }
            pending_[path] = pending;
            return true;
        };
        auto forget = [&](const std::string &path) {
            if (auto it = pending_.find(path); it != pending_.end()) {
                sd_bus_slot_unref(it->second.slot);
                pending_.erase(it);
            }
        };
        const std::string expected = requestPath(unique, handleToken);
        if (!expect(expected)) {
            return {};
        }
        sd_bus_message *raw = nullptr;
        if (sd_bus_message_new_method_call(bus, &raw, kPortalService, kPortalPath, kShortcutsInterface,
                                           method.c_str()) < 0) {
            forget(expected);
            return {};
        }
        SdBusMessagePtr call(raw);
        sd_bus_message *rawReply = nullptr;
        sd_bus_error error{};
        const int rc = append(call.get()) < 0
                           ? -1
                           : sd_bus_call(bus, call.get(), microseconds(callTimeout), &error, &rawReply);
        sd_bus_error_free(&error);
        SdBusMessagePtr reply(rawReply);
        const char *handle = nullptr;
        if (rc < 0 || sd_bus_message_read(reply.get(), "o", &handle) <= 0) {
            forget(expected);
            return {};
        }
        // A portal that names the request otherwise answers there.
        if (handle != expected && !expect(handle)) {
            forget(expected);
            return {};
        }
        return handle;
    });
    if (!sent || sent->empty()) {
        return std::nullopt;
    }
    if (future.wait_until(deadline) != std::future_status::ready) {
        onBus<bool>([this, path = *sent] {
            if (auto it = pending_.find(path); it != pending_.end()) {
                sd_bus_slot_unref(it->second.slot);
                pending_.erase(it);
            }
            return true;
        });
        return std::nullopt;
    }
    return future.get();
}

int PortalGlobalShortcuts::onResponse(sd_bus_message *message, void *userData, sd_bus_error *) {
    auto *self = static_cast<PortalGlobalShortcuts *>(userData);
    const char *path = sd_bus_message_get_path(message);
    auto it = path != nullptr ? self->pending_.find(path) : self->pending_.end();
    if (it == self->pending_.end()) {
        return 0;
    }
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
    // Every request that ends here shares the one promise: the first answer counts.
    auto promise = it->second.answer;
    for (auto other = self->pending_.begin(); other != self->pending_.end();) {
        if (other->second.answer == promise) {
            sd_bus_slot_unref(other->second.slot);
            other = self->pending_.erase(other);
        } else {
            ++other;
        }
    }
    promise->set_value(std::move(answer));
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
    binders_.emplace_back([this, token, trigger = *trigger, deadline, onAnswer = std::move(onAnswer)] {
        const bool taken = bind(token, trigger, deadline);
        if (onAnswer) {
            onAnswer(taken);
        }
    });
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
    if (!offersShortcuts()) {
        return settle({}, false);
    }

    const std::string sessionToken = nextToken();
    const std::string createToken = nextToken();
    const auto created = request(
        "CreateSession",
        [&](sd_bus_message *call) {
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
        [&](sd_bus_message *call) {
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
    onBus<bool>([this, session] {
        sd_bus_error error{};
        const int rc = sd_bus_call_method(bus_->get(), kPortalService, session.c_str(), kSessionInterface,
                                          "Close", &error, nullptr, "");
        sd_bus_error_free(&error);
        return rc >= 0;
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
