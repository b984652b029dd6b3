#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zentokit {

// A language pack file: translations keyed by catalog key or English text, and
// templates whose numbered placeholders ("{0}", "{1}", ...) carry run-time values.
// Every key is optional when read; a value of the wrong type makes the file
// unreadable as a pack. Written with all six keys.
struct ZentoLocalizationPack {
    std::string code;
    std::string nativeName;
    std::string englishName;
    bool isRTL = false;
    std::map<std::string, std::string> strings;
    std::map<std::string, std::string> templates;

    bool operator==(const ZentoLocalizationPack&) const = default;

    // The pack a JSON value holds, or absent when a key has the wrong type.
    static std::optional<ZentoLocalizationPack> decoding(const nlohmann::json& json);
    // The entries of a flat object of strings, or absent for anything else.
    static std::optional<std::map<std::string, std::string>> decodingFlat(const nlohmann::json& json);
};

// Thrown when a JSON value (or the file holding it) is not a language pack;
// the message is in the current interface language.
class ZentoLocalizationPackError : public std::runtime_error {
public:
    explicit ZentoLocalizationPackError(const std::optional<std::filesystem::path>& file = std::nullopt);
    const std::optional<std::filesystem::path>& file() const { return file_; }

private:
    std::optional<std::filesystem::path> file_;
};

void to_json(nlohmann::json& json, const ZentoLocalizationPack& pack);
// Throws ZentoLocalizationPackError.
void from_json(const nlohmann::json& json, ZentoLocalizationPack& pack);

} // namespace zentokit
