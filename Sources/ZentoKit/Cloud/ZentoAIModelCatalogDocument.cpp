/*
 * Reads the model catalogue from JSON, writes it back, hashes its values and answers lookups on
 * it. Decoding goes from decode through decodeJSON to ObjectReader, whose decodeValue
 * specialisations call one another for nested objects and lists while passing along a path that
 * names the failing member. The first fault throws, so a caller gets a whole document or none. The
 * to_json functions write the same keys that the decoder asks for, and the two sides have to
 * change together. Lookups walk the lists in catalogue order and hand out copies.
 */
#include "ZentoKit/Cloud/ZentoAIModelCatalogDocument.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace zentokit {

using Json = nlohmann::json;
using CatalogKind = ZentoAICatalogDecodingError::Kind;

// The base class text is built from path before path is moved into the member. A fault at the root
// has an empty path and shows the message alone; otherwise it reads like "models[2].id: missing
// member".
ZentoAICatalogDecodingError::ZentoAICatalogDecodingError(CatalogKind kind, std::string path,
                                                         const std::string& message)
    : std::runtime_error(path.empty() ? message : path + ": " + message), kind_(kind),
      path_(std::move(path)) {}

std::string_view rawValue(ZentoAIRamFit fit) {
    switch (fit) {
    case ZentoAIRamFit::comfortable: return "comfortable";
    case ZentoAIRamFit::tight: return "tight";
    case ZentoAIRamFit::exceeds: return "exceeds";
    case ZentoAIRamFit::cloud: return "cloud";
    }
    // Reached only by a value outside the named enumerators, for instance one made by a cast.
    return "cloud";
}

// Searches by way of rawValue, so the spellings are kept in one place. The match is exact, letter
// case included, and a new enumerator has to join this list before its text can be read back.
std::optional<ZentoAIRamFit> ramFitFromRawValue(std::string_view raw) {
    for (auto fit : {ZentoAIRamFit::comfortable, ZentoAIRamFit::tight, ZentoAIRamFit::exceeds, ZentoAIRamFit::cloud}) {
        if (rawValue(fit) == raw) {
            return fit;
        }
    }
    return std::nullopt;
}

// --- Strict decoding -----------------------------------------------------------

namespace {

// The root's path is empty, so its members get no leading dot: "" and "models" give "models",
// while "models[2]" and "id" give "models[2].id".
std::string joinPath(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// Being marked noreturn lets a decodeValue end with this call and no return statement after it.
[[noreturn]] void mismatch(const std::string& path, std::string_view expected) {
    throw ZentoAICatalogDecodingError(CatalogKind::typeMismatch, path, "expected " + std::string(expected));
}

// One JSON object being read member by member; only the members asked for are
// ever looked at.
class ObjectReader {
public:
    // Keeps a reference to the JSON value, not a copy, so the value has to outlive the reader.
    // Checking for an object here means member can search by key without testing the type again.
    ObjectReader(const Json& value, std::string path) : value_(value), path_(std::move(path)) {
        if (!value_.is_object()) {
            mismatch(path_, "an object");
        }
    }

    // The member's value; nullptr when missing or null and `optional`.
    const Json* member(std::string_view key, bool optional) const {
        auto it = value_.find(key);
        if (it == value_.end()) {
            if (optional) {
                return nullptr;
            }
            throw ZentoAICatalogDecodingError(CatalogKind::missingKey, joinPath(path_, key),
                                              "missing member");
        }
        // A null counts as absent for an optional member. For a required one it is reported as
        // missingValue, apart from the missingKey of a member that isn't there.
        if (it->is_null()) {
            if (optional) {
                return nullptr;
            }
            throw ZentoAICatalogDecodingError(CatalogKind::missingValue, joinPath(path_, key), "null value");
        }
        // Points into the JSON document itself, so it holds only while that document is alive and
        // unchanged.
        return &*it;
    }

    // With optional set to false, member either throws or returns a real pointer, so the result is
    // dereferenced without a check.
    template <typename T> T required(std::string_view key) const {
        return decodeValue<T>(*member(key, false), joinPath(path_, key));
    }

    // Optional covers absence and null only. A member that is present with the wrong type still
    // throws, so a price written as "3" is an error and not a missing price.
    template <typename T> std::optional<T> optional(std::string_view key) const {
        const Json* value = member(key, true);
        if (value == nullptr) {
            return std::nullopt;
        }
        return decodeValue<T>(*value, joinPath(path_, key));
    }

    // Has no general body: each type that can be read has its own specialisation below, and a type
    // without one doesn't build. C++ needs a specialisation declared before its first use, so the
    // simple types come first and the types made of them later.
    template <typename T> static T decodeValue(const Json& value, const std::string& path);

private:
    const Json& value_;
    std::string path_;
};

template <> std::string ObjectReader::decodeValue<std::string>(const Json& value, const std::string& path) {
    if (!value.is_string()) {
        mismatch(path, "a string");
    }
    return value.get<std::string>();
}

// Only JSON true and false pass; 0, 1 and "true" are type mismatches.
template <> bool ObjectReader::decodeValue<bool>(const Json& value, const std::string& path) {
    if (!value.is_boolean()) {
        mismatch(path, "true or false");
    }
    return value.get<bool>();
}

// Whole numbers are accepted too, so 8 and 8.0 both read as 8.0.
template <> double ObjectReader::decodeValue<double>(const Json& value, const std::string& path) {
    if (!value.is_number()) {
        mismatch(path, "a number");
    }
    return value.get<double>();
}

// The library stores integers as signed or unsigned and floats separately, so each of the three
// forms gets its own branch. The aim is one rule for callers: a whole number that fits in 64
// signed bits is accepted however it was written.
template <> std::int64_t ObjectReader::decodeValue<std::int64_t>(const Json& value, const std::string& path) {
    // is_number_integer is true for unsigned values as well, so they are excluded here and go to
    // the range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        auto unsignedValue = value.get<std::uint64_t>();
        // 9223372036854775807 is the largest value let through. One more would turn negative in
        // the cast, so it is refused with a message of its own.
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            mismatch(path, "an integer within 64 bits");
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_float()) {
        // A whole number written with a fraction or exponent (2.0, 1e3) is an
        // integer; 1.5 is not.
        double number = value.get<double>();
        // The lower bound is included and the upper one is not, because 9223372036854775808.0 is
        // one past the largest signed value and converting it would be undefined behaviour. So 1e3
        // gives 1000, while 1.5 and 1e19 fall through to the mismatch.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0) {
            return static_cast<std::int64_t>(number);
        }
    }
    mismatch(path, "an integer");
}

