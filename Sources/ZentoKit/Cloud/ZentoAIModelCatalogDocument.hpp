#pragma once

#include "ZentoKit/Localization/ZentoLanguage.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zentokit {

// The memory rating of a local model against the machine's memory.
enum class ZentoAIRamFit { comfortable, tight, exceeds, cloud };

std::string_view rawValue(ZentoAIRamFit fit);
// Exactly the four case names, letter case significant.
std::optional<ZentoAIRamFit> ramFitFromRawValue(std::string_view raw);

// Why a catalog could not be read: the first fault found, with the member
// path at fault ("models[2].capabilities.audioOutput").
class ZentoAICatalogDecodingError : public std::runtime_error {
public:
    enum class Kind { malformedJSON, missingKey, missingValue, typeMismatch };

    ZentoAICatalogDecodingError(Kind kind, std::string path, const std::string& message);

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }

private:
    Kind kind_;
    std::string path_;
};

struct ZentoAILocalizedText {
    std::string tr;
    std::string en;

    // The text of the language asked for, else the other one when it is empty.
    const std::string& resolved(ZentoLanguage language) const;
    bool operator==(const ZentoAILocalizedText&) const = default;
};

struct ZentoAILocalizedList {
    std::vector<std::string> tr;
    std::vector<std::string> en;

    const std::vector<std::string>& resolved(ZentoLanguage language) const;
    bool operator==(const ZentoAILocalizedList&) const = default;
};

struct ZentoAIModelModalities {
    std::vector<std::string> input;
    std::vector<std::string> output;

    bool operator==(const ZentoAIModelModalities&) const = default;
};

struct ZentoAIModelCapabilities {
    bool toolCalling = false;
    bool parallelToolCalling = false;
    bool vision = false;
    bool reasoning = false;
    bool structuredOutputs = false;
    bool jsonMode = false;
    bool streaming = false;
    bool systemPrompt = false;
    bool promptCaching = false;
    bool webSearch = false;
    bool computerUse = false;
    bool codeExecution = false;
    bool pdfInput = false;
    bool audioInput = false;
    bool audioOutput = false;

    bool operator==(const ZentoAIModelCapabilities&) const = default;
};

struct ZentoAIModelPricing {
    std::string currency;
    std::optional<double> inputPer1M;
    std::optional<double> outputPer1M;
    std::optional<double> cachedInputPer1M;
    std::optional<double> cacheWritePer1M;
    std::optional<double> batchInputPer1M;
    std::optional<double> batchOutputPer1M;
    bool freeTierAvailable = false;

    // No input and no output price, or both zero; the other prices do not count.
    bool isFree() const;
    bool operator==(const ZentoAIModelPricing&) const = default;
};

struct ZentoAIModelPerformance {
    std::string speedTier;
    std::optional<std::int64_t> tokensPerSecEstimate;
    std::optional<std::int64_t> ttftMsEstimate;
    std::optional<std::int64_t> qualityScore;
    std::optional<std::int64_t> codingScore;
    std::optional<std::int64_t> agenticScore;
    std::optional<std::int64_t> visionScore;
    std::optional<std::int64_t> reasoningScore;

    bool operator==(const ZentoAIModelPerformance&) const = default;
};

struct ZentoAILocalModelSpecs {
    std::optional<double> parameterSizeB;
    std::optional<double> activeParametersB;
    std::optional<std::string> architecture;
    std::optional<std::string> quantizationDefault;
    std::optional<std::vector<std::string>> quantizations;
    std::optional<double> minRamGb;
    std::optional<double> recommendedRamGb;
    std::optional<double> diskSizeGb;
    std::optional<std::int64_t> kvCacheMbPer4k;
    std::optional<bool> appleSiliconOptimized;
    std::optional<std::string> ollamaTag;
    std::optional<std::string> lmStudioId;
    std::optional<std::string> mlxRepo;
    std::optional<std::string> huggingFaceRepo;

    bool operator==(const ZentoAILocalModelSpecs&) const = default;
};

struct ZentoAIProviderSpec {
    std::string id;
    std::string name;
    std::string shortName;
    std::string deployment;
    std::string apiFormat;
    std::string defaultBaseUrl;
    std::string chatPath;
    std::string modelsPath;
    std::string authType;
    std::string authHeader;
    bool requiresApiKey = false;
    std::string apiKeyPrefix;
    std::string website;
    std::string apiKeyUrl;
    std::string docsUrl;
    std::string status;
    std::string accentColor;
    std::int64_t sortOrder = 0;
    ZentoAILocalizedText description;

    // "local" in any letter case, nothing trimmed.
    bool isLocal() const;
    bool operator==(const ZentoAIProviderSpec&) const = default;
};

