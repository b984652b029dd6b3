#include "FakeSecretService.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zentotest {

namespace {

constexpr const char* kName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kCollectionPath = "/org/freedesktop/secrets/collection/login";
constexpr const char* kAliasPath = "/org/freedesktop/secrets/aliases/default";
constexpr const char* kPromptPath = "/org/freedesktop/secrets/prompt/p1";
constexpr const char* kSessionPath = "/org/freedesktop/secrets/session/s1";
constexpr const char* kItemPath = "/org/freedesktop/secrets/collection/login/i1";

constexpr const char* kInterfaces = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/><arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/><arg name="result" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="locked" type="ao" direction="out"/>
    </method>
    <method name="Unlock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="CreateCollection">
      <arg name="properties" type="a{sv}" direction="in"/><arg name="alias" type="s" direction="in"/>
      <arg name="collection" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem">
      <arg name="properties" type="a{sv}" direction="in"/><arg name="secret" type="(oayays)" direction="in"/>
      <arg name="replace" type="b" direction="in"/>
      <arg name="item" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="Delete"><arg name="prompt" type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg name="window_id" type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg name="dismissed" type="b"/><arg name="result" type="v"/></signal>
  </interface>
</node>)xml";

} // namespace

struct FakeSecretService::State {
    Options options;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* interfaces = nullptr;
    std::vector<guint> registrations;
    std::vector<GDBusMethodInvocation*> unanswered;
    GSource* promptTimer = nullptr;
    bool collectionExists = false;
    bool promptServed = false;
    // The open prompt asks to unlock (its result is the unlocked objects),
    // not to create the keyring (its result is the new collection).
    bool unlockPrompt = false;
    bool itemLocked = true;
    // Calls answered later (`slowAnswerDelay`), each with its timer.
    struct LateAnswer {
        State* state;
        GDBusMethodInvocation* invocation;
        GVariant* value;
        GSource* timer;
    };
    std::vector<LateAnswer*> lateAnswers;
    std::thread thread;

    mutable std::mutex mutex;
    std::optional<std::string> stored;
    bool itemKept = false;
    int prompts = 0;
    int unlocks = 0;
    int searchCount = 0;
    int deletes = 0;

    void answer(GDBusMethodInvocation* invocation, GVariant* value) {
        if (options.slowAnswerDelay.count() == 0) {
            g_dbus_method_invocation_return_value(invocation, value);
            return;
        }
        auto* late = new LateAnswer{this, invocation, g_variant_ref_sink(value), nullptr};
        late->timer = g_timeout_source_new(static_cast<guint>(options.slowAnswerDelay.count()));
        g_source_set_callback(late->timer, &State::onLateAnswer, late, nullptr);
        g_source_attach(late->timer, context);
        lateAnswers.push_back(late);
    }

    static gboolean onLateAnswer(gpointer data) {
        auto* late = static_cast<LateAnswer*>(data);
        State* self = late->state;
        g_dbus_method_invocation_return_value(late->invocation, late->value);
        self->dropLateAnswer(late);
        return G_SOURCE_REMOVE;
    }

    void dropLateAnswer(LateAnswer* late) {
        std::erase(lateAnswers, late);
        g_source_destroy(late->timer);
        g_source_unref(late->timer);
        g_variant_unref(late->value);
        delete late;
    }

    GDBusInterfaceInfo* interface(const char* name) const {
        return g_dbus_node_info_lookup_interface(interfaces, name);
    }

    void registerObject(const char* path, const char* interfaceName) {
        static const GDBusInterfaceVTable vtable{&State::onCall, &State::onGetProperty, nullptr, {}};
        GError* error = nullptr;
        const guint id = g_dbus_connection_register_object(connection, path, interface(interfaceName), &vtable, this,
                                                           nullptr, &error);
        if (id == 0) {
            const std::string message = error ? error->message : "cannot register";
            g_clear_error(&error);
            throw std::runtime_error(message);
        }
        registrations.push_back(id);
    }