// One bad item fails the whole list; nothing is skipped. Items don't pass through member, so a
// null among them is a type mismatch and not a missingValue.
template <typename T> std::vector<T> decodeList(const Json& value, const std::string& path) {
    if (!value.is_array()) {
        mismatch(path, "an array");
    }
    std::vector<T> items;
    items.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The index counts from zero and becomes part of the path, so the fourth model's faults
        // start with "models[3]".
        items.push_back(ObjectReader::decodeValue<T>(value[i], path + "[" + std::to_string(i) + "]"));
    }
    return items;
}

template <>
std::vector<std::string> ObjectReader::decodeValue<std::vector<std::string>>(const Json& value,
                                                                             const std::string& path) {
    return decodeList<std::string>(value, path);
}

// Both languages have to be present, though either may be an empty string, which resolved later
// replaces with the other. The values fill the result by position, so tr has to stay before en.
template <>
ZentoAILocalizedText ObjectReader::decodeValue<ZentoAILocalizedText>(const Json& value, const std::string& path) {
    ObjectReader r(value, path);
    return {r.required<std::string>("tr"), r.required<std::string>("en")};
}

template <>
ZentoAILocalizedList ObjectReader::decodeValue<ZentoAILocalizedList>(const Json& value, const std::string& path) {
    ObjectReader r(value, path);
    return {r.required<std::vector<std::string>>("tr"), r.required<std::vector<std::string>>("en")};
}

template <>
ZentoAIModelModalities ObjectReader::decodeValue<ZentoAIModelModalities>(const Json& value,
                                                                         const std::string& path) {
    ObjectReader r(value, path);
    return {r.required<std::vector<std::string>>("input"), r.required<std::vector<std::string>>("output")};
}

// Every flag is required, with no default of false. Adding a flag here therefore makes catalogues
// written without it fail to decode.
template <>
ZentoAIModelCapabilities ObjectReader::decodeValue<ZentoAIModelCapabilities>(const Json& value,
                                                                             const std::string& path) {
    ObjectReader r(value, path);
    ZentoAIModelCapabilities c;
    c.toolCalling = r.required<bool>("toolCalling");
    c.parallelToolCalling = r.required<bool>("parallelToolCalling");
    c.vision = r.required<bool>("vision");
    c.reasoning = r.required<bool>("reasoning");
    c.structuredOutputs = r.required<bool>("structuredOutputs");
    c.jsonMode = r.required<bool>("jsonMode");
    c.streaming = r.required<bool>("streaming");
    c.systemPrompt = r.required<bool>("systemPrompt");
    c.promptCaching = r.required<bool>("promptCaching");
    c.webSearch = r.required<bool>("webSearch");
    c.computerUse = r.required<bool>("computerUse");
    c.codeExecution = r.required<bool>("codeExecution");
    c.pdfInput = r.required<bool>("pdfInput");
    c.audioInput = r.required<bool>("audioInput");
    c.audioOutput = r.required<bool>("audioOutput");
    return c;
}

