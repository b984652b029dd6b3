#include "Platform/Desktop/SecretService.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

// The object-path calls (collections, items, prompts by path) are what the
// save and clear paths are built from; libsecret marks them unstable.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

namespace platform {

namespace {

// One call's wait on the service. Answers are bounded: once `timeout` has
// passed with no prompt open, the call is cancelled. A prompt waits for the
// person as long as it stays open, and the bound starts again when it closes.
// The watch rides on the call's cancellable, which libsecret hands to every
// prompt the call opens.
class CallWatch {
public:
    explicit CallWatch(std::chrono::milliseconds timeout) : timeout_(timeout), cancellable_(g_cancellable_new()) {
        g_object_set_qdata(G_OBJECT(cancellable_), quark(), this);
        deadline_ = std::chrono::steady_clock::now() + timeout_;
        thread_ = std::thread([this] { watch(); });
    }
    ~CallWatch() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_one();
        thread_.join();
        g_object_set_qdata(G_OBJECT(cancellable_), quark(), nullptr);
        g_object_unref(cancellable_);
    }
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;

    static CallWatch* of(GCancellable* cancellable) {
        return cancellable ? static_cast<CallWatch*>(g_object_get_qdata(G_OBJECT(cancellable), quark())) : nullptr;
    }

    GCancellable* cancellable() const { return cancellable_; }

    void promptOpened() {
        {
            std::lock_guard lock(mutex_);
            ++openPrompts_;
        }
        changed_.notify_one();
    }
    void promptClosed(bool dismissed) {
        {
            std::lock_guard lock(mutex_);
            --openPrompts_;
            promptDismissed_ = promptDismissed_ || dismissed;
            deadline_ = std::chrono::steady_clock::now() + timeout_;
        }
        changed_.notify_one();
    }

    bool timedOut() const {
        std::lock_guard lock(mutex_);
        return timedOut_;
    }
    bool promptDismissed() const {
        std::lock_guard lock(mutex_);
        return promptDismissed_;
    }

private:
    static GQuark quark() {
        static const GQuark value = g_quark_from_static_string("zentoquarn-secret-call-watch");
        return value;
    }

    void watch() {
        std::unique_lock lock(mutex_);
        while (!ended_) {
            if (openPrompts_ > 0) {
                changed_.wait(lock);
            } else if (std::chrono::steady_clock::now() >= deadline_) {
                timedOut_ = true;
                lock.unlock();
                // Cancelling runs libsecret's handlers here; none of them calls back into this watch.
                g_cancellable_cancel(cancellable_);
                return;
            } else {
                changed_.wait_until(lock, deadline_);
            }
        }
    }

    const std::chrono::milliseconds timeout_;
    GCancellable* const cancellable_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point deadline_;
    int openPrompts_ = 0;
    bool promptDismissed_ = false;
    bool timedOut_ = false;
    bool ended_ = false;
    std::thread thread_;
};

// libsecret's service proxy with its prompt steps told to the call's watch:
// the same prompting as libsecret's own (the Prompt call, then the service's
// Completed signal), bracketed by promptOpened and promptClosed. Whether the
// person dismissed the prompt is read from the Completed signal itself:
// libsecret hands a dismissed prompt's result on when its type fits.
struct WatchedService {
    ::SecretService parent;
};
struct WatchedServiceClass {
    SecretServiceClass parent;
};

// A prompt's own calls take no time-out of GDBus's either: the call's watch
// is the bound, and it waits while the prompt is open.
void withoutTimeout(SecretPrompt* prompt) { g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(prompt), G_MAXINT); }

GVariant* promptSync(::SecretService*, SecretPrompt* prompt, GCancellable* cancellable, const GVariantType* returnType,
                     GError** error) {
    withoutTimeout(prompt);
    CallWatch* watch = CallWatch::of(cancellable);
    if (watch) watch->promptOpened();
    GError* failure = nullptr;
    GVariant* result = secret_prompt_perform_sync(prompt, nullptr, cancellable, returnType, &failure);
    if (watch) watch->promptClosed(result == nullptr && failure == nullptr);
    if (failure) g_propagate_error(error, failure);
    return result;
}

