#pragma once

#include "Platform/Bytes.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

// A failed call to the Secret Service, as GLib reported it.
class SecretServiceError : public std::runtime_error {
public:
    SecretServiceError(std::string domain, int code, std::string message, bool serviceMissing = false,
                       bool promptCancelled = false, bool notAnswering = false);

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    const std::string& message() const { return message_; }
    // Nothing answered for the Secret Service: no keyring daemon runs (or can
    // be started) on the session bus, or there is no session bus at all. The
    // user can mend this by installing or starting one.
    bool serviceMissing() const { return serviceMissing_; }
    // The keyring asked the user to unlock it, or to create the default
    // keyring, and the prompt was dismissed (or could not be shown): nothing
    // was stored. Asking again and answering the prompt mends this.
    bool promptCancelled() const { return promptCancelled_; }
    // The service took the call but gave no answer within the bound for a
    // service that does not answer (no prompt of it was open meanwhile).
    bool notAnswering() const { return notAnswering_; }

private:
    std::string domain_;
    int code_;
    std::string message_;
    bool serviceMissing_;
    bool promptCancelled_;
    bool notAnswering_;
};

// Items of the freedesktop Secret Service (GNOME Keyring, KWallet, ...) on
// the session bus, through libsecret. Items belong to one schema, are found by
// string attributes and live in the default collection. libsecret keeps one
// bus connection per process, so the session bus is the one named by the
// environment at the first call.
//
// Calls block their thread (never call them on a GUI thread): when the
// service asks the user (to unlock a keyring, or to choose a password for a
// new one) the call waits for the person for as long as the prompt is open.
// Only a service that does not answer at all is given up on: a call is
// cancelled once `timeout` has passed with no prompt open, counted afresh
// when a prompt closes. No D-Bus call of theirs has a shorter time-out of its
// own, so a service that answers one step slowly (a wallet asking the person
// inside the call) is waited for up to the same bound.
class SecretService {
public:
    using Attributes = std::map<std::string, std::string>;

    // Long enough for a service that asks the user without a prompt of the
    // protocol (a wallet showing its own dialog inside the call).
    static constexpr std::chrono::minutes defaultTimeout{5};

    // Stores the secret, replacing in one step the item with the same
    // attributes; a failure leaves that item as it was. Throws SecretServiceError.
    static void store(const std::string& schema, const Attributes& attributes, const std::string& label,
                      const Bytes& secret, const std::string& contentType,
                      std::chrono::milliseconds timeout = defaultTimeout);

    // The secret of the first matching item; throws SecretServiceError when
    // the service cannot be asked, absent when no item matches.
    static std::optional<Bytes> lookup(const std::string& schema, const Attributes& attributes,
                                       std::chrono::milliseconds timeout = defaultTimeout);

    // Whether an item matches, in a locked keyring or an open one: the
    // service's search, which neither unlocks a keyring nor loads a secret,
    // so no prompt opens. Throws SecretServiceError when the service cannot
    // be asked. The schema name is not matched, as with `lookup`.
    static bool contains(const Attributes& attributes, std::chrono::milliseconds timeout = defaultTimeout);

    // Removes every matching item and returns how many it removed. Items in a
    // locked keyring are unlocked first, which may ask the person; when they
    // stay locked (the prompt was dismissed) nothing is removed and the error
    // says so (`promptCancelled`). The schema name is not matched, as with
    // `lookup`. Throws SecretServiceError on every failure.
    static std::size_t clear(const Attributes& attributes, std::chrono::milliseconds timeout = defaultTimeout);
};

} // namespace platform