// Only the currency and the free-tier flag have to be there. A price that is missing or null stays
// empty, which isFree counts as zero.
template <>
ZentoAIModelPricing ObjectReader::decodeValue<ZentoAIModelPricing>(const Json& value, const std::string& path) {
    ObjectReader r(value, path);
    ZentoAIModelPricing p;
    p.currency = r.required<std::string>("currency");
    p.inputPer1M = r.optional<double>("inputPer1M");
    p.outputPer1M = r.optional<double>("outputPer1M");
    p.cachedInputPer1M = r.optional<double>("cachedInputPer1M");
    p.cacheWritePer1M = r.optional<double>("cacheWritePer1M");
    p.batchInputPer1M = r.optional<double>("batchInputPer1M");
    p.batchOutputPer1M = r.optional<double>("batchOutputPer1M");
    p.freeTierAvailable = r.required<bool>("freeTierAvailable");
    return p;
}

// The estimates and scores are whole numbers: 85 and 85.0 are read as 85, but 85.5 fails the
// document. Leaving a score out is allowed and keeps it distinct from a score of 0.
template <>
ZentoAIModelPerformance ObjectReader::decodeValue<ZentoAIModelPerformance>(const Json& value,
                                                                           const std::string& path) {
    ObjectReader r(value, path);
    ZentoAIModelPerformance p;
    p.speedTier = r.required<std::string>("speedTier");
    p.tokensPerSecEstimate = r.optional<std::int64_t>("tokensPerSecEstimate");
    p.ttftMsEstimate = r.optional<std::int64_t>("ttftMsEstimate");
    p.qualityScore = r.optional<std::int64_t>("qualityScore");
    p.codingScore = r.optional<std::int64_t>("codingScore");
    p.agenticScore = r.optional<std::int64_t>("agenticScore");
    p.visionScore = r.optional<std::int64_t>("visionScore");
    p.reasoningScore = r.optional<std::int64_t>("reasoningScore");
    return p;
}

// All members are optional, so even {} gives a value, and ramFit then works from its own default
// sizes. For quantizations, a missing member and an empty array stay different: no list, or a list
// with nothing in it.
template <>
ZentoAILocalModelSpecs ObjectReader::decodeValue<ZentoAILocalModelSpecs>(const Json& value,
                                                                         const std::string& path) {
    ObjectReader r(value, path);
    ZentoAILocalModelSpecs s;
    s.parameterSizeB = r.optional<double>("parameterSizeB");
    s.activeParametersB = r.optional<double>("activeParametersB");
    s.architecture = r.optional<std::string>("architecture");
    s.quantizationDefault = r.optional<std::string>("quantizationDefault");
    s.quantizations = r.optional<std::vector<std::string>>("quantizations");
    s.minRamGb = r.optional<double>("minRamGb");
    s.recommendedRamGb = r.optional<double>("recommendedRamGb");
    s.diskSizeGb = r.optional<double>("diskSizeGb");
    s.kvCacheMbPer4k = r.optional<std::int64_t>("kvCacheMbPer4k");
    s.appleSiliconOptimized = r.optional<bool>("appleSiliconOptimized");
    s.ollamaTag = r.optional<std::string>("ollamaTag");
    s.lmStudioId = r.optional<std::string>("lmStudioId");
    s.mlxRepo = r.optional<std::string>("mlxRepo");
    s.huggingFaceRepo = r.optional<std::string>("huggingFaceRepo");
    return s;
}

// Every member is required for every provider. One that has no key prefix, for example, still has
// to carry the member, as an empty string.
template <>
ZentoAIProviderSpec ObjectReader::decodeValue<ZentoAIProviderSpec>(const Json& value, const std::string& path) {
    ObjectReader r(value, path);
    ZentoAIProviderSpec p;
    p.id = r.required<std::string>("id");
    p.name = r.required<std::string>("name");
    p.shortName = r.required<std::string>("shortName");
    p.deployment = r.required<std::string>("deployment");
    p.apiFormat = r.required<std::string>("apiFormat");
    p.defaultBaseUrl = r.required<std::string>("defaultBaseUrl");
    p.chatPath = r.required<std::string>("chatPath");
    p.modelsPath = r.required<std::string>("modelsPath");
    p.authType = r.required<std::string>("authType");
    p.authHeader = r.required<std::string>("authHeader");
    p.requiresApiKey = r.required<bool>("requiresApiKey");
    p.apiKeyPrefix = r.required<std::string>("apiKeyPrefix");
    p.website = r.required<std::string>("website");
    p.apiKeyUrl = r.required<std::string>("apiKeyUrl");
    p.docsUrl = r.required<std::string>("docsUrl");
    p.status = r.required<std::string>("status");
    p.accentColor = r.required<std::string>("accentColor");
    p.sortOrder = r.required<std::int64_t>("sortOrder");
    p.description = r.required<ZentoAILocalizedText>("description");
    return p;
}