// Hears one prompt's Completed signal on the bus connection's own thread,
// before any handler of the signal runs: libsecret ends the prompt in its
// handler, and hands a dismissed prompt's result on when its type fits.
struct PromptHearing {
    std::string path;
    std::atomic<bool> dismissed{false};
};

GDBusMessage* hearCompleted(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    PromptHearing& hearing = **static_cast<std::shared_ptr<PromptHearing>*>(data);
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_SIGNAL &&
        g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.Secret.Prompt") == 0 &&
        g_strcmp0(g_dbus_message_get_member(message), "Completed") == 0 &&
        g_strcmp0(g_dbus_message_get_path(message), hearing.path.c_str()) == 0) {
        GVariant* body = g_dbus_message_get_body(message);
        gboolean dismissed = FALSE;
        if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(bv)"))) {
            g_variant_get(body, "(bv)", &dismissed, nullptr);
        }
        hearing.dismissed = dismissed != FALSE;
    }
    return message;
}

struct PromptCompletion {
    GDBusConnection* connection = nullptr;
    guint filter = 0;
    std::shared_ptr<PromptHearing> hearing = std::make_shared<PromptHearing>();
};

void endPromptCompletion(gpointer data) {
    auto* completion = static_cast<PromptCompletion*>(data);
    g_dbus_connection_remove_filter(completion->connection, completion->filter);
    g_object_unref(completion->connection);
    delete completion;
}

void promptPerformed(GObject* source, GAsyncResult* result, gpointer data) {
    GTask* task = G_TASK(data);
    GError* error = nullptr;
    GVariant* value = secret_prompt_perform_finish(SECRET_PROMPT(source), result, &error);
    if (CallWatch* watch = CallWatch::of(g_task_get_cancellable(task))) {
        const auto* completion = static_cast<const PromptCompletion*>(g_task_get_task_data(task));
        watch->promptClosed(completion->hearing->dismissed || (value == nullptr && error == nullptr));
    }
    if (error) {
        g_task_return_error(task, error);
    } else {
        g_task_return_pointer(task, value, value ? reinterpret_cast<GDestroyNotify>(g_variant_unref) : nullptr);
    }
    g_object_unref(task);
}

void promptAsync(::SecretService* self, SecretPrompt* prompt, const GVariantType* returnType, GCancellable* cancellable,
                 GAsyncReadyCallback callback, gpointer data) {
    withoutTimeout(prompt);
    GTask* task = g_task_new(self, cancellable, callback, data);
    // The prompt's own end is the answer: a cancelled call dismisses it first.
    g_task_set_check_cancellable(task, FALSE);
    GDBusProxy* proxy = G_DBUS_PROXY(prompt);
    auto* completion = new PromptCompletion;
    completion->connection = G_DBUS_CONNECTION(g_object_ref(g_dbus_proxy_get_connection(proxy)));
    completion->hearing->path = g_dbus_proxy_get_object_path(proxy);
    // The filter keeps its own share: it may run once more while being removed.
    completion->filter = g_dbus_connection_add_filter(
        completion->connection, hearCompleted, new std::shared_ptr<PromptHearing>(completion->hearing),
        [](gpointer shared) { delete static_cast<std::shared_ptr<PromptHearing>*>(shared); });
    g_task_set_task_data(task, completion, endPromptCompletion);
    if (CallWatch* watch = CallWatch::of(cancellable)) watch->promptOpened();
    secret_prompt_perform(prompt, nullptr, returnType, cancellable, promptPerformed, task);
}

GVariant* promptFinish(::SecretService*, GAsyncResult* result, GError** error) {
    return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

GObjectClass* watchedServiceParentClass = nullptr;

// libsecret's calls through the proxy take its default time-out, which GDBus
// sets to 25 s: a keyring that asks the person inside a call (a wallet's own
// dialog) would be cut long before our bound. Our bound is the call's watch.
void watchedServiceConstructed(GObject* object) {
    if (watchedServiceParentClass->constructed) watchedServiceParentClass->constructed(object);
    g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(object), G_MAXINT);
}

