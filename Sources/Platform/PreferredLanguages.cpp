#include "Platform/PreferredLanguages.hpp"

#include <cstdlib>
#include <string_view>

namespace platform {

namespace {

void appendTag(std::vector<std::string>& tags, std::string_view entry) {
    entry = entry.substr(0, entry.find_first_of(".@"));
    if (entry.empty() || entry == "C" || entry == "POSIX") {
        return;
    }
    tags.emplace_back(entry);
}

} // namespace

std::vector<std::string> preferredLanguageTags() {
    std::vector<std::string> tags;
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            auto colon = rest.find(':');
            appendTag(tags, rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name)) {
            appendTag(tags, value);
        }
    }
    return tags;
}

} // namespace platform
