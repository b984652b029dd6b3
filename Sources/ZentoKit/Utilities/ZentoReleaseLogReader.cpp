#include "ZentoKit/Utilities/ZentoReleaseLogReader.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/ReadFile.hpp"
#include "Platform/Unicode.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace zentokit {

namespace {

using Json = nlohmann::json;

// The key's value, or nothing when it is missing or null.
const Json* presentValue(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

void readRecordString(const Json& object, const char* key, std::string& target) {
    if (const Json* value = presentValue(object, key)) {
        if (!value->is_string()) {
            throw std::invalid_argument(std::string("\"") + key + "\" is not a string");
        }
        target = value->get<std::string>();
    }
}

void readInteger(const Json& object, const char* key, std::int64_t& target) {
    if (const Json* value = presentValue(object, key)) {
        if (!value->is_number_integer()) {
            throw std::invalid_argument(std::string("\"") + key + "\" is not an integer");
        }
        target = value->get<std::int64_t>();
    }
}

std::vector<std::string> stringList(const Json& value, const char* key) {
    if (!value.is_array()) {
        throw std::invalid_argument(std::string("\"") + key + "\" is not a list");
    }
    std::vector<std::string> list;
    for (const auto& item : value) {
        if (!item.is_string()) {
            throw std::invalid_argument(std::string("\"") + key + "\" holds a non-string");
        }
        list.push_back(item.get<std::string>());
    }
    return list;
}

template <typename Value, typename Present>
std::optional<Value> pick(const std::map<std::string, Value>& table, ZentoLanguage language, Present isPresent) {
    auto lookUp = [&](std::string_view code) -> std::optional<Value> {
        auto it = table.find(std::string(code));
        if (it != table.end() && isPresent(it->second)) {
            return it->second;
        }
        return std::nullopt;
    };
    if (auto own = lookUp(language.rawValue())) {
        return own;
    }
    if (auto parent = language.fallbackParent()) {
        if (auto text = lookUp(parent->rawValue())) {
            return text;
        }
    }
    return lookUp("en");
}

} // namespace

std::string ZentoReleaseLogRecord::id() const {
    return timestamp + "-" + app + "-" + toVersion + "-" + std::to_string(toBuild);
}

std::string ZentoReleaseLogRecord::shortDate() const {
    const std::u32string characters = platform::decodeUTF8(timestamp);
    return characters.size() <= 10 ? timestamp : platform::encodeUTF8(std::u32string_view(characters).substr(0, 10));
}

std::string ZentoReleaseLogRecord::localizedSummary(ZentoLanguage language) const {
    return pick(summaryI18n, language, [](const std::string& text) { return !text.empty(); }).value_or(summary);
}

std::vector<std::string> ZentoReleaseLogRecord::localizedDetails(ZentoLanguage language) const {
    return pick(detailsI18n, language, [](const std::vector<std::string>& lines) { return !lines.empty(); })
        .value_or(details);
}

void to_json(Json& object, const ZentoReleaseLogRecord& record) {
    object = Json{{"timestamp", record.timestamp},
                  {"app", record.app},
                  {"fromVersion", record.fromVersion},
                  {"toVersion", record.toVersion},
                  {"fromBuild", record.fromBuild},
                  {"toBuild", record.toBuild},
                  {"bumpKind", record.bumpKind},
                  {"section", record.section},
                  {"summary", record.summary},
                  {"details", record.details},
                  {"summary_i18n", record.summaryI18n},
                  {"details_i18n", record.detailsI18n},
                  {"gitCommit", record.gitCommit}};
}

void from_json(const Json& object, ZentoReleaseLogRecord& record) {
    if (!object.is_object()) {
        throw std::invalid_argument("a release record is a JSON object");
    }
    ZentoReleaseLogRecord read;
    readRecordString(object, "timestamp", read.timestamp);
    readRecordString(object, "app", read.app);
    readRecordString(object, "fromVersion", read.fromVersion);
    readRecordString(object, "toVersion", read.toVersion);
    readInteger(object, "fromBuild", read.fromBuild);
    readInteger(object, "toBuild", read.toBuild);
    readRecordString(object, "bumpKind", read.bumpKind);
    readRecordString(object, "section", read.section);
    readRecordString(object, "summary", read.summary);
    if (const Json* value = presentValue(object, "details")) {
        read.details = stringList(*value, "details");
    }
    if (const Json* value = presentValue(object, "summary_i18n")) {
        if (!value->is_object()) {
            throw std::invalid_argument("\"summary_i18n\" is not an object");
        }
        for (const auto& [code, text] : value->items()) {
            if (!text.is_string()) {
                throw std::invalid_argument("\"summary_i18n\" holds a non-string");
            }
            read.summaryI18n[code] = text.get<std::string>();
        }
    }
    if (const Json* value = presentValue(object, "details_i18n")) {
        if (!value->is_object()) {
            throw std::invalid_argument("\"details_i18n\" is not an object");
        }
        for (const auto& [code, lines] : value->items()) {
            read.detailsI18n[code] = stringList(lines, "details_i18n");
        }
    }
    readRecordString(object, "gitCommit", read.gitCommit);
    record = std::move(read);
}

std::vector<ZentoReleaseLogRecord> ZentoReleaseLogReader::load(const std::filesystem::path& file,
                                                               const std::optional<std::string>& forApp) {
    // A log that is not a regular file, or is over the bound, gives no records.
    auto stored = platform::readStoredFile(file, maxFileBytes);
    if (!stored.isRead()) {
        return {};
    }
    const std::string text = std::move(stored.bytes);
    const std::optional<std::string> wantedApp =
        forApp ? std::optional<std::string>(platform::lowercased(*forApp)) : std::nullopt;

    std::vector<ZentoReleaseLogRecord> records;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        const Json parsed = Json::parse(line, nullptr, false);
        if (parsed.is_discarded()) {
            continue;
        }
        ZentoReleaseLogRecord record;
        try {
            record = parsed.get<ZentoReleaseLogRecord>();
        } catch (const std::exception&) {
            continue;
        }
        if (wantedApp && platform::lowercased(record.app) != *wantedApp) {
            continue;
        }
        records.push_back(std::move(record));
    }
    std::reverse(records.begin(), records.end());
    return records;
}

std::vector<ZentoReleaseLogRecord> ZentoReleaseLogReader::loadBundled(const std::optional<std::string>& forApp,
                                                                      const platform::Bundle& bundle) {
    const auto file = bundle.resourcesDirectory() / bundledFileName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        return {};
    }
    return load(file, forApp);
}

} // namespace zentokit