    void completePrompt(bool dismissed) {
        if (promptTimer) {
            g_source_destroy(promptTimer);
            g_source_unref(promptTimer);
            promptTimer = nullptr;
        }
        // A dismissed prompt's result is empty: no collection, nothing unlocked.
        GVariant* result = nullptr;
        if (unlockPrompt) {
            if (!dismissed) itemLocked = false;
            const gchar* unlocked[] = {kItemPath, nullptr};
            result = g_variant_new_variant(g_variant_new_objv(unlocked, dismissed ? 0 : 1));
        } else if (dismissed) {
            result = g_variant_new_variant(g_variant_new_object_path("/"));
        } else {
            if (!collectionExists) {
                collectionExists = true;
                registerObject(kCollectionPath, "org.freedesktop.Secret.Collection");
                registerObject(kAliasPath, "org.freedesktop.Secret.Collection");
            }
            result = g_variant_new_variant(g_variant_new_object_path(kCollectionPath));
        }
        g_dbus_connection_emit_signal(connection, nullptr, kPromptPath, "org.freedesktop.Secret.Prompt", "Completed",
                                      g_variant_new("(b@v)", dismissed, result), nullptr);
    }

    static gboolean onPromptAnswered(gpointer data) {
        auto* self = static_cast<State*>(data);
        self->completePrompt(self->options.person == Person::dismissesThePrompt);
        return G_SOURCE_REMOVE;
    }

    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interfaceName,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<State*>(data);
        const std::string name = method;
        if (self->options.neverReplies) {
            self->unanswered.push_back(invocation); // kept, and so never answered
            return;
        }
        if (name == "SearchItems") {
            {
                std::lock_guard lock(self->mutex);
                ++self->searchCount;
            }
            GVariantIter* wanted = nullptr;
            g_variant_get(parameters, "(a{ss})", &wanted);
            std::map<std::string, std::string> attributes;
            const gchar* key = nullptr;
            const gchar* value = nullptr;
            while (g_variant_iter_next(wanted, "{&s&s}", &key, &value)) attributes[key] = value;
            g_variant_iter_free(wanted);
            // Every wanted attribute has to match, as a keyring matches them.
            bool matches = self->itemStored();
            for (const auto& [wantedName, wantedValue] : attributes) {
                const auto held = self->options.lockedItem.find(wantedName);
                matches = matches && held != self->options.lockedItem.end() && held->second == wantedValue;
            }
            GVariantBuilder locked;
            GVariantBuilder unlocked;
            g_variant_builder_init(&locked, G_VARIANT_TYPE("ao"));
            g_variant_builder_init(&unlocked, G_VARIANT_TYPE("ao"));
            if (matches) g_variant_builder_add(self->itemLocked ? &locked : &unlocked, "o", kItemPath);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(aoao)", &unlocked, &locked));
        } else if (name == "Unlock") {
            {
                std::lock_guard lock(self->mutex);
                ++self->unlocks;
            }
            self->unlockPrompt = true;
            if (!self->promptServed) {
                self->promptServed = true;
                self->registerObject(kPromptPath, "org.freedesktop.Secret.Prompt");
            }
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(@ao@o)", g_variant_new_objv(nullptr, 0),
                                                                g_variant_new_object_path(kPromptPath)));
        } else if (name == "OpenSession") {
            const gchar* algorithm = nullptr;
            g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
            if (std::string(algorithm) != "plain") {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                           "only plain sessions here");
                return;
            }
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@vo)", g_variant_new_variant(g_variant_new_string("")), kSessionPath));
        } else if (name == "CreateCollection") {
            if (self->collectionExists) {
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", kCollectionPath, "/"));
                return;
            }
            if (!self->promptServed) {
                self->promptServed = true;
                self->registerObject(kPromptPath, "org.freedesktop.Secret.Prompt");
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", kPromptPath));
        } else if (name == "Prompt") {
            {
                std::lock_guard lock(self->mutex);
                ++self->prompts;
            }
            g_dbus_method_invocation_return_value(invocation, nullptr);
            self->promptTimer = g_timeout_source_new(static_cast<guint>(self->options.promptAnswerDelay.count()));
            g_source_set_callback(self->promptTimer, &State::onPromptAnswered, self, nullptr);
            g_source_attach(self->promptTimer, self->context);
        } else if (name == "Dismiss") {
            g_dbus_method_invocation_return_value(invocation, nullptr);
            self->completePrompt(true);
        } else if (name == "CreateItem" && std::string(interfaceName) == "org.freedesktop.Secret.Collection") {
            GVariant* secret = g_variant_get_child_value(parameters, 1);
            GVariant* bytes = g_variant_get_child_value(secret, 2);
            gsize length = 0;
            const auto* value = static_cast<const char*>(g_variant_get_fixed_array(bytes, &length, 1));
            {
                std::lock_guard lock(self->mutex);
                self->stored = std::string(value, length);
            }
            g_variant_unref(bytes);
            g_variant_unref(secret);
            self->answer(invocation, g_variant_new("(oo)", kItemPath, "/"));
        } else if (name == "Delete" && std::string(interfaceName) == "org.freedesktop.Secret.Item") {
            {
                std::lock_guard lock(self->mutex);
                ++self->deletes;
            }
            if (self->itemLocked) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.IsLocked",
                                                           "Cannot delete a locked item");
                return;
            }
            {
                std::lock_guard lock(self->mutex);
                self->itemKept = false;
            }
            self->answer(invocation, g_variant_new("(o)", "/"));
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                       "not served by this keyring");
        }
    }

    bool itemStored() const {
        std::lock_guard lock(mutex);
        return itemKept;
    }

    static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError** error, gpointer data) {
        auto* self = static_cast<State*>(data);
        if (std::string(property) != "Collections") {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
            return nullptr;
        }
        GVariantBuilder paths;
        g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
        if (self->collectionExists) g_variant_builder_add(&paths, "o", kCollectionPath);
        return g_variant_builder_end(&paths);
    }

    // On the service's thread, with its context as the thread's default.
    void start() {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (address == nullptr) throw std::runtime_error("no DBUS_SESSION_BUS_ADDRESS");
        GError* error = nullptr;
        connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (connection == nullptr) {
            const std::string message = error->message;
            g_error_free(error);
            throw std::runtime_error("cannot reach the session bus: " + message);
        }
        interfaces = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
        registerObject(kServicePath, "org.freedesktop.Secret.Service");
        GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", kName, 4u /* do not queue */),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        guint32 outcome = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &outcome);
            g_variant_unref(reply);
        } else {
            g_clear_error(&error);
        }
        if (outcome != 1) throw std::runtime_error(std::string(kName) + " is owned by another program");
        if (!options.lockedItem.empty()) {
            collectionExists = true;
            itemKept = true;
            registerObject(kCollectionPath, "org.freedesktop.Secret.Collection");
            registerObject(kAliasPath, "org.freedesktop.Secret.Collection");
            registerObject(kItemPath, "org.freedesktop.Secret.Item");
        }
    }

    void stop() {
        if (promptTimer) {
            g_source_destroy(promptTimer);
            g_source_unref(promptTimer);
            promptTimer = nullptr;
        }
        while (!lateAnswers.empty()) {
            LateAnswer* late = lateAnswers.back();
            g_dbus_method_invocation_return_dbus_error(late->invocation, "org.freedesktop.DBus.Error.Failed", "stopped");
            dropLateAnswer(late);
        }
        for (GDBusMethodInvocation* invocation : unanswered) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "stopped");
        }
        unanswered.clear();
        if (connection) {
            for (guint id : registrations) g_dbus_connection_unregister_object(connection, id);
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
            connection = nullptr;
        }
        if (interfaces) g_dbus_node_info_unref(interfaces);
        interfaces = nullptr;
    }
};

