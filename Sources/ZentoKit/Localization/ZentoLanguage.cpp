/*
 * Turns language tags from the platform, the stored setting and JSON into one of a fixed set of
 * languages, and reads and changes the process-wide choice. Names and codes come from one table
 * indexed by the enumeration value. Matching compares whole codes first and then applies alias
 * rules to the lowercased tag. The setters store the choice, preload its catalog and only then
 * post the notification, so observers run after both steps. A mutex-guarded depth counter lets
 * applyFollowSystem keep "system" stored while its body calls setCurrent.
 */
#include "ZentoKit/Localization/ZentoLanguage.hpp"

#include "Platform/NotificationCenter.hpp"
#include "Platform/PreferredLanguages.hpp"
#include "Platform/TextOrdering.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "Platform/UserDefaults.hpp"
#include "ZentoKit/Localization/ZentoLocalizationStore.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>

namespace zentokit {

namespace {

// The views point at string literals, so the accessors below can hand them out without copying and
// they outlive any ZentoLanguage.
struct LanguageInfo {
    std::string_view code;
    std::string_view englishName;
    std::string_view nativeName;
};

// In the order of ZentoLanguage::Case.
constexpr std::array<LanguageInfo, ZentoLanguage::caseCount> kLanguages = {{
    {"ar", "Arabic", "العربية"},
    {"az", "Azerbaijani", "Azərbaycanca"},
    {"bg", "Bulgarian", "Български"},
    {"ca", "Catalan", "Català"},
    {"cs", "Czech", "Čeština"},
    {"da", "Danish", "Dansk"},
    {"de", "German", "Deutsch"},
    {"el", "Greek", "Ελληνικά"},
    {"en", "English", "English"},
    {"es", "Spanish", "Español"},
    {"fa", "Persian", "فارسی"},
    {"fi", "Finnish", "Suomi"},
    {"fr", "French", "Français"},
    {"he", "Hebrew", "עברית"},
    {"hi", "Hindi", "हिन्दी"},
    {"hr", "Croatian", "Hrvatski"},
    {"hu", "Hungarian", "Magyar"},
    {"id", "Indonesian", "Bahasa Indonesia"},
    {"it", "Italian", "Italiano"},
    {"ja", "Japanese", "日本語"},
    {"ko", "Korean", "한국어"},
    {"ms", "Malay", "Bahasa Melayu"},
    {"nb", "Norwegian Bokmål", "Norsk Bokmål"},
    {"nl", "Dutch", "Nederlands"},
    {"pl", "Polish", "Polski"},
    {"pt-BR", "Portuguese (Brazil)", "Português (Brasil)"},
    {"pt-PT", "Portuguese (Portugal)", "Português (Portugal)"},
    {"ro", "Romanian", "Română"},
    {"ru", "Russian", "Русский"},
    {"sk", "Slovak", "Slovenčina"},
    {"sv", "Swedish", "Svenska"},
    {"th", "Thai", "ไทย"},
    {"tr", "Turkish", "Türkçe"},
    {"uk", "Ukrainian", "Українська"},
    {"vi", "Vietnamese", "Tiếng Việt"},
    {"zh-Hans", "Chinese (Simplified)", "简体中文"},
    {"zh-Hant", "Chinese (Traditional)", "繁體中文"},
}};

// The index is not checked. It holds because Case counts up from 0 in the same order as the table:
// Case::ar is 0 and finds "ar". Adding a language means changing Case, caseCount, the constants
// and this table together; a row missing at the end would still compile and give empty names.
const LanguageInfo& infoOf(ZentoLanguage language) {
    return kLanguages[static_cast<std::size_t>(language.caseValue())];
}

// substr clamps the length, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The hyphen test keeps a longer primary subtag from matching: "zh-tw" begins with "zh", but "zhx"
// does not. The size test must come before the index.
bool isOrBeginsWith(std::string_view tag, std::string_view subtag) {
    return tag == subtag || (startsWith(tag, subtag) && tag.size() > subtag.size() && tag[subtag.size()] == '-');
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Second stage of match(): expects a lowercased tag with hyphens. Chinese and Portuguese need
// their own rules because their table codes contain a hyphen, so the primary-subtag loop at the
// end could never equal them.
std::optional<ZentoLanguage> matchLowercased(const std::string& tag) {
    if (isOrBeginsWith(tag, "zh")) {
        bool traditional =
            contains(tag, "hant") || contains(tag, "-tw") || contains(tag, "-hk") || contains(tag, "-mo");
        // A bare "zh" carries no marker of script or region and becomes Simplified.
        return traditional ? ZentoLanguage::zhHant : ZentoLanguage::zhHans;
    }
    if (isOrBeginsWith(tag, "pt")) {
        // Any other Portuguese tag, such as "pt" or "pt-ao", becomes Brazilian.
        return startsWith(tag, "pt-pt") ? ZentoLanguage::ptPT : ZentoLanguage::ptBR;
    }
    // The table only has "nb", so "no" and "nn-no" would find nothing in the loop below.
    for (std::string_view norwegian : {"no", "nb", "nn"}) {
        if (isOrBeginsWith(tag, norwegian)) {
            return ZentoLanguage::nb;
        }
    }
    // Older platforms still report the withdrawn codes for Hebrew and Indonesian.
    std::string_view primary = std::string_view(tag).substr(0, tag.find('-'));
    if (primary == "iw") {
        return ZentoLanguage::he;
    }
    if (primary == "in") {
        return ZentoLanguage::id;
    }
    // Only the part before the first hyphen is compared, so "fr-ca" finds "fr". A tag without a
    // hyphen is compared whole.
    for (ZentoLanguage language : ZentoLanguage::allCases()) {
        if (platform::lowercased(language.rawValue()) == primary) {
            return language;
        }
    }
    return std::nullopt;
}

// Only UserDefaultsError is absorbed; any other exception leaves the setter before it preloads or
// announces.
void storePreference(std::string_view value) {
    // The setting never fails: a store that cannot be written (an unreadable
    // or read-only defaults file) leaves the previous choice in force.
    try {
        platform::UserDefaults::standard().set(std::string(ZentoLanguage::defaultsKey), std::string(value));
    } catch (const platform::UserDefaultsError&) {
    }
}

// The language travels with the notification because it can differ from current(): while storing
// is suppressed, the setting still says "system".
void announce(ZentoLanguage language) {
    platform::NotificationCenter::defaultCenter().post(std::string(zentoLanguageDidChange), language);
}

} // namespace

// Built once, on first use; initialization of a local static is thread-safe, and the returned
// reference stays valid for the rest of the process.
const std::array<ZentoLanguage, ZentoLanguage::caseCount>& ZentoLanguage::allCases() {
    static const auto cases = [] {
        std::array<ZentoLanguage, caseCount> all{};
        for (std::size_t i = 0; i < caseCount; ++i) {
            all[i] = ZentoLanguage(static_cast<Case>(i));
        }
        return all;
    }();
    return cases;
}

// Sorts a copy, so allCases() keeps its order. The result is fixed at the first call, and a later
// change of locale does not reorder it.
const std::array<ZentoLanguage, ZentoLanguage::caseCount>& ZentoLanguage::sortedCases() {
    static const auto sorted = [] {
        auto all = allCases();
        std::stable_sort(all.begin(), all.end(), [](ZentoLanguage a, ZentoLanguage b) {
            return platform::localizedCaseInsensitiveLess(a.englishName(), b.englishName());
        });
        return all;
    }();
    return sorted;
}

std::optional<ZentoLanguage> ZentoLanguage::fromRawValue(std::string_view raw) {
    for (ZentoLanguage language : allCases()) {
        if (language.rawValue() == raw) {
            return language;
        }
    }
    return std::nullopt;
}

std::string_view ZentoLanguage::rawValue() const { return infoOf(*this).code; }

std::string_view ZentoLanguage::englishName() const { return infoOf(*this).englishName; }

std::string_view ZentoLanguage::nativeName() const { return infoOf(*this).nativeName; }

// Case is ignored in the comparison, so names differing only in capitals are not shown twice.
std::string ZentoLanguage::displayName() const {
    if (platform::lowercased(nativeName()) == platform::lowercased(englishName())) {
        return std::string(nativeName());
    }
    return std::string(nativeName()) + " (" + std::string(englishName()) + ")";
}

// Kept by hand and independent of the isRTL flag in pack files, so a new right-to-left language
// has to be added here too.
bool ZentoLanguage::isRTL() const { return *this == ar || *this == fa || *this == he; }

// Without their own cases, Brazilian Portuguese and the two Chinese variants would show as
// "PT-BR", "ZH-HANS" and "ZH-HANT".
std::string ZentoLanguage::shortCode() const {
    switch (value_) {
    case Case::ptBR:
        return "PT";
    case Case::ptPT:
        return "PT-PT";
    case Case::zhHans:
        return "ZH";
    case Case::zhHant:
        return "ZH-TW";
    default:
        return platform::uppercased(rawValue());
    }
}

// Neither parent has a parent of its own, so a fallback is at most one step and cannot loop.
std::optional<ZentoLanguage> ZentoLanguage::fallbackParent() const {
    if (*this == ptPT) {
        return ptBR;
    }
    if (*this == zhHant) {
        return zhHans;
    }
    return std::nullopt;
}

// "pt_PT" becomes "pt-pt" and equals a lowercased code in the first pass. "zh-Hant-TW" equals
// none, so it goes on to matchLowercased, where "hant" selects Traditional.
std::optional<ZentoLanguage> ZentoLanguage::match(std::string_view tag) {
    std::string normalized = platform::trimmed(tag);
    std::replace(normalized.begin(), normalized.end(), '_', '-');
    if (normalized.empty()) {
        return std::nullopt;
    }
    std::string lowered = platform::lowercased(normalized);
    for (ZentoLanguage language : allCases()) {
        if (platform::lowercased(language.rawValue()) == lowered) {
            return language;
        }
    }
    return matchLowercased(lowered);
}

// The order of the tags is the order of preference: "xx", "fr-CA", "de" gives French, since "xx"
// matches nothing. An empty list gives English.
ZentoLanguage ZentoLanguage::resolve(const std::vector<std::string>& tags) {
    for (const auto& tag : tags) {
        if (auto language = match(tag)) {
            return *language;
        }
    }
    return en;
}

ZentoLanguage ZentoLanguage::systemResolved() { return resolve(platform::preferredLanguageTags()); }

// The code keeps its stored capitals, so callers lowercase it before comparing it with "system".
std::string ZentoLanguage::storedPreferenceCode() {
    auto stored = platform::UserDefaults::standard().string(std::string(defaultsKey));
    std::string code = stored ? platform::trimmed(*stored) : std::string();
    return code.empty() ? std::string(systemPreferenceCode) : code;
}

// Compares with "system" only. A stored code that match() cannot place gives false here, although
// current() then falls back to the system language.
bool ZentoLanguage::isFollowingSystem() {
    return platform::lowercased(storedPreferenceCode()) == systemPreferenceCode;
}

ZentoLanguage ZentoLanguage::current() {
    std::string stored = storedPreferenceCode();
    if (platform::lowercased(stored) != systemPreferenceCode) {
        if (auto language = match(stored)) {
            return *language;
        }
    }
    return systemResolved();
}

// Suppression skips only the store; the preload and the notification still happen. The depth
// belongs to the process, not to the calling thread.
void ZentoLanguage::setCurrent(ZentoLanguage language) {
    if (ZentoLanguagePersistenceGuard::shared().suppressDepth() < 1) {
        storePreference(language.rawValue());
    }
    // Loading before announcing means that observers redrawing their text normally find the
    // catalog cached.
    ZentoLocalizationStore::shared().preloadIfNeeded(language);
    announce(language);
}

// Does not look at the suppression depth, so "system" is written even inside a suppression. The
// language comes from systemResolved() rather than current(), so it is right even when the store
// could not be written.
void ZentoLanguage::setFollowSystem() {
    storePreference(systemPreferenceCode);
    ZentoLanguage language = systemResolved();
    ZentoLocalizationStore::shared().preloadIfNeeded(language);
    announce(language);
}

// "system" has to be stored before the body runs, because the suppression only prevents later
// overwriting. Nested calls raise the depth to 2, and storing resumes when the outermost one ends.
void ZentoLanguage::applyFollowSystem(const std::function<void()>& body) {
    setFollowSystem();
    ZentoLanguagePersistenceGuard::Suppression suppression(ZentoLanguagePersistenceGuard::shared());
    // Calling an empty std::function would throw.
    if (body) {
        body();
    }
}

void to_json(nlohmann::json& json, const ZentoLanguage& language) { json = std::string(language.rawValue()); }

// The fallback depends on the user's preferred languages, so the same unrecognized value can
// decode differently on two machines.
void from_json(const nlohmann::json& json, ZentoLanguage& language) {
    std::string text = json.is_string() ? platform::trimmed(json.get<std::string>()) : std::string();
    if (text.empty() || platform::lowercased(text) == ZentoLanguage::systemPreferenceCode) {
        language = ZentoLanguage::systemResolved();
    } else if (auto exact = ZentoLanguage::fromRawValue(text)) {
        language = *exact;
    } else if (auto matched = ZentoLanguage::match(text)) {
        language = *matched;
    } else {
        language = ZentoLanguage::systemResolved();
    }
}

std::ostream& operator<<(std::ostream& stream, const ZentoLanguage& language) {
    return stream << language.rawValue();
}

// Going through current() normalizes the stored text, so a stored "pt_PT" gives an explicit ptPT.
ZentoLanguageSelection ZentoLanguageSelection::current() {
    return ZentoLanguage::isFollowingSystem() ? system() : explicitLanguage(ZentoLanguage::current());
}

// The system language is looked up on each call and not remembered in the selection.
ZentoLanguage ZentoLanguageSelection::resolvedLanguage() const {
    return language_ ? *language_ : ZentoLanguage::systemResolved();
}

ZentoLanguagePersistenceGuard& ZentoLanguagePersistenceGuard::shared() {
    static ZentoLanguagePersistenceGuard guard;
    return guard;
}

int ZentoLanguagePersistenceGuard::suppressDepth() const {
    std::lock_guard lock(mutex_);
    return suppressDepth_;
}

// The lock covers only the increment, not the lifetime of the suppression; otherwise setCurrent
// called from the body would block when it reads the depth.
ZentoLanguagePersistenceGuard::Suppression::Suppression(ZentoLanguagePersistenceGuard& guard) : guard_(guard) {
    std::lock_guard lock(guard_.mutex_);
    ++guard_.suppressDepth_;
}

ZentoLanguagePersistenceGuard::Suppression::~Suppression() {
    std::lock_guard lock(guard_.mutex_);
    guard_.suppressDepth_ = std::max(0, guard_.suppressDepth_ - 1);
}

} // namespace zentokit