// Nested objects and lists are read by their own specialisations, which extend this path, so a
// fault deep inside reads like "models[0].pricing.currency". Leaving out an optional block such as
// pricing is fine, but a block that is present has to satisfy its own required members.
template <>
ZentoAIModelSpec ObjectReader::decodeValue<ZentoAIModelSpec>(const Json& value, const std::string& path) {
    ObjectReader r(value, path);
    ZentoAIModelSpec m;
    m.id = r.required<std::string>("id");
    m.providerId = r.required<std::string>("providerId");
    m.apiModelId = r.required<std::string>("apiModelId");
    m.aliases = r.required<std::vector<std::string>>("aliases");
    m.displayName = r.required<std::string>("displayName");
    m.family = r.required<std::string>("family");
    m.vendor = r.required<std::string>("vendor");
    m.tier = r.required<std::string>("tier");
    m.deployment = r.required<std::string>("deployment");
    m.status = r.required<std::string>("status");
    m.releaseDate = r.optional<std::string>("releaseDate");
    m.knowledgeCutoff = r.optional<std::string>("knowledgeCutoff");
    m.license = r.optional<std::string>("license");
    m.contextWindow = r.required<std::int64_t>("contextWindow");
    m.maxOutputTokens = r.required<std::int64_t>("maxOutputTokens");
    m.defaultMaxOutputTokens = r.required<std::int64_t>("defaultMaxOutputTokens");
    m.defaultTemperature = r.required<double>("defaultTemperature");
    m.supportsTemperature = r.required<bool>("supportsTemperature");
    m.usesMaxCompletionTokens = r.required<bool>("usesMaxCompletionTokens");
    m.modalities = r.required<ZentoAIModelModalities>("modalities");
    m.capabilities = r.required<ZentoAIModelCapabilities>("capabilities");
    m.reasoningEffortLevels = r.required<std::vector<std::string>>("reasoningEffortLevels");
    // No pricing at all stays distinct from a pricing block whose prices are zero or left out.
    m.pricing = r.optional<ZentoAIModelPricing>("pricing");
    m.performance = r.optional<ZentoAIModelPerformance>("performance");
    m.localSpecs = r.optional<ZentoAILocalModelSpecs>("localSpecs");
    m.recommendedFor = r.required<std::vector<std::string>>("recommendedFor");
    m.tags = r.required<std::vector<std::string>>("tags");
    m.sortOrder = r.required<std::int64_t>("sortOrder");
    m.summary = r.required<ZentoAILocalizedText>("summary");
    m.strengths = r.required<ZentoAILocalizedList>("strengths");
    m.limitations = r.required<ZentoAILocalizedList>("limitations");
    return m;
}

// Placed after the provider's own specialisation, which decodeList calls for each item.
template <>
std::vector<ZentoAIProviderSpec>
ObjectReader::decodeValue<std::vector<ZentoAIProviderSpec>>(const Json& value, const std::string& path) {
    return decodeList<ZentoAIProviderSpec>(value, path);
}

template <>
std::vector<ZentoAIModelSpec> ObjectReader::decodeValue<std::vector<ZentoAIModelSpec>>(const Json& value,
                                                                                       const std::string& path) {
    return decodeList<ZentoAIModelSpec>(value, path);
}

} // namespace

// The empty path marks the root. Only presence and type are checked here: values such as
// schemaVersion are returned as read, and repeated ids are kept, with the lookups taking the
// first.
ZentoAIModelCatalogDocument ZentoAIModelCatalogDocument::decodeJSON(const Json& value) {
    ObjectReader r(value, "");
    ZentoAIModelCatalogDocument d;
    d.schemaVersion = r.required<std::int64_t>("schemaVersion");
    d.catalogVersion = r.required<std::string>("catalogVersion");
    d.updatedAt = r.required<std::string>("updatedAt");
    d.ttlSeconds = r.required<std::int64_t>("ttlSeconds");
    d.source = r.required<std::string>("source");
    d.providers = r.required<std::vector<ZentoAIProviderSpec>>("providers");
    d.models = r.required<std::vector<ZentoAIModelSpec>>("models");
    return d;
}

// Only the parsing sits inside the try block. Its library exceptions, which empty input also
// causes, become malformedJSON with no path, while decodeJSON already throws this error type and
// passes through with its path intact.
ZentoAIModelCatalogDocument ZentoAIModelCatalogDocument::decode(std::string_view bytes) {
    Json value;
    try {
        value = Json::parse(bytes);
    } catch (const Json::exception& error) {
        throw ZentoAICatalogDecodingError(CatalogKind::malformedJSON, "", error.what());
    }
    return decodeJSON(value);
}

// --- Encoding ----------------------------------------------------------------------

namespace {

// An empty optional leaves its key out instead of writing null. The decoder reads both as absent,
// so the value survives a round trip.
template <typename T> void putOptional(Json& object, const char* key, const std::optional<T>& value) {
    if (value) {
        object[key] = *value;
    }
}

} // namespace

