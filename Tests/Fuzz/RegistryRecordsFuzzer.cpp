// The two registry files, `sites.json` and `settings.json`, which the user,
// other tools and older versions may have written.
#include "Fuzz/FuzzCheck.hpp"
#include "ZentoQuarnCore/Models/JSONFields.hpp"
#include "ZentoQuarnCore/Models/SiteRegistrySnapshot.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"

#include <nlohmann/json.hpp>

namespace {

// Reads a document the way the store loads it: absent when the store would
// call the file unreadable.
template <typename Document> std::optional<Document> load(std::string_view text) {
    try {
        return nlohmann::json::parse(text).get<Document>();
    } catch (const nlohmann::json::exception&) {
    } catch (const zentoquarn::JSONDecodingError&) {
    }
    return std::nullopt;
}

// Whatever loads is saved and loads back, and a second save writes the same file.
template <typename Document> void checkSavedLoadsBack(std::string_view text) {
    const std::optional<Document> document = load<Document>(text);
    if (!document) {
        return;
    }
    const std::string saved = zentoquarn::prettyPrintedJSON(nlohmann::json(*document));
    const std::optional<Document> reloaded = load<Document>(saved);
    zentofuzz::check(reloaded.has_value(), "a saved document loads again");
    zentofuzz::check(zentoquarn::prettyPrintedJSON(nlohmann::json(*reloaded)) == saved,
                     "a reloaded document saves the same");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zentofuzz::text(data, size);
    checkSavedLoadsBack<zentoquarn::SiteRegistrySnapshot>(text);
    checkSavedLoadsBack<zentoquarn::ZentoQuarnSettings>(text);
    return 0;
}
