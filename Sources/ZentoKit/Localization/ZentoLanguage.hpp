#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zentokit {

// Name of the in-process notification posted (on the default
// platform::NotificationCenter) whenever the interface language is set or set
// to follow the system; its object is the new ZentoLanguage.
inline constexpr std::string_view zentoLanguageDidChange = "com.kelvane.languageDidChange";

// One of the 37 interface languages, and the process-wide language setting.
//
// The languages are constants of the type (`ZentoLanguage::de`,
// `ZentoLanguage::ptBR`); `caseValue()` gives the underlying enumeration for a
// `switch`. The raw value (the language code) is the stored preference, the
// JSON value and the language pack's file name.
class ZentoLanguage {
public:
    enum class Case : std::uint8_t {
        ar, az, bg, ca, cs, da, de, el, en, es, fa, fi, fr, he, hi, hr, hu, id, it,
        ja, ko, ms, nb, nl, pl, ptBR, ptPT, ro, ru, sk, sv, th, tr, uk, vi, zhHans, zhHant
    };
    static constexpr std::size_t caseCount = 37;

    static const ZentoLanguage ar, az, bg, ca, cs, da, de, el, en, es, fa, fi, fr, he, hi, hr, hu, id, it,
        ja, ko, ms, nb, nl, pl, ptBR, ptPT, ro, ru, sk, sv, th, tr, uk, vi, zhHans, zhHant;

    // The user-defaults key of the stored choice, and the value that means
    // "follow the system language".
    static constexpr std::string_view defaultsKey = "com.kelvane.preferredLanguage";
    static constexpr std::string_view systemPreferenceCode = "system";

    // English, so that a default-constructed value (for example before JSON
    // decoding fills it) is a valid language.
    constexpr ZentoLanguage() = default;
    constexpr explicit ZentoLanguage(Case value) : value_(value) {}

    constexpr Case caseValue() const { return value_; }
    constexpr bool operator==(const ZentoLanguage&) const = default;

    // All 37 in declaration order, and sorted by English name (what menus list).
    static const std::array<ZentoLanguage, caseCount>& allCases();
    static const std::array<ZentoLanguage, caseCount>& sortedCases();

    // The language whose code equals `raw` exactly (case-sensitive).
    static std::optional<ZentoLanguage> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

    std::string_view englishName() const;
    std::string_view nativeName() const;
    // "Deutsch (German)"; just "English" where the two names agree.
    std::string displayName() const;
    bool isRTL() const;
    // The platform locale identifier for the language (its code).
    std::string_view localeIdentifier() const { return rawValue(); }
    // "EN", "DE"; "PT", "PT-PT", "ZH" and "ZH-TW" for the regional variants.
    std::string shortCode() const;
    // The language whose catalog is tried when this one has no text:
    // Brazilian for European Portuguese, Simplified for Traditional Chinese.
    std::optional<ZentoLanguage> fallbackParent() const;

    // Maps a platform language tag ("en-US", "pt_PT", "zh-Hant-TW", "iw") to a
    // language; absent when it names none of the 37.
    static std::optional<ZentoLanguage> match(std::string_view tag);
    // The first tag that `match` accepts; English when none does.
    static ZentoLanguage resolve(const std::vector<std::string>& tags);
    // `resolve` over the user's preferred languages (platform::preferredLanguageTags).
    static ZentoLanguage systemResolved();

    // The stored choice, trimmed; "system" when nothing usable is stored.
    static std::string storedPreferenceCode();
    static bool isFollowingSystem();

    // The language in force, computed afresh on every call: the stored choice
    // when it names a language, else the system language.
    static ZentoLanguage current();
    // Stores the language (unless a ZentoLanguagePersistenceGuard suppression
    // is active), preloads its catalog and posts zentoLanguageDidChange.
    static void setCurrent(ZentoLanguage language);
    // Stores "system" (always), preloads the system language's catalog and posts
    // zentoLanguageDidChange with it.
    static void setFollowSystem();
    // setFollowSystem(), then runs `body` with stores suppressed, so that a
    // picker may call setCurrent(systemResolved()) there without replacing the
    // stored "system". The suppression ends when `body` returns or throws.
    static void applyFollowSystem(const std::function<void()>& body);

private:
    Case value_ = Case::en;
};

