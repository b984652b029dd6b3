/*
 * Maps each AI provider to its stored name, display name, default endpoint and default model, and
 * converts it to and from JSON. The switches share one pattern: the credits case breaks out to the
 * final return, which therefore also answers for a value outside the enumeration. JSON conversion
 * goes through the raw names, so renaming one makes stored settings with the old name unreadable.
 */
#include "ZentoKit/Cloud/ZentoAIProvider.hpp"

#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

#ifndef ZENTOKIT_OPENAI_API_HOST
// Only the host can be set by the build; defaultEndpoint adds the scheme and the path, so the
// value must contain neither.
#define ZENTOKIT_OPENAI_API_HOST "api.openai.com"
#endif

namespace zentokit {

namespace {

constexpr std::string_view kOllamaEndpoint = "http://127.0.0.1:11434/api/chat";
constexpr std::string_view kOpenAIHost = ZENTOKIT_OPENAI_API_HOST;
constexpr std::string_view kOpenAIChatPath = "/v1/chat/completions";
constexpr std::string_view kGatewayChatPath = "/v1/ai/chat/completions";

} // namespace

std::string_view rawValue(ZentoAIProvider provider) {
    switch (provider) {
    case ZentoAIProvider::ollamaLocal:
        return "ollamaLocal";
    case ZentoAIProvider::openAI:
        return "openAI";
    case ZentoAIProvider::kelvaneCredits:
        break;
    }
    return "kelvaneCredits";
}

// Searches allAIProviders, so a provider missing from that list could be written but not read
// back.
std::optional<ZentoAIProvider> aiProviderFromRawValue(std::string_view raw) {
    for (ZentoAIProvider provider : allAIProviders) {
        if (rawValue(provider) == raw) {
            return provider;
        }
    }
    return std::nullopt;
}

std::string displayName(ZentoAIProvider provider) {
    switch (provider) {
    case ZentoAIProvider::ollamaLocal:
        return zentoText("Local Ollama (100% Offline)", "Yerel Ollama (%100 Çevrimdışı)", ZentoLanguage::current());
    case ZentoAIProvider::openAI:
        return zentoText("OpenAI-Compatible (BYO Key)", "OpenAI Uyumlu (Kendi Anahtarın)", ZentoLanguage::current());
    case ZentoAIProvider::kelvaneCredits:
        break;
    }
    // Asked for on each call, as is the current language, so the text follows changes to either.
    const std::string portal = ZentoCreditsAccountManager::portalHost();
    return zentoText("Kelvane Credits (" + portal + ")", "Kelvane Kredisi (" + portal + ")",
                     ZentoLanguage::current());
}

std::string defaultEndpoint(ZentoAIProvider provider) {
    switch (provider) {
    case ZentoAIProvider::ollamaLocal:
        return std::string(kOllamaEndpoint);
    case ZentoAIProvider::openAI:
        return "https://" + std::string(kOpenAIHost) + std::string(kOpenAIChatPath);
    case ZentoAIProvider::kelvaneCredits:
        break;
    }
    // The gateway is resolved without an override. The path begins with a slash, so the two parts
    // are joined as they are.
    return ZentoCreditsAccountManager::resolvedGatewayURL(std::nullopt) + std::string(kGatewayChatPath);
}

std::string defaultModel(ZentoAIProvider provider) {
    switch (provider) {
    case ZentoAIProvider::ollamaLocal:
        return "llama3.2";
    case ZentoAIProvider::openAI:
        return "gpt-4o-mini";
    case ZentoAIProvider::kelvaneCredits:
        break;
    }
    return "kelvane-auto";
}

void to_json(nlohmann::json& json, ZentoAIProvider provider) { json = std::string(rawValue(provider)); }

void from_json(const nlohmann::json& json, ZentoAIProvider& provider) {
    // A value that is not a string makes get_ref throw the library's type_error. An unknown name
    // throws other_error below, so catching nlohmann::json::exception covers both.
    const auto& raw = json.get_ref<const std::string&>();
    const auto decoded = aiProviderFromRawValue(raw);
    if (!decoded) {
        throw nlohmann::json::other_error::create(501, "unknown AI provider \"" + raw + "\"", &json);
    }
    // Assigned last, so the caller's value is untouched when decoding throws.
    provider = *decoded;
}

} // namespace zentokit