// The to_json functions sit in the types' own namespace, outside the unnamed one, because the JSON
// library finds them by argument type. That is also how nested values and lists of them are
// converted further down.
void to_json(Json& j, const ZentoAILocalizedText& v) { j = Json{{"tr", v.tr}, {"en", v.en}}; }
void to_json(Json& j, const ZentoAILocalizedList& v) { j = Json{{"tr", v.tr}, {"en", v.en}}; }
void to_json(Json& j, const ZentoAIModelModalities& v) { j = Json{{"input", v.input}, {"output", v.output}}; }

void to_json(Json& j, const ZentoAIModelCapabilities& v) {
    j = Json{{"toolCalling", v.toolCalling},       {"parallelToolCalling", v.parallelToolCalling},
             {"vision", v.vision},                 {"reasoning", v.reasoning},
             {"structuredOutputs", v.structuredOutputs}, {"jsonMode", v.jsonMode},
             {"streaming", v.streaming},           {"systemPrompt", v.systemPrompt},
             {"promptCaching", v.promptCaching},   {"webSearch", v.webSearch},
             {"computerUse", v.computerUse},       {"codeExecution", v.codeExecution},
             {"pdfInput", v.pdfInput},             {"audioInput", v.audioInput},
             {"audioOutput", v.audioOutput}};
}

// The two members that decoding requires are always written; the prices appear only when set.
void to_json(Json& j, const ZentoAIModelPricing& v) {
    j = Json{{"currency", v.currency}, {"freeTierAvailable", v.freeTierAvailable}};
    putOptional(j, "inputPer1M", v.inputPer1M);
    putOptional(j, "outputPer1M", v.outputPer1M);
    putOptional(j, "cachedInputPer1M", v.cachedInputPer1M);
    putOptional(j, "cacheWritePer1M", v.cacheWritePer1M);
    putOptional(j, "batchInputPer1M", v.batchInputPer1M);
    putOptional(j, "batchOutputPer1M", v.batchOutputPer1M);
}

void to_json(Json& j, const ZentoAIModelPerformance& v) {
    // The double braces hold one key and value pair, which the library turns into an object with a
    // single member that the calls below can extend.
    j = Json{{"speedTier", v.speedTier}};
    putOptional(j, "tokensPerSecEstimate", v.tokensPerSecEstimate);
    putOptional(j, "ttftMsEstimate", v.ttftMsEstimate);
    putOptional(j, "qualityScore", v.qualityScore);
    putOptional(j, "codingScore", v.codingScore);
    putOptional(j, "agenticScore", v.agenticScore);
    putOptional(j, "visionScore", v.visionScore);
    putOptional(j, "reasoningScore", v.reasoningScore);
}

void to_json(Json& j, const ZentoAILocalModelSpecs& v) {
    // With every field optional, the object has to be created explicitly. Otherwise specs with
    // nothing set would be written as null and read back as no specs at all, and ramFit would then
    // answer cloud for a local model.
    j = Json::object();
    putOptional(j, "parameterSizeB", v.parameterSizeB);
    putOptional(j, "activeParametersB", v.activeParametersB);
    putOptional(j, "architecture", v.architecture);
    putOptional(j, "quantizationDefault", v.quantizationDefault);
    putOptional(j, "quantizations", v.quantizations);
    putOptional(j, "minRamGb", v.minRamGb);
    putOptional(j, "recommendedRamGb", v.recommendedRamGb);
    putOptional(j, "diskSizeGb", v.diskSizeGb);
    putOptional(j, "kvCacheMbPer4k", v.kvCacheMbPer4k);
    putOptional(j, "appleSiliconOptimized", v.appleSiliconOptimized);
    putOptional(j, "ollamaTag", v.ollamaTag);
    putOptional(j, "lmStudioId", v.lmStudioId);
    putOptional(j, "mlxRepo", v.mlxRepo);
    putOptional(j, "huggingFaceRepo", v.huggingFaceRepo);
}

// Nothing is conditional here, since the decoder requires every one of these members, empty
// strings included.
void to_json(Json& j, const ZentoAIProviderSpec& v) {
    j = Json{{"id", v.id},
             {"name", v.name},
             {"shortName", v.shortName},
             {"deployment", v.deployment},
             {"apiFormat", v.apiFormat},
             {"defaultBaseUrl", v.defaultBaseUrl},
             {"chatPath", v.chatPath},
             {"modelsPath", v.modelsPath},
             {"authType", v.authType},
             {"authHeader", v.authHeader},
             {"requiresApiKey", v.requiresApiKey},
             {"apiKeyPrefix", v.apiKeyPrefix},
             {"website", v.website},
             {"apiKeyUrl", v.apiKeyUrl},
             {"docsUrl", v.docsUrl},
             {"status", v.status},
             {"accentColor", v.accentColor},
             {"sortOrder", v.sortOrder},
             {"description", v.description}};
}

