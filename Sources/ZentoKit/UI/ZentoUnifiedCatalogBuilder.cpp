/*
 * Builds the model list in three passes that share the set `seen`: managed presets, then reported
 * local models without a catalog match, then catalog entries. The pass order decides who wins,
 * because a key that already has a row blocks later ones. Reported models that do match the
 * catalog get no row in the second pass; lookup maps let the third pass mark the catalog row as
 * installed instead. Finally the rows are sorted by priority and, within one priority, by name.
 */
#include "ZentoKit/UI/ZentoUnifiedCatalogBuilder.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <QCollator>
#include <QLocale>
#include <QString>

#include "Platform/PhysicalMemory.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentokit {

namespace {

// A model offered even when the catalog does not list it. The window, vision and reasoning values
// are fallbacks for that case, while titles, summaries and tags come from here regardless. The
// views point at string literals, so they stay valid.
struct ManagedPreset {
    std::string_view id;
    std::string_view titleEN;
    std::string_view titleTR;
    bool isAutoRouter;
    std::int64_t contextWindow;
    bool vision;
    bool reasoning;
    std::vector<std::string> tags;
    std::string_view summaryEN;
    std::string_view summaryTR;
};

// The array order is the display order, since a preset's index becomes its sort priority.
const std::array<ManagedPreset, 3>& managedPresets() {
    static const std::array<ManagedPreset, 3> presets = {{
        {"kelvane-auto", "Kelvane Auto (Smart Cost Router)", "Kelvane Auto (Akıllı Maliyet Yönlendirici)", true,
         200000, true, true, {"kelvane", "auto", "router", "smart", "credits", "recommended"},
         "Automatically routes each prompt to the best price/quality model on your shared Kelvane Credits.",
         "Her istemi görev zorluğuna göre en verimli fiyat/kalite modeline otomatik yönlendirir."},
        {"kelvane-agent-pro", "Kelvane Agent Pro", "Kelvane Agent Pro", false, 200000, true, true,
         {"kelvane", "agent", "pro", "coding", "vision", "tools"},
         "High-capability managed model for complex reasoning, coding, and multi-step agent tasks.",
         "Karmaşık akıl yürütme, kodlama ve çok adımlı ajan görevleri için üst seviye yönetilen model."},
        {"kelvane-doc-fast", "Kelvane Doc Fast", "Kelvane Doc Fast", false, 128000, true, false,
         {"kelvane", "fast", "doc", "summary", "cheap"},
         "Ultra-fast, low-cost managed model tuned for summaries, translations, email drafts, and documents.",
         "Özetleme, çeviri, e-posta taslakları ve belge iş akışları için çok hızlı ve ekonomik yönetilen model."},
    }};
    return presets;
}

// Lower priorities come first. These bases are added to a position or a catalog sort order, so the
// groups are not strictly separate: an installed entry with sort order 95 gets 20 + 95 = 115 and
// lands after a cloud entry with sort order 0, at 100.
constexpr std::int64_t kInstalledBasePriority = 10;
constexpr std::int64_t kInstalledCatalogPriority = 20;
constexpr std::int64_t kCloudCatalogPriority = 100;
constexpr std::int64_t kLocalCatalogPriority = 200;
constexpr double kBytesPerGigabyte = 1073741824.0;

// Lower-cases both parts so that spelling differences do not create second rows: "Ollama" and
// "Llama3:8B" give "ollama:llama3:8b".
std::string providerModelKey(std::string_view providerId, std::string_view modelId) {
    return platform::lowercased(providerId) + ":" + platform::lowercased(modelId);
}

bool isKelvane(std::string_view providerId) { return platform::lowercased(providerId) == "kelvane"; }

// A catalog's sort order may sit anywhere in the 64-bit range; the sum stops
// at the range's ends instead of wrapping.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    // The built-in returns true on overflow. That can happen only when both operands have the same
    // sign, so the sign of `b` alone tells which end was passed: 20 plus the largest value stops
    // at the largest value.
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

// Catalog data, when there is a `spec`, overrides the preset's window and capabilities. Without
// one the row has no pricing and tools count as supported.
ZentoUnifiedModelRowItem presetRow(const ManagedPreset& preset, std::int64_t order,
                                   const std::optional<ZentoAIModelSpec>& spec, ZentoLanguage language) {
    ZentoUnifiedModelRowItem row;
    row.id = "kelvane/" + std::string(preset.id);
    row.apiModelId = std::string(preset.id);
    row.displayName = zentoText(preset.titleEN, preset.titleTR, language);
    row.providerId = "kelvane";
    row.vendor = "Kelvane";
    row.isKelvaneManaged = true;
    row.isManagedAutoRouter = preset.isAutoRouter;
    row.contextWindow = spec ? spec->contextWindow : preset.contextWindow;
    if (spec && !preset.isAutoRouter) {
        row.pricing = spec->pricing; // the router's cost depends on the routed model: never a price
    }
    row.ramFit = ZentoAIRamFit::cloud;
    row.supportsVision = spec ? spec->capabilities.vision : preset.vision;
    row.supportsReasoning = spec ? spec->capabilities.reasoning : preset.reasoning;
    row.supportsTools = spec ? spec->capabilities.toolCalling : true;
    row.summaryText = zentoText(preset.summaryEN, preset.summaryTR, language);
    row.tags = preset.tags;
    // Presets get 0, 1 and 2, ahead of the other bases; only a negative catalog sort order can
    // bring another row level with them or before them.
    row.sortPriority = order;
    return row;
}

// Makes a row from what the runtime reports alone, so the context window stays 0 and pricing and
// RAM needs stay empty. The fit is set to comfortable without measuring against host memory.
ZentoUnifiedModelRowItem installedRow(const ZentoAIDiscoveredLocalModel& model, std::int64_t position,
                                      ZentoLanguage language) {
    const bool isOllama = model.providerId == "ollama";
    ZentoUnifiedModelRowItem row;
    row.id = model.id;
    row.apiModelId = model.apiModelId;
    row.displayName = model.displayName;
    row.providerId = model.providerId;
    row.vendor = isOllama ? "Ollama" : "LM Studio";
    row.isLocal = true;
    row.isInstalledLocally = true;
    row.localSizeBytes = model.sizeBytes;
    row.ramFit = ZentoAIRamFit::comfortable;
    row.supportsTools = true;
    row.summaryText = zentoText(
        zentoSystemWording({"Installed locally on this Mac (" + model.providerId + "). 100% offline.",
                            "Bu Mac'te yerel olarak kurulu (" + model.providerId + "). %100 çevrimdışı."},
                           {"Installed locally on this computer (" + model.providerId + "). 100% offline.",
                            "Bu bilgisayarda yerel olarak kurulu (" + model.providerId + "). %100 çevrimdışı."}),
        language);
    row.tags = {"local", "installed", model.providerId};
    row.sortPriority = saturatingAdd(kInstalledBasePriority, position);
    if (isOllama) {
        row.ollamaTag = model.apiModelId;
    }
    return row;
}

} // namespace

