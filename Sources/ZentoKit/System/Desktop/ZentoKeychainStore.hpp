#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace zentokit {

// A secret that could not be stored: the error the Secret Service reported
// (GLib's error domain, code and message), or a secret that is not UTF-8 text.
class ZentoKeychainError : public std::runtime_error {
public:
    ZentoKeychainError(std::string domain, int code, std::string message, bool serviceMissing = false,
                       bool promptCancelled = false, bool notAnswering = false);

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    const std::string& message() const { return message_; }
    // No keyring service answered (none installed or running, or no session
    // bus): what the user has to mend before a secret can be kept.
    bool serviceMissing() const { return serviceMissing_; }
    // The keyring's prompt to unlock or create it was dismissed: nothing was
    // stored, and asking again lets the user answer it.
    bool promptCancelled() const { return promptCancelled_; }
    // The keyring took the call and never answered it.
    bool notAnswering() const { return notAnswering_; }

private:
    std::string domain_;
    int code_;
    std::string message_;
    bool serviceMissing_;
    bool promptCancelled_;
    bool notAnswering_;
};

// One secret string per service and account in the desktop's keyring (any
// freedesktop Secret Service) for host applications of the kit: items of the
// schema "com.kelvane.ZentoKeychainStore" with the attributes "service" and
// "account", labelled "<service> (<account>)", in the default collection. The
// secret's UTF-8 bytes are stored as they are (content type "text/plain").
//
// There is no fallback without a Secret Service: a file would hold the secret
// in the clear. Every call blocks its thread, so never make one on a GUI
// thread: while the keyring shows a prompt (to unlock it, or to choose a
// password for a new one) the call waits for the person; only a keyring that
// does not answer at all is given up on, after several minutes.
struct ZentoKeychainStore {
    static constexpr const char* schemaName = "com.kelvane.ZentoKeychainStore";

    // Stores the secret, replacing the item of that service and account in
    // one step: when storing fails, the previous secret stays. Throws
    // ZentoKeychainError (nothing stored) for a secret that is not valid UTF-8
    // and for every failure of the Secret Service.
    static void save(const std::string& secret, const std::string& service, const std::string& account);

    // Whether a secret is stored for that service and account, in a locked
    // keyring or an open one. Asking unlocks nothing and loads no secret, so
    // the keyring shows no prompt. Throws ZentoKeychainError when the keyring
    // cannot be asked.
    static bool contains(const std::string& service, const std::string& account);

    // The stored secret; absent when there is none, the keyring is locked or
    // unreachable, or the stored bytes are not UTF-8. Loading from a locked
    // keyring asks the person to unlock it: load only to use the secret.
    static std::optional<std::string> load(const std::string& service, const std::string& account);

    // Removes the item; every error is ignored.
    static void deleteSecret(const std::string& service, const std::string& account);

    // Removes the item and says whether there was one to remove. An item in a
    // locked keyring is removed once the keyring is unlocked, which may ask
    // the person; when it stays locked nothing is removed and the error says
    // so (`promptCancelled`). Throws ZentoKeychainError whenever the keyring
    // could not be asked or refused. Removing an item that does not exist
    // returns false.
    [[nodiscard]] static bool remove(const std::string& service, const std::string& account);
};

} // namespace zentokit