// Writes the required members in one go and adds the optional ones after. The library's default
// object type sorts its keys, so this order doesn't affect the text that comes out.
void to_json(Json& j, const ZentoAIModelSpec& v) {
    j = Json{{"id", v.id},
             {"providerId", v.providerId},
             {"apiModelId", v.apiModelId},
             {"aliases", v.aliases},
             {"displayName", v.displayName},
             {"family", v.family},
             {"vendor", v.vendor},
             {"tier", v.tier},
             {"deployment", v.deployment},
             {"status", v.status},
             {"contextWindow", v.contextWindow},
             {"maxOutputTokens", v.maxOutputTokens},
             {"defaultMaxOutputTokens", v.defaultMaxOutputTokens},
             {"defaultTemperature", v.defaultTemperature},
             {"supportsTemperature", v.supportsTemperature},
             {"usesMaxCompletionTokens", v.usesMaxCompletionTokens},
             {"modalities", v.modalities},
             {"capabilities", v.capabilities},
             {"reasoningEffortLevels", v.reasoningEffortLevels},
             {"recommendedFor", v.recommendedFor},
             {"tags", v.tags},
             {"sortOrder", v.sortOrder},
             {"summary", v.summary},
             {"strengths", v.strengths},
             {"limitations", v.limitations}};
    putOptional(j, "releaseDate", v.releaseDate);
    putOptional(j, "knowledgeCutoff", v.knowledgeCutoff);
    putOptional(j, "license", v.license);
    // The nested block is written by its own to_json, which in turn leaves out whatever it has
    // unset.
    putOptional(j, "pricing", v.pricing);
    putOptional(j, "performance", v.performance);
    putOptional(j, "localSpecs", v.localSpecs);
}

// Providers and models are converted item by item through their own to_json, and both lists keep
// their order, on which the lookups depend.
void to_json(Json& j, const ZentoAIModelCatalogDocument& v) {
    j = Json{{"schemaVersion", v.schemaVersion}, {"catalogVersion", v.catalogVersion},
             {"updatedAt", v.updatedAt},         {"ttlSeconds", v.ttlSeconds},
             {"source", v.source},               {"providers", v.providers},
             {"models", v.models}};
}

// --- Hashing ------------------------------------------------------------------------

namespace {

// Folds a chain of values into one hash. add returns the hasher itself so calls can be chained,
// and hashOf picks the treatment by type: standard hashes for simple values, hashValue for the
// catalogue's structs, and a nested hasher for lists and optionals.
class Hasher {
public:
    template <typename T> Hasher& add(const T& value) {
        combine(hashOf(value));
        return *this;
    }
    std::size_t value() const { return seed_; }

private:
    // Mixes the running seed into each step, so the order of the add calls matters: the same two
    // texts under tr and en swapped normally give another hash. Overflow just wraps, as the
    // arithmetic is unsigned.
    void combine(std::size_t h) { seed_ ^= h + 0x9e3779b97f4a7c15ULL + (seed_ << 6) + (seed_ >> 2); }

    static std::size_t hashOf(const std::string& v) { return std::hash<std::string>{}(v); }
    static std::size_t hashOf(bool v) { return std::hash<bool>{}(v); }
    static std::size_t hashOf(std::int64_t v) { return std::hash<std::int64_t>{}(v); }
    // Equal doubles hash alike: +0 and -0 are equal, so both hash as 0.
    static std::size_t hashOf(double v) { return v == 0 ? 0 : std::hash<double>{}(v); }
    // Takes the catalogue's structs. hashValue is found through the argument's namespace when the
    // template is instantiated, which lets it reach overloads defined further down. Any type
    // without a better overload also lands here and fails to build unless it has a hashValue.
    template <typename T> static std::size_t hashOf(const T& v) { return hashValue(v); }
    template <typename T> static std::size_t hashOf(const std::vector<T>& list) {
        Hasher h;
        // The cast picks the int64 overload; a plain size_t would match the general template
        // better and look for a hashValue that doesn't exist. Hashing the length first also gives
        // an empty list a defined contribution.
        h.add(static_cast<std::int64_t>(list.size()));
        for (const auto& item : list) {
            h.add(item);
        }
        return h.value();
    }
    template <typename T> static std::size_t hashOf(const std::optional<T>& v) {
        // The leading flag keeps an empty optional apart from one holding a zero-like value:
        // nothing hashes as false, while 0 hashes as true followed by 0.
        return v ? Hasher().add(true).add(*v).value() : Hasher().add(false).value();
    }

    std::size_t seed_ = 0;
};

} // namespace

// The hashValue functions feed in their fields in a fixed order, so values with equal fields hash
// alike. The results rest on std::hash, which promises the same answer only within one run of the
// program, so they are for in-memory tables and not for storage.
std::size_t hashValue(const ZentoAILocalizedText& v) { return Hasher().add(v.tr).add(v.en).value(); }
std::size_t hashValue(const ZentoAILocalizedList& v) { return Hasher().add(v.tr).add(v.en).value(); }
std::size_t hashValue(const ZentoAIModelModalities& v) { return Hasher().add(v.input).add(v.output).value(); }

