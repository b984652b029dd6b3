#include "ZentoKit/System/Desktop/ZentoKeychainStore.hpp"

#include "Platform/Desktop/SecretService.hpp"
#include "Platform/Unicode.hpp"

namespace zentokit {

namespace {

constexpr const char* kContentType = "text/plain";

platform::SecretService::Attributes attributesFor(const std::string& service, const std::string& account) {
    return {{"service", service}, {"account", account}};
}

ZentoKeychainError keychainError(const platform::SecretServiceError& error) {
    return ZentoKeychainError(error.domain(), error.code(), error.message(), error.serviceMissing(),
                              error.promptCancelled(), error.notAnswering());
}

} // namespace

ZentoKeychainError::ZentoKeychainError(std::string domain, int code, std::string message, bool serviceMissing,
                                       bool promptCancelled, bool notAnswering)
    : std::runtime_error(message + " (" + domain + " error " + std::to_string(code) + ")"),
      domain_(std::move(domain)), code_(code), message_(std::move(message)), serviceMissing_(serviceMissing),
      promptCancelled_(promptCancelled), notAnswering_(notAnswering) {}

void ZentoKeychainStore::save(const std::string& secret, const std::string& service, const std::string& account) {
    if (!platform::isValidUTF8(secret)) {
        throw ZentoKeychainError("zentokit-keychain", 1, "The secret is not valid UTF-8 text");
    }
    try {
        platform::SecretService::store(schemaName, attributesFor(service, account), service + " (" + account + ")",
                                       platform::bytesFromString(secret), kContentType);
    } catch (const platform::SecretServiceError& error) {
        throw keychainError(error);
    }
}

bool ZentoKeychainStore::contains(const std::string& service, const std::string& account) {
    try {
        return platform::SecretService::contains(attributesFor(service, account));
    } catch (const platform::SecretServiceError& error) {
        throw keychainError(error);
    }
}

std::optional<std::string> ZentoKeychainStore::load(const std::string& service, const std::string& account) {
    std::optional<platform::Bytes> stored;
    try {
        stored = platform::SecretService::lookup(schemaName, attributesFor(service, account));
    } catch (const platform::SecretServiceError&) {
        return std::nullopt; // locked or unreachable reads as no secret
    }
    if (!stored) {
        return std::nullopt;
    }
    auto text = platform::stringFromBytes(*stored);
    if (!platform::isValidUTF8(text)) {
        return std::nullopt;
    }
    return text;
}

void ZentoKeychainStore::deleteSecret(const std::string& service, const std::string& account) {
    try {
        static_cast<void>(remove(service, account));
    } catch (const ZentoKeychainError&) {
        // Deleting never fails for the caller: a missing or unreachable item is gone enough.
    }
}

bool ZentoKeychainStore::remove(const std::string& service, const std::string& account) {
    try {
        return platform::SecretService::clear(attributesFor(service, account)) > 0;
    } catch (const platform::SecretServiceError& error) {
        throw keychainError(error);
    }
}

} // namespace zentokit
