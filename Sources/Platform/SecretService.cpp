#include "Platform/SecretService.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <libsecret/secret.h>

namespace platform {

namespace {

// Cancels a GCancellable once the time is up, unless the call ended first.
class CancelAfter {
public:
    explicit CancelAfter(std::chrono::milliseconds timeout) : cancellable_(g_cancellable_new()) {
        thread_ = std::thread([this, timeout] {
            std::unique_lock lock(mutex_);
            if (!ended_.wait_for(lock, timeout, [this] { return done_; })) {
                g_cancellable_cancel(cancellable_);
            }
        });
    }
    ~CancelAfter() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        thread_.join();
        g_object_unref(cancellable_);
    }
    CancelAfter(const CancelAfter&) = delete;
    CancelAfter& operator=(const CancelAfter&) = delete;

    GCancellable* cancellable() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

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

// Turns a GError into SecretServiceError. libsecret keeps the service it
// found for the rest of the process; after a failure it is dropped, so that a
// Secret Service started again later is found afresh.
[[noreturn]] void fail(GError* error) {
    std::string domain = error ? g_quark_to_string(error->domain) : "secret-error";
    int code = error ? error->code : 0;
    std::string message = error && error->message ? error->message : "the Secret Service did not answer";
    const bool serviceMissing = meansNoService(error);
    const bool promptCancelled = meansPromptCancelled(error);
    if (error) {
        g_error_free(error);
    }
    secret_service_disconnect();
    throw SecretServiceError(std::move(domain), code, std::move(message), serviceMissing, promptCancelled);
}

} // namespace

SecretServiceError::SecretServiceError(std::string domain, int code, std::string message, bool serviceMissing,
                                       bool promptCancelled)
    : std::runtime_error(message + " (" + domain + " error " + std::to_string(code) + ")"),
      domain_(std::move(domain)), code_(code), message_(std::move(message)), serviceMissing_(serviceMissing),
      promptCancelled_(promptCancelled) {}

void SecretService::store(const std::string& schema, const Attributes& attributes, const std::string& label,
                          const Bytes& secret, const std::string& contentType, std::chrono::milliseconds timeout) {
    Schema described(schema, attributes);
    auto table = attributeTable(attributes);
    static const gchar empty[] = "";
    SecretValue* value = secret_value_new(secret.empty() ? empty : reinterpret_cast<const gchar*>(secret.data()),
                                          static_cast<gssize>(secret.size()), contentType.c_str());
    GError* error = nullptr;
    gboolean stored = FALSE;
    {
        CancelAfter deadline(timeout);
        stored = secret_password_storev_binary_sync(described.get(), table.get(), SECRET_COLLECTION_DEFAULT,
                                                    label.c_str(), value, deadline.cancellable(), &error);
    }
    secret_value_unref(value);
    if (!stored) {
        fail(error);
    }
}

std::optional<Bytes> SecretService::lookup(const std::string& schema, const Attributes& attributes,
                                           std::chrono::milliseconds timeout) {
    Schema described(schema, attributes);
    auto table = attributeTable(attributes);
    GError* error = nullptr;
    SecretValue* value = nullptr;
    {
        CancelAfter deadline(timeout);
        value = secret_password_lookupv_binary_sync(described.get(), table.get(), deadline.cancellable(), &error);
    }
    if (error) {
        if (value) {
            secret_value_unref(value);
        }
        fail(error);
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

void SecretService::clear(const std::string& schema, const Attributes& attributes, std::chrono::milliseconds timeout) {
    Schema described(schema, attributes);
    auto table = attributeTable(attributes);
    GError* error = nullptr;
    {
        CancelAfter deadline(timeout);
        secret_password_clearv_sync(described.get(), table.get(), deadline.cancellable(), &error);
    }
    if (error) {
        fail(error);
    }
}

} // namespace platform