std::size_t hashValue(const ZentoAIModelCapabilities& v) {
    return Hasher()
        .add(v.toolCalling).add(v.parallelToolCalling).add(v.vision).add(v.reasoning).add(v.structuredOutputs)
        .add(v.jsonMode).add(v.streaming).add(v.systemPrompt).add(v.promptCaching).add(v.webSearch)
        .add(v.computerUse).add(v.codeExecution).add(v.pdfInput).add(v.audioInput).add(v.audioOutput)
        .value();
}

// Unset prices are hashed too, through the optional overload, so a missing price and a price of 0
// count as different here even though isFree treats them alike.
std::size_t hashValue(const ZentoAIModelPricing& v) {
    return Hasher()
        .add(v.currency).add(v.inputPer1M).add(v.outputPer1M).add(v.cachedInputPer1M).add(v.cacheWritePer1M)
        .add(v.batchInputPer1M).add(v.batchOutputPer1M).add(v.freeTierAvailable)
        .value();
}

std::size_t hashValue(const ZentoAIModelPerformance& v) {
    return Hasher()
        .add(v.speedTier).add(v.tokensPerSecEstimate).add(v.ttftMsEstimate).add(v.qualityScore)
        .add(v.codingScore).add(v.agenticScore).add(v.visionScore).add(v.reasoningScore)
        .value();
}

std::size_t hashValue(const ZentoAILocalModelSpecs& v) {
    return Hasher()
        .add(v.parameterSizeB).add(v.activeParametersB).add(v.architecture).add(v.quantizationDefault)
        .add(v.quantizations).add(v.minRamGb).add(v.recommendedRamGb).add(v.diskSizeGb).add(v.kvCacheMbPer4k)
        .add(v.appleSiliconOptimized).add(v.ollamaTag).add(v.lmStudioId).add(v.mlxRepo).add(v.huggingFaceRepo)
        .value();
}

std::size_t hashValue(const ZentoAIProviderSpec& v) {
    return Hasher()
        .add(v.id).add(v.name).add(v.shortName).add(v.deployment).add(v.apiFormat).add(v.defaultBaseUrl)
        .add(v.chatPath).add(v.modelsPath).add(v.authType).add(v.authHeader).add(v.requiresApiKey)
        .add(v.apiKeyPrefix).add(v.website).add(v.apiKeyUrl).add(v.docsUrl).add(v.status).add(v.accentColor)
        .add(v.sortOrder).add(v.description)
        .value();
}

// The optional blocks go through the optional overload and then their own hashValue, so a field
// added to one of them reaches this hash from there. Lists are hashed in order: the same tags in
// another order normally give a different result.
std::size_t hashValue(const ZentoAIModelSpec& v) {
    return Hasher()
        .add(v.id).add(v.providerId).add(v.apiModelId).add(v.aliases).add(v.displayName).add(v.family)
        .add(v.vendor).add(v.tier).add(v.deployment).add(v.status).add(v.releaseDate).add(v.knowledgeCutoff)
        .add(v.license).add(v.contextWindow).add(v.maxOutputTokens).add(v.defaultMaxOutputTokens)
        .add(v.defaultTemperature).add(v.supportsTemperature).add(v.usesMaxCompletionTokens).add(v.modalities)
        .add(v.capabilities).add(v.reasoningEffortLevels).add(v.pricing).add(v.performance).add(v.localSpecs)
        .add(v.recommendedFor).add(v.tags).add(v.sortOrder).add(v.summary).add(v.strengths).add(v.limitations)
        .value();
}

// --- Lookups and derived values ------------------------------------------------------

namespace {

// Letter case is ignored, so "Local" counts as well; any other text, an empty one included, is not
// local.
bool isLocalDeployment(const std::string& deployment) { return platform::lowercased(deployment) == "local"; }

// Whole strings compared with letter case ignored (both sides lower-cased).
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // When both sides are plain ASCII the comparison needs no lower-cased copies. If either side
    // has other characters, both take the slower route.
    if (platform::isASCII(a) && platform::isASCII(b)) {
        return platform::equalsIgnoringASCIICase(a, b);
    }
    return platform::lowercased(a) == platform::lowercased(b);
}

// Makes an empty filter text mean the same as no filter.
bool isGiven(const std::optional<std::string>& text) { return text && !text->empty(); }

} // namespace

// Falls back to the other language when the wanted one is empty, so the result is empty only if
// both are. A language other than tr is served in English. The reference points into this object
// and lasts only as long as it does.
const std::string& ZentoAILocalizedText::resolved(ZentoLanguage language) const {
    if (language == ZentoLanguage::tr) {
        return tr.empty() ? en : tr;
    }
    return en.empty() ? tr : en;
}