void watchedServiceClassInit(gpointer klass, gpointer) {
    watchedServiceParentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->constructed = watchedServiceConstructed;
    auto* service = static_cast<SecretServiceClass*>(klass);
    service->prompt_sync = promptSync;
    service->prompt_async = promptAsync;
    service->prompt_finish = promptFinish;
}

GType watchedServiceType() {
    static const GType type =
        g_type_register_static_simple(SECRET_TYPE_SERVICE, "ZentoWatchedSecretService", sizeof(WatchedServiceClass),
                                      watchedServiceClassInit, sizeof(WatchedService), nullptr, GTypeFlags(0));
    return type;
}

struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ServicePointer = std::unique_ptr<::SecretService, ObjectDeleter>;

// A schema of string attributes. The schema name is not matched when looking
// up or removing, so items other programs stored under the same attributes
// (such as `secret-tool store`) are found too.
class Schema {
public:
    Schema(const std::string& name, const SecretService::Attributes& attributes) : name_(name) {
        schema_.name = name_.c_str();
        schema_.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        std::size_t index = 0;
        for (const auto& entry : attributes) {
            if (index == 31) {
                break; // libsecret's limit; callers use a handful
            }
            names_.push_back(entry.first);
            ++index;
        }
        for (std::size_t i = 0; i < names_.size(); ++i) {
            schema_.attributes[i].name = names_[i].c_str();
            schema_.attributes[i].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        }
    }
    const SecretSchema* get() const { return &schema_; }

private:
    std::string name_;
    std::vector<std::string> names_;
    SecretSchema schema_{};
};

struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTable = std::unique_ptr<GHashTable, HashTableDeleter>;

// The attributes as libsecret takes them; the strings stay owned by the map.
HashTable attributeTable(const SecretService::Attributes& attributes) {
    HashTable table(g_hash_table_new(g_str_hash, g_str_equal));
    for (const auto& [name, value] : attributes) {
        g_hash_table_insert(table.get(), const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
    }
    return table;
}

// The bus's answers when no program owns (or can be started for) the Secret
// Service's name, and GIO's when there is no session bus to ask.
bool meansNoService(const GError* error) {
    if (error == nullptr) {
        return false;
    }
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
            return true;
        default:
            return false;
        }
    }
    // Connecting to the session bus: no address, no socket, or nobody listening.
    return error->domain == G_IO_ERROR &&
           (error->code == G_IO_ERROR_NOT_FOUND || error->code == G_IO_ERROR_CONNECTION_REFUSED ||
            error->code == G_IO_ERROR_NOT_SUPPORTED);
}

// What libsecret reports once the keyring's prompt was dismissed: unlocking
// refused leaves the collection locked; with no default keyring, a dismissed
// prompt to create one leaves libsecret calling on the collection the default
// alias names, which does not exist ("Object does not exist at path
// /org/freedesktop/secrets/collection/login").
bool meansPromptCancelled(const GError* error) {
    if (error == nullptr) {
        return false;
    }
    if (error->domain == SECRET_ERROR) {
        return error->code == SECRET_ERROR_IS_LOCKED || error->code == SECRET_ERROR_NO_SUCH_OBJECT;
    }
    constexpr std::string_view collectionPath = "/org/freedesktop/secrets/collection/";
    return error->domain == G_DBUS_ERROR &&
           (error->code == G_DBUS_ERROR_UNKNOWN_METHOD || error->code == G_DBUS_ERROR_UNKNOWN_OBJECT) &&
           error->message != nullptr && std::string_view(error->message).find(collectionPath) != std::string_view::npos;
}

// A call that got no answer: GDBus's own time-out ran out, or the bus says
// the service will not reply (it left, or the bus gave up on it).
bool meansNoAnswer(const GError* error) {
    if (error == nullptr) {
        return false;
    }
    if (error->domain == G_DBUS_ERROR) {
        return error->code == G_DBUS_ERROR_NO_REPLY || error->code == G_DBUS_ERROR_TIMEOUT ||
               error->code == G_DBUS_ERROR_TIMED_OUT;
    }
    return error->domain == G_IO_ERROR && error->code == G_IO_ERROR_TIMED_OUT;
}