inline constexpr ZentoLanguage ZentoLanguage::ar{Case::ar}, ZentoLanguage::az{Case::az},
    ZentoLanguage::bg{Case::bg}, ZentoLanguage::ca{Case::ca}, ZentoLanguage::cs{Case::cs},
    ZentoLanguage::da{Case::da}, ZentoLanguage::de{Case::de}, ZentoLanguage::el{Case::el},
    ZentoLanguage::en{Case::en}, ZentoLanguage::es{Case::es}, ZentoLanguage::fa{Case::fa},
    ZentoLanguage::fi{Case::fi}, ZentoLanguage::fr{Case::fr}, ZentoLanguage::he{Case::he},
    ZentoLanguage::hi{Case::hi}, ZentoLanguage::hr{Case::hr}, ZentoLanguage::hu{Case::hu},
    ZentoLanguage::id{Case::id}, ZentoLanguage::it{Case::it}, ZentoLanguage::ja{Case::ja},
    ZentoLanguage::ko{Case::ko}, ZentoLanguage::ms{Case::ms}, ZentoLanguage::nb{Case::nb},
    ZentoLanguage::nl{Case::nl}, ZentoLanguage::pl{Case::pl}, ZentoLanguage::ptBR{Case::ptBR},
    ZentoLanguage::ptPT{Case::ptPT}, ZentoLanguage::ro{Case::ro}, ZentoLanguage::ru{Case::ru},
    ZentoLanguage::sk{Case::sk}, ZentoLanguage::sv{Case::sv}, ZentoLanguage::th{Case::th},
    ZentoLanguage::tr{Case::tr}, ZentoLanguage::uk{Case::uk}, ZentoLanguage::vi{Case::vi},
    ZentoLanguage::zhHans{Case::zhHans}, ZentoLanguage::zhHant{Case::zhHant};

// Written as its code. Reading never fails: a value that is not a string, is
// empty, says "system" or names no language gives the system language; a tag
// such as "fr_CA" is matched ("fr").
void to_json(nlohmann::json& json, const ZentoLanguage& language);
void from_json(const nlohmann::json& json, ZentoLanguage& language);

std::ostream& operator<<(std::ostream& stream, const ZentoLanguage& language);

// What a language picker edits: follow the system, or one explicit language.
class ZentoLanguageSelection {
public:
    static ZentoLanguageSelection system() { return ZentoLanguageSelection(std::nullopt); }
    static ZentoLanguageSelection explicitLanguage(ZentoLanguage language) {
        return ZentoLanguageSelection(language);
    }

    // The selection the stored setting describes.
    static ZentoLanguageSelection current();

    bool isSystem() const { return !language_; }
    // The explicit language; absent for `system`.
    std::optional<ZentoLanguage> language() const { return language_; }
    // The explicit language, or the system language for `system`.
    ZentoLanguage resolvedLanguage() const;

    bool operator==(const ZentoLanguageSelection&) const = default;

private:
    explicit ZentoLanguageSelection(std::optional<ZentoLanguage> language) : language_(language) {}
    std::optional<ZentoLanguage> language_;
};

// Process-wide depth counter that stops setCurrent from storing its language
// while applyFollowSystem runs a picker's body.
class ZentoLanguagePersistenceGuard {
public:
    static ZentoLanguagePersistenceGuard& shared();

    int suppressDepth() const;

    // Raises the depth for its lifetime; the depth never drops below 0.
    class Suppression {
    public:
        explicit Suppression(ZentoLanguagePersistenceGuard& guard);
        ~Suppression();
        Suppression(const Suppression&) = delete;
        Suppression& operator=(const Suppression&) = delete;

    private:
        ZentoLanguagePersistenceGuard& guard_;
    };

private:
    mutable std::mutex mutex_;
    int suppressDepth_ = 0;
};

} // namespace zentokit

template <> struct std::hash<zentokit::ZentoLanguage> {
    std::size_t operator()(const zentokit::ZentoLanguage& language) const noexcept {
        return static_cast<std::size_t>(language.caseValue());
    }
};

template <> struct std::hash<zentokit::ZentoLanguageSelection> {
    std::size_t operator()(const zentokit::ZentoLanguageSelection& selection) const noexcept {
        auto language = selection.language();
        return language ? std::hash<zentokit::ZentoLanguage>{}(*language) + 1 : 0;
    }
};
