// The AI settings card's work on a large catalog: decoding a generated
// catalog of 3,000 models (about 10 MB) and matching 500 discovered model
// names against it with `model(idOrAlias:)`. Prints milliseconds per decode
// and microseconds per lookup.
#include "ZentoKit/Cloud/ZentoAIModelCatalogDocument.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

json generatedModel(int index) {
    const std::string id = "vendor" + std::to_string(index % 40) + "/model-" + std::to_string(index);
    json capabilities = json::object();
    for (const char* flag : {"toolCalling", "parallelToolCalling", "vision", "reasoning", "structuredOutputs",
                             "jsonMode", "streaming", "systemPrompt", "promptCaching", "webSearch", "computerUse",
                             "codeExecution", "pdfInput", "audioInput", "audioOutput"}) {
        capabilities[flag] = (index + static_cast<int>(std::string(flag).size())) % 3 == 0;
    }
    const std::string prose(560, 'x');
    json model = {{"id", id},
                  {"providerId", index % 5 == 0 ? "ollama" : "openai"},
                  {"apiModelId", "api-model-" + std::to_string(index)},
                  {"aliases", {"ollama/alias-" + std::to_string(index), "Alias-" + std::to_string(index)}},
                  {"displayName", "Model " + std::to_string(index)},
                  {"family", "family-" + std::to_string(index % 30)},
                  {"vendor", "Vendor " + std::to_string(index % 40)},
                  {"tier", "standard"},
                  {"deployment", index % 5 == 0 ? "local" : "cloud"},
                  {"status", "active"},
                  {"releaseDate", "2026-01-01"},
                  {"contextWindow", 128000},
                  {"maxOutputTokens", 16384},
                  {"defaultMaxOutputTokens", 4096},
                  {"defaultTemperature", 0.7},
                  {"supportsTemperature", true},
                  {"usesMaxCompletionTokens", false},
                  {"modalities", {{"input", {"text", "image"}}, {"output", {"text"}}}},
                  {"capabilities", capabilities},
                  {"reasoningEffortLevels", {"low", "medium", "high"}},
                  {"pricing", {{"currency", "USD"}, {"inputPer1M", 0.15}, {"outputPer1M", 0.6}, {"freeTierAvailable", false}}},
                  {"performance", {{"speedTier", "fast"}, {"qualityScore", 80}}},
                  {"recommendedFor", {"chat", "coding"}},
                  {"tags", {"fast", "cheap"}},
                  {"sortOrder", index},
                  {"summary", {{"tr", prose}, {"en", prose}}},
                  {"strengths", {{"tr", {prose, "b"}}, {"en", {prose, "b"}}}},
                  {"limitations", {{"tr", {"c"}}, {"en", {"c"}}}}};
    if (index % 5 == 0) {
        model["localSpecs"] = {{"minRamGb", 8}, {"recommendedRamGb", 16}, {"ollamaTag", "model-" + std::to_string(index)}};
    }
    return model;
}

} // namespace

int main() {
    constexpr int modelCount = 3000;
    constexpr int lookupCount = 500;
    constexpr int decodeRounds = 5;

    json models = json::array();
    for (int i = 0; i < modelCount; ++i) {
        models.push_back(generatedModel(i));
    }
    const json document = {{"schemaVersion", 1},       {"catalogVersion", "bench"},
                           {"updatedAt", "2026-12-01T00:00:00Z"}, {"ttlSeconds", 21600},
                           {"source", "bench"},        {"providers", json::array()},
                           {"models", models}};
    const std::string bytes = document.dump();

    zentokit::ZentoAIModelCatalogDocument decoded;
    const auto decodeStart = Clock::now();
    for (int round = 0; round < decodeRounds; ++round) {
        decoded = zentokit::ZentoAIModelCatalogDocument::decode(bytes);
    }
    const double decodeMs =
        std::chrono::duration<double, std::milli>(Clock::now() - decodeStart).count() / decodeRounds;

    // Discovered names as a runtime reports them: half found through an alias
    // spread over the catalog, a quarter by API name, a quarter not at all.
    std::vector<std::string> names;
    for (int i = 0; i < lookupCount; ++i) {
        const int index = (i * 7919) % modelCount;
        if (i % 4 == 3) {
            names.push_back("unknown-" + std::to_string(i));
        } else if (i % 4 == 2) {
            names.push_back("API-MODEL-" + std::to_string(index));
        } else {
            names.push_back("ollama/alias-" + std::to_string(index));
        }
    }
    std::size_t matched = 0;
    const auto lookupStart = Clock::now();
    for (const auto& name : names) {
        matched += decoded.model(name) ? 1 : 0;
    }
    const double lookupUs =
        std::chrono::duration<double, std::micro>(Clock::now() - lookupStart).count() / lookupCount;

    std::printf("catalog: %d models, %.1f MB\n", modelCount, static_cast<double>(bytes.size()) / 1e6);
    std::printf("decode: %.1f ms per catalog (%d rounds)\n", decodeMs, decodeRounds);
    std::printf("model(idOrAlias:): %.1f us per lookup (%d lookups, %zu matched)\n", lookupUs, lookupCount, matched);
    return 0;
}