// Turns a GError into SecretServiceError, with what the call's watch saw:
// a prompt the person dismissed, or a service that stopped answering.
[[noreturn]] void fail(GError* error, const CallWatch& watch) {
    const bool notAnswering = watch.timedOut() || meansNoAnswer(error);
    std::string domain = error ? g_quark_to_string(error->domain) : "secret-error";
    int code = error ? error->code : 0;
    std::string message = notAnswering ? "the Secret Service did not answer"
                          : error && error->message ? error->message
                                                    : "the Secret Service did not answer";
    const bool serviceMissing = meansNoService(error);
    const bool promptCancelled = watch.promptDismissed() || meansPromptCancelled(error);
    if (error) {
        g_error_free(error);
    }
    throw SecretServiceError(std::move(domain), code, std::move(message), serviceMissing, promptCancelled,
                             notAnswering);
}

constexpr const char* kServiceName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";

// One call to an object of the service on the process's session bus
// connection, with no time-out of GDBus's own: the call's watch is the bound.
// Null with `error` set when the call failed.
GVariant* tryCall(const CallWatch& watch, const char* path, const char* interface, const char* method,
                  GVariant* parameters, const GVariantType* replyType, GError** error) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, watch.cancellable(), error);
    if (bus == nullptr) {
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, kServiceName, path, interface, method, parameters, replyType,
                                                  G_DBUS_CALL_FLAGS_NONE, G_MAXINT, watch.cancellable(), error);
    g_object_unref(bus);
    return reply;
}

GVariant* callObject(const CallWatch& watch, const char* path, const char* interface, const char* method,
               GVariant* parameters, const GVariantType* replyType) {
    GError* error = nullptr;
    GVariant* reply = tryCall(watch, path, interface, method, parameters, replyType, &error);
    if (reply == nullptr) {
        fail(error, watch);
    }
    return reply;
}

GVariant* callService(const CallWatch& watch, const char* interface, const char* method, GVariant* parameters,
                      const GVariantType* replyType) {
    return callObject(watch, kServicePath, interface, method, parameters, replyType);
}

// A proxy of our own for each call, so that its prompts reach the call's
// watch; the bus connection under it is the process's one. Building it reads
// the service's properties with GDBus's 25 s time-out, which we cannot set:
// the same read is made first without one, so that only our bound gives up
// on a service that takes the call and never answers.
ServicePointer open(const CallWatch& watch) {
    g_variant_unref(callService(watch, "org.freedesktop.DBus.Properties", "GetAll",
                                g_variant_new("(s)", kServiceInterface), G_VARIANT_TYPE("(a{sv})")));
    GError* error = nullptr;
    ::SecretService* service = secret_service_open_sync(watchedServiceType(), nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                      watch.cancellable(), &error);
    if (!service) {
        fail(error, watch);
    }
    return ServicePointer(service);
}


// Object paths as the service's calls hand them over.
using ObjectPaths = std::vector<std::string>;

ObjectPaths pathsOf(GVariant* array) {
    ObjectPaths paths;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    const gchar* path = nullptr;
    while (g_variant_iter_next(&iter, "&o", &path)) paths.emplace_back(path);
    return paths;
}

// A null-ended array of the paths' strings, for libsecret's path calls.
std::vector<const gchar*> pathArray(const ObjectPaths& paths) {
    std::vector<const gchar*> array;
    for (const auto& path : paths) array.push_back(path.c_str());
    array.push_back(nullptr);
    return array;
}

GVariant* attributeDictionary(const SecretService::Attributes& attributes, const std::string* schema) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [name, value] : attributes) {
        g_variant_builder_add(&builder, "{ss}", name.c_str(), value.c_str());
    }
    // The schema's name is stored with the item, as every libsecret program does.
    if (schema != nullptr) g_variant_builder_add(&builder, "{ss}", "xdg:schema", schema->c_str());
    return g_variant_builder_end(&builder);
}

struct FoundItems {
    ObjectPaths unlocked;
    ObjectPaths locked;
};

