#pragma once

#include "ZentoKit/Localization/ZentoLanguage.hpp"

#include <optional>
#include <stdexcept>
#include <string>

namespace zentokit {

// The AI client's own failures. `localizedDescription` words them in a given
// interface language, `errorDescription` in the current one; `what()` holds
// the English text, for logs.
class ZentoAIClientError : public std::runtime_error {
public:
    enum class Kind {
        appBudgetExceeded,   // HTTP 402 for this application's spending cap: app, detail
        insufficientCredits, // any other HTTP 402: detail
        httpError,           // any other status outside 2xx: statusCode, message
        invalidEndpoint,     // the endpoint is not an absolute URL with a host
        missingAPIKey,       // no usable credential for the provider
        emptyResponse,       // no HTTP reply, or a reply without readable content
        // The saved account token belongs to the gateway and is never sent to
        // another origin: endpoint and gateway, each as its origin.
        accountTokenNotForEndpoint,
        // A stream that stopped before its end mark ("[DONE]", or Ollama's
        // "done": true): detail, the last error a stream event carried.
        incompleteResponse,
    };

    static ZentoAIClientError appBudgetExceeded(std::optional<std::string> app, std::optional<std::string> detail) {
        return {Kind::appBudgetExceeded, std::move(app), std::move(detail), 0, {}};
    }
    static ZentoAIClientError insufficientCredits(std::optional<std::string> detail) {
        return {Kind::insufficientCredits, std::nullopt, std::move(detail), 0, {}};
    }
    static ZentoAIClientError httpError(int statusCode, std::string message) {
        return {Kind::httpError, std::nullopt, std::nullopt, statusCode, std::move(message)};
    }
    static ZentoAIClientError invalidEndpoint() { return {Kind::invalidEndpoint, std::nullopt, std::nullopt, 0, {}}; }
    static ZentoAIClientError missingAPIKey() { return {Kind::missingAPIKey, std::nullopt, std::nullopt, 0, {}}; }
    static ZentoAIClientError emptyResponse() { return {Kind::emptyResponse, std::nullopt, std::nullopt, 0, {}}; }
    static ZentoAIClientError accountTokenNotForEndpoint(std::string endpointOrigin, std::string gatewayOrigin) {
        return {Kind::accountTokenNotForEndpoint, std::nullopt, std::move(gatewayOrigin), 0, std::move(endpointOrigin)};
    }
    static ZentoAIClientError incompleteResponse(std::optional<std::string> detail) {
        return {Kind::incompleteResponse, std::nullopt, std::move(detail), 0, {}};
    }

    Kind kind() const { return kind_; }
    const std::optional<std::string>& app() const { return app_; }
    // For `accountTokenNotForEndpoint`, the gateway's origin.
    const std::optional<std::string>& detail() const { return detail_; }
    int statusCode() const { return statusCode_; }
    // For `accountTokenNotForEndpoint`, the endpoint's origin.
    const std::string& message() const { return message_; }

    std::string localizedDescription(ZentoLanguage language) const;
    std::string errorDescription() const { return localizedDescription(ZentoLanguage::current()); }

    bool operator==(const ZentoAIClientError& other) const {
        return kind_ == other.kind_ && app_ == other.app_ && detail_ == other.detail_ &&
               statusCode_ == other.statusCode_ && message_ == other.message_;
    }

private:
    ZentoAIClientError(Kind kind, std::optional<std::string> app, std::optional<std::string> detail, int statusCode,
                       std::string message);
    static std::string descriptionOf(Kind kind, const std::optional<std::string>& app,
                                     const std::optional<std::string>& detail, int statusCode,
                                     const std::string& message, ZentoLanguage language);

    Kind kind_;
    std::optional<std::string> app_;
    std::optional<std::string> detail_;
    int statusCode_;
    std::string message_;
};

} // namespace zentokit
