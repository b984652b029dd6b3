#include "ZentoKit/Utilities/ZentoAppIdentity.hpp"

#include <nlohmann/json.hpp>

#include "Platform/Bundle.hpp"
#include "Platform/ProcessName.hpp"
#include "Platform/Unicode.hpp"

namespace zentokit {

namespace {

using A = ZentoAppIdentity;

constexpr std::array<std::string_view, zentoAppIdentityCount> kRawValues = {
    "zentopalun", "fendlo",      "morsik",     "plavern",    "quesdra",    "tivrane",    "zentofivor",
    "zentodurma", "zentolerno",  "zentogasvi", "zentotromel", "zentohubra", "zentonelvo", "zentokorsi",
    "zentoyemda", "zentobisra",  "zentolumeth", "zentovorda", "zentoselmo", "zentotolmar", "zentopemix",
    "zentocasno", "zentohelvo",  "zentoqoral", "zentotesvo", "zentogorvi", "zentoyulta",
    "zentoipsel", "zentovarnu",  "zentoebrol", "zentokanvi", "zentomolra", "zentohestu", "zentopilso",
    "zentonurva", "zentotulko",  "zentofenra", "zentolodri", "zentoambel", "zentocrito", "zentobelsu",
    "zentouvrak", "zentojarno",
    "zentosotri", "zentomerlo",  "zentothivo", "zentodravo", "zentoansik", "zentokolvu", "zentorevno",
    "zentowisko", "zentobaldu",  "zentopheso", "zentoidrul", "zentovaska", "zentolubro", "zentoketsa",
    "zentomevro", "zentosapri",  "zentoglevo", "zentobrisu", "zentodolva", "zentozirna", "zentoquarn",
    "zentohulve", "zentotadro",  "zentofrelu", "zentonomsa", "zentokevra", "zentopavri", "zentoceldo",
    "zentovisko", "zentoyorla",  "zentogurdo", "zentolenza", "zentoarvun",
};

struct Alias {
    std::string_view name;
    ZentoAppIdentity app;
};

// Compared in this order, before the raw values.
constexpr std::array<Alias, 5> kAliases = {{
    {"zentowiskel", A::zentoWisko},
    {"rannovel", A::morsik},
    {"morsikalt", A::morsik},
    {"fendl", A::fendlo},
    {"zentogasv", A::zentoGasvi},
}};

constexpr std::array<ZentoAppIdentity, zentoAppIdentityCount> makeAll() {
    std::array<ZentoAppIdentity, zentoAppIdentityCount> all{};
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<ZentoAppIdentity>(i);
    }
    return all;
}

constexpr auto kAll = makeAll();

// The last non-empty "."-separated piece; the whole text when there is none.
std::string_view lastPiece(std::string_view name) {
    std::string_view last;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t dot = name.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? name.size() : dot;
        if (end > start) {
            last = name.substr(start, end - start);
        }
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return last.empty() ? name : last;
}

std::optional<std::string> infoString(const platform::Bundle& bundle, const char* key) {
    auto value = bundle.infoValue(key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

} // namespace

const std::array<ZentoAppIdentity, zentoAppIdentityCount>& allZentoAppIdentities() { return kAll; }

std::string_view rawValue(ZentoAppIdentity app) { return kRawValues[position(app)]; }

std::optional<ZentoAppIdentity> zentoAppIdentityFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (kRawValues[i] == raw) {
            return static_cast<ZentoAppIdentity>(i);
        }
    }
    return std::nullopt;
}

std::optional<ZentoAppIdentity> resolveZentoAppIdentity(std::string_view name) {
    const std::string normalized = platform::lowercasedLettersMarksAndNumbers(lastPiece(name));
    for (const auto& alias : kAliases) {
        if (alias.name == normalized) {
            return alias.app;
        }
    }
    return zentoAppIdentityFromRawValue(normalized);
}

std::optional<ZentoAppIdentity> currentZentoAppIdentity(const platform::Bundle& bundle, std::string_view processName) {
    for (const char* key : {"CFBundleIdentifier", "CFBundleDisplayName", "CFBundleName"}) {
        if (auto name = infoString(bundle, key)) {
            if (auto app = resolveZentoAppIdentity(*name)) {
                return app;
            }
        }
    }
    return resolveZentoAppIdentity(processName);
}

std::optional<ZentoAppIdentity> currentZentoAppIdentity() {
    return currentZentoAppIdentity(platform::Bundle::main(), platform::currentProcessName());
}

void to_json(nlohmann::json& json, ZentoAppIdentity app) { json = std::string(rawValue(app)); }

void from_json(const nlohmann::json& json, ZentoAppIdentity& app) {
    const auto raw = json.get<std::string>();
    auto found = zentoAppIdentityFromRawValue(raw);
    if (!found) {
        throw nlohmann::json::type_error::create(302, "\"" + raw + "\" names no suite application", &json);
    }
    app = *found;
}

} // namespace zentokit
