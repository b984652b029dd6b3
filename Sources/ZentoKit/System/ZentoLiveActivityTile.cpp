/*
 * Builds tiles and converts them to and from JSON, with the application and tone stored as text.
 * `make` fills in a missing symbol and limits the progress; decoding does neither and takes both
 * as stored. One table serves both directions of the tone conversion, so the two cannot drift
 * apart.
 */
#include "ZentoKit/System/ZentoLiveActivityTile.hpp"

#include "ZentoKit/System/LiveRecordFields.hpp"

#include <array>

namespace zentokit {

using suite::FieldReader;
using suite::FieldWriter;
using suite::TimePoint;

namespace {

// These strings are the stored form: renaming one makes records written with the old name fail to
// decode. A new tone needs a row here and a larger array size.
constexpr std::array<std::pair<ZentoLiveActivityTile::Tone, std::string_view>, 5> kTones{{
    {ZentoLiveActivityTile::Tone::neutral, "neutral"},
    {ZentoLiveActivityTile::Tone::active, "active"},
    {ZentoLiveActivityTile::Tone::success, "success"},
    {ZentoLiveActivityTile::Tone::warning, "warning"},
    {ZentoLiveActivityTile::Tone::danger, "danger"},
}};

} // namespace

std::string_view rawValue(ZentoLiveActivityTile::Tone tone) {
    for (const auto& [candidate, raw] : kTones) {
        if (candidate == tone) return raw;
    }
    // Reached only for a value with no row in the table. Reading is stricter, since an unknown
    // name gives no tone at all.
    return "neutral";
}

std::optional<ZentoLiveActivityTile::Tone> zentoLiveActivityTileToneFromRawValue(std::string_view raw) {
    for (const auto& [tone, candidate] : kTones) {
        if (candidate == raw) return tone;
    }
    return std::nullopt;
}

ZentoLiveActivityTile ZentoLiveActivityTile::make(Fields f) {
    ZentoLiveActivityTile tile;
    tile.app = f.app;
    tile.timestamp = f.timestamp;
    tile.senderPID = f.senderPID;
    tile.titleEN = std::move(f.titleEN);
    tile.titleTR = std::move(f.titleTR);
    tile.primaryMetric = std::move(f.primaryMetric);
    tile.secondaryMetric = std::move(f.secondaryMetric);
    // An absent progress stays absent rather than becoming 0; a present 1.4 becomes 1.
    if (f.progress) tile.progress = suite::clampUnit(*f.progress, 0, 1);
    // The `zentokit::` qualifier is needed because the member `symbolName` hides the function of
    // that name here. A given name is used even if it is an empty string.
    tile.symbolName = f.symbolName ? std::move(*f.symbolName) : std::string(zentokit::symbolName(f.app));
    tile.tone = f.tone;
    tile.priority = f.priority;
    return tile;
}

// Derived from the application alone, so two tiles of one application share an id whatever their
// content or sender.
std::string ZentoLiveActivityTile::id() const { return std::string(rawValue(app)); }

bool ZentoLiveActivityTile::isFresh(TimePoint now, double maxAgeSeconds) const {
    return suite::isFreshRecord(timestamp, senderPID, now, maxAgeSeconds);
}

void to_json(nlohmann::json& json, const ZentoLiveActivityTile& t) {
    json = FieldWriter()
               .put("app", std::string(rawValue(t.app)))
               .put("timestamp", t.timestamp)
               .put("senderPID", t.senderPID)
               .put("titleEN", t.titleEN)
               .put("titleTR", t.titleTR)
               .put("primaryMetric", t.primaryMetric)
               .put("secondaryMetric", t.secondaryMetric)
               .put("progress", t.progress)
               .put("symbolName", t.symbolName)
               .put("tone", std::string(rawValue(t.tone)))
               .put("priority", t.priority)
               .take();
}

void from_json(const nlohmann::json& json, ZentoLiveActivityTile& t) {
    const FieldReader r(json);
    const auto appName = r.required<std::string>("app");
    const auto app = zentoSuiteAppFromRawValue(appName);
    // An unknown application is an error, not a default, and it is raised before `t` has been
    // changed.
    if (!app) throw nlohmann::json::other_error::create(501, "unknown suite application: " + appName, &json);
    t.app = *app;
    t.timestamp = r.required<TimePoint>("timestamp");
    t.senderPID = r.required<std::int32_t>("senderPID");
    t.titleEN = r.required<std::string>("titleEN");
    t.titleTR = r.required<std::string>("titleTR");
    t.primaryMetric = r.required<std::string>("primaryMetric");
    t.secondaryMetric = r.optional<std::string>("secondaryMetric");
    t.progress = r.optional<double>("progress");
    // Required here although `make` can do without it, because encoding writes the symbol already
    // chosen.
    t.symbolName = r.required<std::string>("symbolName");
    const auto toneName = r.required<std::string>("tone");
    const auto tone = zentoLiveActivityTileToneFromRawValue(toneName);
    // By now the fields above have been assigned, so a failure here leaves `t` partly updated. The
    // match is exact: "Danger" is refused.
    if (!tone) throw nlohmann::json::other_error::create(501, "unknown tile tone: " + toneName, &json);
    t.tone = *tone;
    t.priority = r.required<std::int64_t>("priority");
}

} // namespace zentokit