// The service's search over every collection, locked ones included: it
// unlocks nothing and loads no secret.
FoundItems searchItems(const CallWatch& watch, const SecretService::Attributes& attributes) {
    GVariant* reply = callService(watch, kServiceInterface, "SearchItems",
                                  g_variant_new("(@a{ss})", attributeDictionary(attributes, nullptr)),
                                  G_VARIANT_TYPE("(aoao)"));
    GVariant* unlocked = g_variant_get_child_value(reply, 0);
    GVariant* locked = g_variant_get_child_value(reply, 1);
    FoundItems found{pathsOf(unlocked), pathsOf(locked)};
    g_variant_unref(locked);
    g_variant_unref(unlocked);
    g_variant_unref(reply);
    return found;
}

// The error of a prompt the person dismissed, or of one that ended without
// doing what was asked: nothing was unlocked, created or removed.
[[noreturn]] void failNotUnlocked(const std::string& message) {
    throw SecretServiceError(g_quark_to_string(SECRET_ERROR), SECRET_ERROR_IS_LOCKED, message, false, true, false);
}

// Shows the prompt a call handed back ("/" is none) and waits for the person
// through the call's watch. False when the prompt was dismissed.
bool performPrompt(::SecretService* service, const CallWatch& watch, const std::string& prompt,
                   const GVariantType* resultType) {
    if (prompt == "/") {
        return true;
    }
    GError* error = nullptr;
    GVariant* result =
        secret_service_prompt_at_dbus_path_sync(service, prompt.c_str(), watch.cancellable(), resultType, &error);
    if (error) {
        if (result) g_variant_unref(result);
        fail(error, watch);
    }
    const bool answered = resultType == nullptr || result != nullptr;
    if (result) g_variant_unref(result);
    return answered && !watch.promptDismissed();
}

// Asks the service to unlock the objects; its prompt is the person's to
// answer, for as long as it stays open.
void unlockObjects(::SecretService* service, const CallWatch& watch, const ObjectPaths& paths) {
    auto array = pathArray(paths);
    GError* error = nullptr;
    gchar** unlocked = nullptr;
    secret_service_unlock_dbus_paths_sync(service, array.data(), watch.cancellable(), &unlocked, &error);
    g_strfreev(unlocked);
    if (error) {
        fail(error, watch);
    }
}

// Creates the default collection the default alias names; a prompt asks the
// person for its password.
void createDefaultCollection(::SecretService* service, const CallWatch& watch) {
    GHashTable* properties =
        g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, reinterpret_cast<GDestroyNotify>(g_variant_unref));
    g_hash_table_insert(properties, const_cast<char*>("org.freedesktop.Secret.Collection.Label"),
                        g_variant_ref_sink(g_variant_new_string("Default keyring")));
    GError* error = nullptr;
    gchar* path = secret_service_create_collection_dbus_path_sync(service, properties, "default",
                                                                  SECRET_COLLECTION_CREATE_NONE, watch.cancellable(),
                                                                  &error);
    g_hash_table_unref(properties);
    g_free(path);
    if (error) {
        fail(error, watch);
    }
}

constexpr const char* kDefaultCollection = "/org/freedesktop/secrets/aliases/default";

bool meansNoSuchCollection(const GError* error) {
    return g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
}

} // namespace

SecretServiceError::SecretServiceError(std::string domain, int code, std::string message, bool serviceMissing,
                                       bool promptCancelled, bool notAnswering)
    : std::runtime_error(message + " (" + domain + " error " + std::to_string(code) + ")"),
      domain_(std::move(domain)), code_(code), message_(std::move(message)), serviceMissing_(serviceMissing),
      promptCancelled_(promptCancelled), notAnswering_(notAnswering) {}

