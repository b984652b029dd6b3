/*
 * Builds the JSON that catalog tests feed to the decoder: a provider entry, a model entry, and the
 * document that wraps lists of both. The builders return plain values, so a test takes one,
 * overwrites the members it cares about and dumps the result to text. The default model names the
 * default provider in its providerId, so a document made without arguments is consistent in
 * itself.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace zentotest {

// A provider entry with every required member.
inline nlohmann::json minimalProvider(const std::string& id = "openai") {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object,
    // here and in the nested description. Only the id follows the argument, so entries made with
    // different ids still share name, URLs and sort order.
    return {{"id", id},
            {"name", "OpenAI"},
            {"shortName", "OpenAI"},
            {"deployment", "cloud"},
            {"apiFormat", "openai-compatible"},
            {"defaultBaseUrl", "https://api.openai.com/v1"},
            {"chatPath", "/chat/completions"},
            {"modelsPath", "/models"},
            {"authType", "bearer"},
            {"authHeader", "Authorization"},
            {"requiresApiKey", true},
            {"apiKeyPrefix", "sk-"},
            {"website", "https://openai.com"},
            {"apiKeyUrl", "https://platform.openai.com/api-keys"},
            {"docsUrl", "https://platform.openai.com/docs"},
            {"status", "active"},
            {"accentColor", "#10A37F"},
            {"sortOrder", 1},
            {"description", {{"tr", "Bulut"}, {"en", "Cloud"}}}};
}

// A model entry with every required member and no optional one.
inline nlohmann::json minimalModel(const std::string& id = "gpt-4o-mini") {
    nlohmann::json capabilities = nlohmann::json::object();
    // Each flag is written out as false, so a test can switch on a single one and know that the
    // others stay off.
    for (const char* flag : {"toolCalling", "parallelToolCalling", "vision", "reasoning", "structuredOutputs",
                             "jsonMode", "streaming", "systemPrompt", "promptCaching", "webSearch", "computerUse",
                             "codeExecution", "pdfInput", "audioInput", "audioOutput"}) {
        capabilities[flag] = false;
    }
    // The id also fills apiModelId, so a test that must tell the two apart has to overwrite one.
    // Empty lists are spelled json::array() because a bare {} would not produce an array.
    return {{"id", id},
            {"providerId", "openai"},
            {"apiModelId", id},
            {"aliases", nlohmann::json::array()},
            {"displayName", "GPT-4o mini"},
            {"family", "gpt-4o"},
            {"vendor", "OpenAI"},
            {"tier", "small"},
            {"deployment", "cloud"},
            {"status", "active"},
            {"contextWindow", 128000},
            {"maxOutputTokens", 16384},
            {"defaultMaxOutputTokens", 4096},
            {"defaultTemperature", 0.7},
            {"supportsTemperature", true},
            {"usesMaxCompletionTokens", false},
            {"modalities", {{"input", {"text"}}, {"output", {"text"}}}},
            {"capabilities", capabilities},
            {"reasoningEffortLevels", nlohmann::json::array()},
            {"recommendedFor", {"chat"}},
            {"tags", {"fast"}},
            {"sortOrder", 10},
            {"summary", {{"tr", "Özet"}, {"en", "Summary"}}},
            {"strengths", {{"tr", {"hızlı"}}, {"en", {"fast"}}}},
            {"limitations", {{"tr", nlohmann::json::array()}, {"en", nlohmann::json::array()}}}};
}

// Models come first, so a test that only varies providers still has to pass a model list, possibly
// an empty array.
inline nlohmann::json minimalDocument(nlohmann::json models = nlohmann::json::array({minimalModel()}),
                                      nlohmann::json providers = nlohmann::json::array({minimalProvider()})) {
    return {{"schemaVersion", 1},
            {"catalogVersion", "2026.12.1"},
            {"updatedAt", "2026-12-01T00:00:00Z"},
            {"ttlSeconds", 21600},
            {"source", "https://kelvane.com/api/v1/ai/models.json"},
            {"providers", providers},
            {"models", models}};
}

} // namespace zentotest
