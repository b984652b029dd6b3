/*
 * Converts language packs between JSON and their struct. Decoding checks each known key by type
 * and gives up at the first wrong one, while a missing or null key leaves the default. The flat
 * decoder serves both the dictionaries inside a pack and whole files that are plain string maps.
 * Reading through nlohmann's conversion turns an absent result into an exception.
 */
#include "ZentoKit/Localization/ZentoLocalizationPack.hpp"

#include "ZentoKit/Localization/ZentoText.hpp"

#include <nlohmann/json.hpp>

namespace zentokit {

namespace {

std::string notAPackMessage(const std::optional<std::filesystem::path>& file) {
    if (!file) {
        return zentoText("The data is not a language pack.", "Veri bir dil paketi değil.");
    }
    return zentoText("The file " + file->string() + " is not a language pack.",
                     file->string() + " dosyası bir dil paketi değil.");
}

// False means a wrong type only. A missing or null key returns true and leaves `out` as it was.
bool readString(const nlohmann::json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return true;
    }
    if (!it->is_string()) {
        return false;
    }
    out = it->get<std::string>();
    return true;
}

// `out` is replaced only once the whole dictionary has decoded.
bool readDictionary(const nlohmann::json& object, const char* key, std::map<std::string, std::string>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return true;
    }
    auto entries = ZentoLocalizationPack::decodingFlat(*it);
    if (!entries) {
        return false;
    }
    out = std::move(*entries);
    return true;
}

} // namespace

ZentoLocalizationPackError::ZentoLocalizationPackError(const std::optional<std::filesystem::path>& file)
    : std::runtime_error(notAPackMessage(file)), file_(file) {}

// Unknown keys are ignored, so an object with none of the known keys decodes to an empty pack
// rather than to nothing. Callers that must tell the two apart check for entries.
std::optional<ZentoLocalizationPack> ZentoLocalizationPack::decoding(const nlohmann::json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    ZentoLocalizationPack pack;
    if (!readString(json, "code", pack.code) || !readString(json, "nativeName", pack.nativeName) ||
        !readString(json, "englishName", pack.englishName) || !readDictionary(json, "strings", pack.strings) ||
        !readDictionary(json, "templates", pack.templates)) {
        return std::nullopt;
    }
    if (auto it = json.find("isRTL"); it != json.end() && !it->is_null()) {
        if (!it->is_boolean()) {
            return std::nullopt;
        }
        pack.isRTL = it->get<bool>();
    }
    return pack;
}

// One value that is not a string rejects the whole object. An empty object gives an empty map, not
// an absent one.
std::optional<std::map<std::string, std::string>> ZentoLocalizationPack::decodingFlat(const nlohmann::json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    std::map<std::string, std::string> entries;
    for (const auto& [key, value] : json.items()) {
        if (!value.is_string()) {
            return std::nullopt;
        }
        entries.emplace(key, value.get<std::string>());
    }
    return entries;
}

void to_json(nlohmann::json& json, const ZentoLocalizationPack& pack) {
    json = nlohmann::json{{"code", pack.code},       {"nativeName", pack.nativeName},
                          {"englishName", pack.englishName}, {"isRTL", pack.isRTL},
                          {"strings", pack.strings}, {"templates", pack.templates}};
}

// The target is assigned only after decoding succeeds, so it is unchanged when this throws.
void from_json(const nlohmann::json& json, ZentoLocalizationPack& pack) {
    auto decoded = ZentoLocalizationPack::decoding(json);
    if (!decoded) {
        throw ZentoLocalizationPackError();
    }
    pack = std::move(*decoded);
}

} // namespace zentokit