void SecretService::store(const std::string& schema, const Attributes& attributes, const std::string& label,
                          const Bytes& secret, const std::string& contentType, std::chrono::milliseconds timeout) {
    static const gchar empty[] = "";
    std::unique_ptr<SecretValue, void (*)(gpointer)> value(
        secret_value_new(secret.empty() ? empty : reinterpret_cast<const gchar*>(secret.data()),
                         static_cast<gssize>(secret.size()), contentType.c_str()),
        secret_value_unref);
    // The service's errors by name (a locked collection, a missing object) come as libsecret's.
    static_cast<void>(SECRET_ERROR);
    CallWatch watch(timeout);
    ServicePointer service = open(watch);
    GVariant* encoded = g_variant_ref_sink(secret_service_encode_dbus_secret(service.get(), value.get()));
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label", g_variant_new_string(label.c_str()));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                          attributeDictionary(attributes, &schema));
    GVariant* described = g_variant_ref_sink(g_variant_builder_end(&properties));
    struct Release {
        GVariant* first;
        GVariant* second;
        ~Release() {
            g_variant_unref(first);
            g_variant_unref(second);
        }
    } release{encoded, described};

    // Into the default collection, replacing the item with the same
    // attributes; a default collection that does not exist yet is created,
    // and a locked one unlocked, once each, then the item is created again.
    bool created = false;
    bool unlocked = false;
    for (;;) {
        GError* error = nullptr;
        GVariant* reply = tryCall(watch, kDefaultCollection, "org.freedesktop.Secret.Collection", "CreateItem",
                                  g_variant_new("(@a{sv}@(oayays)b)", described, encoded, TRUE),
                                  G_VARIANT_TYPE("(oo)"), &error);
        if (reply == nullptr) {
            if (!created && meansNoSuchCollection(error)) {
                g_error_free(error);
                created = true;
                createDefaultCollection(service.get(), watch);
                continue;
            }
            if (!unlocked && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
                g_error_free(error);
                unlocked = true;
                unlockObjects(service.get(), watch, {kDefaultCollection});
                continue;
            }
            fail(error, watch);
        }
        const gchar* prompt = nullptr;
        g_variant_get(reply, "(&o&o)", nullptr, &prompt);
        const std::string promptPath = prompt;
        g_variant_unref(reply);
        if (!performPrompt(service.get(), watch, promptPath, G_VARIANT_TYPE("o"))) {
            failNotUnlocked("the keyring's prompt was dismissed: nothing was stored");
        }
        return;
    }
}

std::optional<Bytes> SecretService::lookup(const std::string& schema, const Attributes& attributes,
                                           std::chrono::milliseconds timeout) {
    Schema described(schema, attributes);
    auto table = attributeTable(attributes);
    CallWatch watch(timeout);
    ServicePointer service = open(watch);
    GError* error = nullptr;
    SecretValue* value =
        secret_service_lookup_sync(service.get(), described.get(), table.get(), watch.cancellable(), &error);
    if (error) {
        if (value) {
            secret_value_unref(value);
        }
        fail(error, watch);
    }
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    Bytes secret(reinterpret_cast<const std::uint8_t*>(bytes), reinterpret_cast<const std::uint8_t*>(bytes) + length);
    secret_value_unref(value);
    return secret;
}

bool SecretService::contains(const Attributes& attributes, std::chrono::milliseconds timeout) {
    CallWatch watch(timeout);
    const FoundItems found = searchItems(watch, attributes);
    return !found.unlocked.empty() || !found.locked.empty();
}

std::size_t SecretService::clear(const Attributes& attributes, std::chrono::milliseconds timeout) {
    static_cast<void>(SECRET_ERROR);
    CallWatch watch(timeout);
    FoundItems found = searchItems(watch, attributes);
    if (found.unlocked.empty() && found.locked.empty()) {
        return 0;
    }
    ServicePointer service = open(watch);
    // A locked item cannot be removed: its keyring is unlocked first, on the
    // person's answer. Whatever is still locked afterwards stays, and so does
    // everything else: the removal did not happen.
    if (!found.locked.empty()) {
        unlockObjects(service.get(), watch, found.locked);
        found = searchItems(watch, attributes);
        if (!found.locked.empty()) {
            failNotUnlocked("the keyring was not unlocked: nothing was removed");
        }
    }
    std::size_t removed = 0;
    for (const auto& item : found.unlocked) {
        GVariant* reply = callObject(watch, item.c_str(), "org.freedesktop.Secret.Item", "Delete", nullptr,
                               G_VARIANT_TYPE("(o)"));
        const gchar* prompt = nullptr;
        g_variant_get(reply, "(&o)", &prompt);
        const std::string promptPath = prompt;
        g_variant_unref(reply);
        if (!performPrompt(service.get(), watch, promptPath, nullptr)) {
            failNotUnlocked("the keyring's prompt was dismissed: the item was not removed");
        }
        ++removed;
    }
    return removed;
}

} // namespace platform
