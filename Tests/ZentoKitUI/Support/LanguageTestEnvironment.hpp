#pragma once

#include <map>
#include <optional>
#include <string>

#include "Platform/UserDefaults.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"

namespace zentotest {

// A private home for the language setting and the logs: temporary defaults,
// data and state folders, and a fixed list of system languages, so no test
// depends on the machine's locale or on the user's stored choice.
class LanguageTestEnvironment {
public:
    explicit LanguageTestEnvironment(const std::string& systemLanguages) { setSystemLanguages(systemLanguages); }

    // Replaces the system's preferred languages ("de", "xx:yy", "").
    void setSystemLanguages(const std::string& languages) {
        environment_.reset();
        environment_.emplace(std::map<std::string, std::optional<std::string>>{
            {"HOME", home_.path().string()},
            {"XDG_CONFIG_HOME", (home_ / "config").string()},
            {"XDG_DATA_HOME", (home_ / "data").string()},
            {"XDG_STATE_HOME", (home_ / "state").string()},
            {"XDG_CACHE_HOME", (home_ / "cache").string()},
            {"LANGUAGE", languages},
            {"LC_ALL", std::nullopt},
            {"LC_MESSAGES", std::nullopt},
            {"LANG", std::nullopt}});
    }

    // The stored language preference as the defaults file holds it; empty when none.
    static std::string storedPreference() {
        return platform::UserDefaults::standard()
            .string(std::string(zentokit::ZentoLanguage::defaultsKey))
            .value_or(std::string());
    }

    const std::filesystem::path& home() const { return home_.path(); }

private:
    TempDir home_;
    std::optional<ScopedEnvironment> environment_;
};

} // namespace zentotest
