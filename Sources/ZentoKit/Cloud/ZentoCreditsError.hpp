#pragma once

#include "ZentoKit/Localization/ZentoLanguage.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace zentokit {

// The one error of every credits operation. `errorDescription()` is worded in
// the interface language in force when it is read; `what()` holds the English
// text, for logs.
class ZentoCreditsError : public std::runtime_error {
public:
    enum class Kind {
        insufficientCredits, // availableMicros, optional
        serverError,         // status (0: no HTTP reply) and message
        signInFailed,        // message, already in its final words
        invalidGatewayURL,
        notSignedIn,
        unauthorized,
        signInTimedOut,
        signInCancelled,
        accountNotSaved,     // message: each account file and why it was not written
    };

    static ZentoCreditsError insufficientCredits(std::optional<std::int64_t> availableMicros) {
        return {Kind::insufficientCredits, availableMicros, 0, {}};
    }
    static ZentoCreditsError serverError(int status, std::string message) {
        return {Kind::serverError, std::nullopt, status, std::move(message)};
    }
    static ZentoCreditsError signInFailed(std::string message) {
        return {Kind::signInFailed, std::nullopt, 0, std::move(message)};
    }
    static ZentoCreditsError invalidGatewayURL() { return {Kind::invalidGatewayURL, std::nullopt, 0, {}}; }
    static ZentoCreditsError notSignedIn() { return {Kind::notSignedIn, std::nullopt, 0, {}}; }
    static ZentoCreditsError unauthorized() { return {Kind::unauthorized, std::nullopt, 0, {}}; }
    static ZentoCreditsError signInTimedOut() { return {Kind::signInTimedOut, std::nullopt, 0, {}}; }
    static ZentoCreditsError signInCancelled() { return {Kind::signInCancelled, std::nullopt, 0, {}}; }
    static ZentoCreditsError accountNotSaved(std::string problems) {
        return {Kind::accountNotSaved, std::nullopt, 0, std::move(problems)};
    }

    Kind kind() const { return kind_; }
    const std::optional<std::int64_t>& availableMicros() const { return availableMicros_; }
    int status() const { return status_; }
    const std::string& message() const { return message_; }

    std::string errorDescription() const { return describe(ZentoLanguage::current()); }
    std::string describe(ZentoLanguage language) const;

    bool operator==(const ZentoCreditsError& other) const {
        return kind_ == other.kind_ && availableMicros_ == other.availableMicros_ && status_ == other.status_ &&
               message_ == other.message_;
    }

private:
    ZentoCreditsError(Kind kind, std::optional<std::int64_t> availableMicros, int status, std::string message);
    static std::string descriptionOf(Kind kind, int status, const std::string& message, ZentoLanguage language);

    Kind kind_;
    std::optional<std::int64_t> availableMicros_;
    int status_;
    std::string message_;
};

} // namespace zentokit