struct ZentoAIModelSpec {
    std::string id;
    std::string providerId;
    std::string apiModelId;
    std::vector<std::string> aliases;
    std::string displayName;
    std::string family;
    std::string vendor;
    std::string tier;
    std::string deployment;
    std::string status;
    std::optional<std::string> releaseDate;
    std::optional<std::string> knowledgeCutoff;
    std::optional<std::string> license;
    std::int64_t contextWindow = 0;
    std::int64_t maxOutputTokens = 0;
    std::int64_t defaultMaxOutputTokens = 0;
    double defaultTemperature = 0;
    bool supportsTemperature = false;
    bool usesMaxCompletionTokens = false;
    ZentoAIModelModalities modalities;
    ZentoAIModelCapabilities capabilities;
    std::vector<std::string> reasoningEffortLevels;
    std::optional<ZentoAIModelPricing> pricing;
    std::optional<ZentoAIModelPerformance> performance;
    std::optional<ZentoAILocalModelSpecs> localSpecs;
    std::vector<std::string> recommendedFor;
    std::vector<std::string> tags;
    std::int64_t sortOrder = 0;
    ZentoAILocalizedText summary;
    ZentoAILocalizedList strengths;
    ZentoAILocalizedList limitations;

    bool isLocal() const;
    // `cloud` for a model that does not run locally or has no hardware data;
    // otherwise the host's memory against the recommended value (else 1.5
    // times the minimum) and the minimum (else 8 GB).
    ZentoAIRamFit ramFit(double hostRamGB) const;
    bool operator==(const ZentoAIModelSpec&) const = default;
};

// The AI model catalog: providers and models in catalog order. Decoding is
// strict: member names exactly as written here, every required member present,
// non-null and of its kind (1 is not a flag, 1.5 not an integer), no defaults;
// members not listed are ignored. The first fault fails the whole document.
struct ZentoAIModelCatalogDocument {
    std::int64_t schemaVersion = 0;
    std::string catalogVersion;
    std::string updatedAt;
    std::int64_t ttlSeconds = 0;
    std::string source;
    std::vector<ZentoAIProviderSpec> providers;
    std::vector<ZentoAIModelSpec> models;

    // Throws ZentoAICatalogDecodingError.
    static ZentoAIModelCatalogDocument decode(std::string_view bytes);
    static ZentoAIModelCatalogDocument decodeJSON(const nlohmann::json& value);

    // The first provider whose id equals `id` ignoring letter case.
    std::optional<ZentoAIProviderSpec> provider(std::string_view id) const;
    // The first model whose id, API model name or an alias, lower-cased,
    // equals the argument trimmed and lower-cased; nothing for a blank argument.
    std::optional<ZentoAIModelSpec> model(std::string_view idOrAlias) const;
    // The models meeting every given condition, in catalog order; an absent or
    // empty text sets no condition. (Named apart from the `models` field.)
    std::vector<ZentoAIModelSpec> filteredModels(const std::optional<std::string>& providerId,
                                                 const std::optional<std::string>& deployment,
                                                 const std::optional<std::string>& recommendedFor,
                                                 bool requiringToolCalling, bool requiringVision) const;

    bool operator==(const ZentoAIModelCatalogDocument&) const = default;
};

// Encoding: the same member names; absent optionals are left out.
void to_json(nlohmann::json& json, const ZentoAILocalizedText& value);
void to_json(nlohmann::json& json, const ZentoAILocalizedList& value);
void to_json(nlohmann::json& json, const ZentoAIModelModalities& value);
void to_json(nlohmann::json& json, const ZentoAIModelCapabilities& value);
void to_json(nlohmann::json& json, const ZentoAIModelPricing& value);
void to_json(nlohmann::json& json, const ZentoAIModelPerformance& value);
void to_json(nlohmann::json& json, const ZentoAILocalModelSpecs& value);
void to_json(nlohmann::json& json, const ZentoAIProviderSpec& value);
void to_json(nlohmann::json& json, const ZentoAIModelSpec& value);
void to_json(nlohmann::json& json, const ZentoAIModelCatalogDocument& value);

// Hashes combining every field in declaration order (the document has none).
std::size_t hashValue(const ZentoAILocalizedText& value);
std::size_t hashValue(const ZentoAILocalizedList& value);
std::size_t hashValue(const ZentoAIModelModalities& value);
std::size_t hashValue(const ZentoAIModelCapabilities& value);
std::size_t hashValue(const ZentoAIModelPricing& value);
std::size_t hashValue(const ZentoAIModelPerformance& value);
std::size_t hashValue(const ZentoAILocalModelSpecs& value);
std::size_t hashValue(const ZentoAIProviderSpec& value);
std::size_t hashValue(const ZentoAIModelSpec& value);

} // namespace zentokit

#define ZENTO_AI_CATALOG_HASH(Type)                                                                            \
    template <> struct std::hash<zentokit::Type> {                                                             \
        std::size_t operator()(const zentokit::Type& value) const { return zentokit::hashValue(value); }      \
    };
ZENTO_AI_CATALOG_HASH(ZentoAILocalizedText)
ZENTO_AI_CATALOG_HASH(ZentoAILocalizedList)
ZENTO_AI_CATALOG_HASH(ZentoAIModelModalities)
ZENTO_AI_CATALOG_HASH(ZentoAIModelCapabilities)
ZENTO_AI_CATALOG_HASH(ZentoAIModelPricing)
ZENTO_AI_CATALOG_HASH(ZentoAIModelPerformance)
ZENTO_AI_CATALOG_HASH(ZentoAILocalModelSpecs)
ZENTO_AI_CATALOG_HASH(ZentoAIProviderSpec)
ZENTO_AI_CATALOG_HASH(ZentoAIModelSpec)
#undef ZENTO_AI_CATALOG_HASH