std::vector<ZentoUnifiedModelRowItem> ZentoUnifiedCatalogBuilder::buildRows(
    const ZentoAIModelCatalogDocument& document, const std::vector<ZentoAIDiscoveredLocalModel>& discoveredLocal,
    ZentoLanguage language) {
    return buildRows(document, discoveredLocal, language, platform::physicalMemoryBytes());
}

// Pointers to the reported models are kept only in maps local to this call, so `discoveredLocal`
// must merely stay unchanged until it returns.
std::vector<ZentoUnifiedModelRowItem> ZentoUnifiedCatalogBuilder::buildRows(
    const ZentoAIModelCatalogDocument& document, const std::vector<ZentoAIDiscoveredLocalModel>& discoveredLocal,
    ZentoLanguage language, std::uint64_t hostMemoryBytes) {
    std::vector<ZentoUnifiedModelRowItem> rows;
    rows.reserve(managedPresets().size() + discoveredLocal.size() + document.models.size());
    // Every key that already has a row, whatever its kind.
    std::unordered_set<std::string> seen;

    std::int64_t order = 0;
    for (const ManagedPreset& preset : managedPresets()) {
        rows.push_back(presetRow(preset, order++, document.model(preset.id), language));
        // Both spellings are recorded, such as "kelvane-auto" and "kelvane/kelvane-auto", so a
        // catalog entry using either as its API model id is recognised below. Neither has the
        // "provider:model" form, which is why the catalog pass needs its own check for presets.
        seen.insert(platform::lowercased(preset.id));
        seen.insert(platform::lowercased(rows.back().id));
    }

    // Later reports replace earlier ones under the same key.
    std::unordered_map<std::string, const ZentoAIDiscoveredLocalModel*> byCatalogId;
    std::unordered_map<std::string, const ZentoAIDiscoveredLocalModel*> byKey;
    for (const ZentoAIDiscoveredLocalModel& model : discoveredLocal) {
        if (model.catalogMatch) {
            byCatalogId[platform::lowercased(model.catalogMatch->id)] = &model;
        }
        // Each model is filed under its provider and model, and under the bare model id. The bare
        // form serves the lookup by Ollama tag, which carries no provider.
        byKey[providerModelKey(model.providerId, model.apiModelId)] = &model;
        byKey[platform::lowercased(model.apiModelId)] = &model;
    }

    std::int64_t position = 0;
    for (const ZentoAIDiscoveredLocalModel& model : discoveredLocal) {
        // Counted before the skips, so it is the index in the reported list: an unmatched model
        // after one matched model gets 1 and priority 10 + 1 = 11.
        const std::int64_t at = position++;
        if (model.catalogMatch) {
            continue; // its catalog entry's row stands for it
        }
        // Drops repeated reports, the first one keeping its row. The key also stops a catalog
        // entry for the same provider and model from adding a second row.
        if (!seen.insert(providerModelKey(model.providerId, model.apiModelId)).second) {
            continue;
        }
        rows.push_back(installedRow(model, at, language));
    }

    // Divided as floating point, so a part of a gigabyte is kept: 17179869184 bytes give 16.0, and
    // half as much again gives 24.0.
    const double hostRamGB = static_cast<double>(hostMemoryBytes) / kBytesPerGigabyte;

    for (const ZentoAIModelSpec& model : document.models) {
        if (isKelvane(model.providerId) &&
            seen.count(platform::lowercased(model.apiModelId)) != 0) {
            continue; // a managed preset already stands for it
        }
        const std::string key = providerModelKey(model.providerId, model.apiModelId);
        // Among catalog entries with the same provider and model, the first in the document wins.
        if (!seen.insert(key).second) {
            continue;
        }
        // Tries the most specific evidence first: a report matched to this catalog id, then the
        // same provider and model, then a report whose model id equals the entry's Ollama tag. If
        // none is found, the entry counts as not installed.
        const ZentoAIDiscoveredLocalModel* installed = nullptr;
        if (auto found = byCatalogId.find(platform::lowercased(model.id)); found != byCatalogId.end()) {
            installed = found->second;
        } else if (auto keyed = byKey.find(key); keyed != byKey.end()) {
            installed = keyed->second;
        } else if (model.localSpecs && model.localSpecs->ollamaTag) {
            if (auto tagged = byKey.find(platform::lowercased(*model.localSpecs->ollamaTag)); tagged != byKey.end()) {
                installed = tagged->second;
            }
        }
        const bool deploysLocally = platform::lowercased(model.deployment) == "local";
        // Being installed outranks the deployment kind. With sort order 3, an entry gets 23 when
        // installed, 203 when local but not installed, and 103 otherwise.
        const std::int64_t base = installed != nullptr ? kInstalledCatalogPriority
                                  : deploysLocally     ? kLocalCatalogPriority
                                                       : kCloudCatalogPriority;

        ZentoUnifiedModelRowItem row;
        row.id = model.id;
        row.apiModelId = model.apiModelId;
        row.displayName = model.displayName;
        row.providerId = model.providerId;
        row.vendor = model.vendor;
        row.isKelvaneManaged = isKelvane(model.providerId);
        // Follows the catalog's deployment alone; whether a copy is installed is recorded
        // separately on the next line, and the filters test the two independently.
        row.isLocal = deploysLocally;
        row.isInstalledLocally = installed != nullptr;
        row.contextWindow = model.contextWindow;
        row.pricing = model.pricing;
        if (model.localSpecs) {
            row.minRamGb = model.localSpecs->minRamGb;
            row.recommendedRamGb = model.localSpecs->recommendedRamGb;
            row.ollamaTag = model.localSpecs->ollamaTag;
        }
        if (installed != nullptr) {
            row.localSizeBytes = installed->sizeBytes;
        }
        row.ramFit = model.ramFit(hostRamGB);
        row.supportsVision = model.capabilities.vision;
        row.supportsReasoning = model.capabilities.reasoning;
        row.supportsTools = model.capabilities.toolCalling;
        row.summaryText = model.summary.resolved(language);
        row.tags = model.tags;
        // The family joins the row's own copy of the tags, which lets a search find the model by
        // it.
        row.tags.push_back(model.family);
        row.sortPriority = saturatingAdd(base, model.sortOrder);
        rows.push_back(std::move(row));
    }

    // Names compare as the user's system locale orders words (not the card's
    // language), ignoring case; a key per row keeps the sort cheap. The C
    // locale names no language: it takes the language-neutral order (English
    // has no rules of its own), not the code points Qt gives it.
    const QLocale system = QLocale::system();
    QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::English) : system);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Pairs each key with its row's index, so the sort moves small entries while `rows` stays in
    // place for the comparison to read.
    std::vector<std::pair<QCollatorSortKey, std::size_t>> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        keys.emplace_back(collator.sortKey(QString::fromStdString(rows[i].displayName)), i);
    }
    // Rows equal in both priority and name keep the order they were built in: presets, then local
    // models, then catalog entries.
    std::stable_sort(keys.begin(), keys.end(), [&rows](const auto& a, const auto& b) {
        const std::int64_t pa = rows[a.second].sortPriority;
        const std::int64_t pb = rows[b.second].sortPriority;
        if (pa != pb) {
            return pa < pb;
        }
        return a.first.compare(b.first) < 0;
    });
    std::vector<ZentoUnifiedModelRowItem> sorted;
    sorted.reserve(rows.size());
    for (const auto& entry : keys) {
        // Moving is possible only after the sort, which still reads `rows`. Each index occurs
        // once, so no row is moved from twice.
        sorted.push_back(std::move(rows[entry.second]));
    }
    return sorted;
}

} // namespace zentokit