// The fallback is for the whole list, never entry by entry: a Turkish list with one item is
// returned as it is, even if the English one has five.
const std::vector<std::string>& ZentoAILocalizedList::resolved(ZentoLanguage language) const {
    if (language == ZentoLanguage::tr) {
        return tr.empty() ? en : tr;
    }
    return en.empty() ? tr : en;
}

// Looks only at the plain input and output prices, with a missing one taken as 0. No prices at all
// therefore counts as free, 0 in and 0.6 out does not, and neither the batch and cache prices nor
// freeTierAvailable has a say.
bool ZentoAIModelPricing::isFree() const {
    return inputPer1M.value_or(0) == 0 && outputPer1M.value_or(0) == 0;
}

bool ZentoAIProviderSpec::isLocal() const { return isLocalDeployment(deployment); }
bool ZentoAIModelSpec::isLocal() const { return isLocalDeployment(deployment); }

// Sorts a host's memory into bands using two thresholds, the recommended size and the minimum. For
// a local model whose specs give neither, these are 12 and 8, so 16 GB is comfortable, 10 is tight
// and 6 exceeds.
ZentoAIRamFit ZentoAIModelSpec::ramFit(double hostRamGB) const {
    // A local model that has no specs also answers cloud, as there is no size to compare.
    if (!isLocal() || !localSpecs) {
        return ZentoAIRamFit::cloud;
    }
    const double minimum = localSpecs->minRamGb.value_or(8);
    // Without a recommended size, half as much again as the minimum is used: a minimum of 16 gives
    // 24. Both thresholds are inclusive, so a host with exactly 24 is comfortable.
    const double good = localSpecs->recommendedRamGb.value_or(minimum * 1.5);
    if (hostRamGB >= good) {
        return ZentoAIRamFit::comfortable;
    }
    if (hostRamGB >= minimum) {
        return ZentoAIRamFit::tight;
    }
    return ZentoAIRamFit::exceeds;
}

// Ignores letter case but doesn't trim the id, unlike model below. The first match wins, and the
// caller gets a copy that stays valid when the document goes away.
std::optional<ZentoAIProviderSpec> ZentoAIModelCatalogDocument::provider(std::string_view id) const {
    for (const auto& entry : providers) {
        if (equalsIgnoringCase(entry.id, id)) {
            return entry;
        }
    }
    return std::nullopt;
}

// Finds a model by its id, its API model id or one of its aliases, ignoring letter case and blanks
// around the given text. The key is prepared once, ahead of the loop.
std::optional<ZentoAIModelSpec> ZentoAIModelCatalogDocument::model(std::string_view idOrAlias) const {
    const std::string key = platform::lowercased(platform::trimmed(idOrAlias));
    // Blank input stops here, as an empty key would otherwise match an entry that has an empty API
    // model id or alias.
    if (key.empty()) {
        return std::nullopt;
    }
    for (const auto& entry : models) {
        // All the names of one entry are tried before the next entry is looked at. If the first
        // model has the alias "fast" and the second has the id "fast", the first is returned, so
        // the order of the catalogue decides such ties.
        if (platform::lowercased(entry.id) == key || platform::lowercased(entry.apiModelId) == key) {
            return entry;
        }
        for (const auto& alias : entry.aliases) {
            if (platform::lowercased(alias) == key) {
                return entry;
            }
        }
    }
    return std::nullopt;
}

// An entry has to pass every filter that is given; with none given, the whole list is copied. The
// result keeps the catalogue's own order and isn't sorted by sortOrder.
std::vector<ZentoAIModelSpec> ZentoAIModelCatalogDocument::filteredModels(const std::optional<std::string>& providerId,
                                                                  const std::optional<std::string>& deployment,
                                                                  const std::optional<std::string>& recommendedFor,
                                                                  bool requiringToolCalling,
                                                                  bool requiringVision) const {
    std::vector<ZentoAIModelSpec> kept;
    for (const auto& entry : models) {
        // isGiven has to come first, since it also guards the dereference of an absent filter.
        if (isGiven(providerId) && !equalsIgnoringCase(entry.providerId, *providerId)) {
            continue;
        }
        if (isGiven(deployment) && !equalsIgnoringCase(entry.deployment, *deployment)) {
            continue;
        }
        // Unlike the two filters above, this one compares exactly, so "Coding" doesn't find an
        // entry listed under "coding".
        if (isGiven(recommendedFor) &&
            std::find(entry.recommendedFor.begin(), entry.recommendedFor.end(), *recommendedFor) ==
                entry.recommendedFor.end()) {
            continue;
        }
        // The flags only narrow the result: false means the capability doesn't matter, not that it
        // has to be absent.
        if ((requiringToolCalling && !entry.capabilities.toolCalling) ||
            (requiringVision && !entry.capabilities.vision)) {
            continue;
        }
        kept.push_back(entry);
    }
    return kept;
}

} // namespace zentokit
