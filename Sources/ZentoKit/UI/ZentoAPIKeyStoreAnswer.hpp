#pragma once

#include <string>
#include <utility>

namespace zentokit {

// A host's answer to the AI settings card's save or clear of the own API key:
// what its keyring did, and when it did nothing, why. The card shows a refusal
// to the user in its own language; the host only reports.
struct ZentoAPIKeyStoreAnswer {
    enum class Outcome {
        done,
        // No keyring service answered: the user has to install or start one.
        noKeyringService,
        // The keyring was not unlocked or created: the person dismissed its prompt.
        keyringNotUnlocked,
        // The keyring took the request and never answered it.
        keyringNotAnswering,
        // The keyring answered and refused; `detail` holds its own words.
        failed,
        // A clear found no stored key: nothing was removed.
        nothingToRemove,
    };

    Outcome outcome = Outcome::done;
    std::string detail;

    static ZentoAPIKeyStoreAnswer done() { return {}; }
    static ZentoAPIKeyStoreAnswer noKeyringService(std::string detail = {}) {
        return {Outcome::noKeyringService, std::move(detail)};
    }
    static ZentoAPIKeyStoreAnswer keyringNotUnlocked(std::string detail = {}) {
        return {Outcome::keyringNotUnlocked, std::move(detail)};
    }
    static ZentoAPIKeyStoreAnswer keyringNotAnswering(std::string detail = {}) {
        return {Outcome::keyringNotAnswering, std::move(detail)};
    }
    static ZentoAPIKeyStoreAnswer failed(std::string detail) { return {Outcome::failed, std::move(detail)}; }
    static ZentoAPIKeyStoreAnswer nothingToRemove() { return {Outcome::nothingToRemove, {}}; }

    bool succeeded() const { return outcome == Outcome::done; }
    bool operator==(const ZentoAPIKeyStoreAnswer&) const = default;
};

} // namespace zentokit