FakeSecretService::FakeSecretService(Options options) : state_(std::make_shared<State>()) {
    state_->options = options;
    state_->context = g_main_context_new();
    state_->loop = g_main_loop_new(state_->context, FALSE);
    std::promise<void> started;
    auto ready = started.get_future();
    State* state = state_.get();
    state_->thread = std::thread([state, &started] {
        g_main_context_push_thread_default(state->context);
        try {
            state->start();
            started.set_value();
        } catch (...) {
            state->stop();
            g_main_context_pop_thread_default(state->context);
            started.set_exception(std::current_exception());
            return;
        }
        g_main_loop_run(state->loop);
        state->stop();
        g_main_context_pop_thread_default(state->context);
    });
    try {
        ready.get();
    } catch (...) {
        state_->thread.join();
        g_main_loop_unref(state_->loop);
        g_main_context_unref(state_->context);
        throw;
    }
}

FakeSecretService::~FakeSecretService() {
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
        state_->loop, nullptr);
    g_source_attach(quit, state_->context);
    g_source_unref(quit);
    state_->thread.join();
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
}

std::optional<std::string> FakeSecretService::storedSecret() const {
    std::lock_guard lock(state_->mutex);
    return state_->stored;
}

int FakeSecretService::promptsShown() const {
    std::lock_guard lock(state_->mutex);
    return state_->prompts;
}

int FakeSecretService::unlocksAsked() const {
    std::lock_guard lock(state_->mutex);
    return state_->unlocks;
}

int FakeSecretService::deletesAsked() const {
    std::lock_guard lock(state_->mutex);
    return state_->deletes;
}

bool FakeSecretService::itemStored() const { return state_->itemStored(); }

int FakeSecretService::searches() const {
    std::lock_guard lock(state_->mutex);
    return state_->searchCount;
}

} // namespace zentotest
