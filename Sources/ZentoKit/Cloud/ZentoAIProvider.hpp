#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zentokit {

// The chat-completion back ends the AI client talks to.
enum class ZentoAIProvider {
    ollamaLocal,    // Ollama on this machine; no credentials; newline-delimited JSON streams
    openAI,         // any OpenAI-compatible server, with the caller's key; server-sent events
    kelvaneCredits, // the maker's credits gateway, billed to the shared account; server-sent events
};

inline constexpr std::array<ZentoAIProvider, 3> allAIProviders = {
    ZentoAIProvider::ollamaLocal, ZentoAIProvider::openAI, ZentoAIProvider::kelvaneCredits};

// The raw value is the case name; it is also the provider's id.
std::string_view rawValue(ZentoAIProvider provider);
// An exact, case-sensitive match of a raw value.
std::optional<ZentoAIProvider> aiProviderFromRawValue(std::string_view raw);

// In the current interface language.
std::string displayName(ZentoAIProvider provider);
// The chat endpoint a configuration gets when it names none. The gateway's is
// computed afresh on every call from the resolved gateway address.
std::string defaultEndpoint(ZentoAIProvider provider);
std::string defaultModel(ZentoAIProvider provider);

// A provider is its raw value in JSON; any other string fails to decode.
void to_json(nlohmann::json& json, ZentoAIProvider provider);
void from_json(const nlohmann::json& json, ZentoAIProvider& provider);

} // namespace zentokit
