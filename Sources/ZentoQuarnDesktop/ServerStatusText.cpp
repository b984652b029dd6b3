#include "ZentoQuarnDesktop/ServerStatusText.hpp"

#include "Platform/Text.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"
#include "ZentoQuarnRuntime/HostEvents.hpp"

#include <optional>

namespace zentoquarn {

using zentokit::ZentoLanguage;
using zentokit::zentoText;

namespace {

constexpr std::string_view kRunningPrefix = "running on port ";
constexpr std::string_view kNotRunningPrefix = "not running (";

// "UDP and TCP", "UDP" or "TCP": the DNS responder's transports.
std::string transports(std::string_view text, ZentoLanguage language) {
    if (text == "UDP and TCP") return zentoText("UDP and TCP", "UDP ve TCP", language);
    return std::string(text);
}

std::string running(std::string_view port, ZentoLanguage language) {
    // Other languages take it from a template of their pack ("running on port {0}").
    const std::string en = "running on port " + std::string(port);
    const std::string tr = std::string(port) + " numaralı bağlantı noktasında çalışıyor";
    return zentoText(en, tr, language);
}

} // namespace

std::string ServerStatusText::serverName(std::string_view server, ZentoLanguage language) {
    struct Name {
        std::string_view en;
        std::string_view tr;
    };
    static constexpr Name names[] = {
        {"DNS responder", "DNS yanıtlayıcı"}, {"HTTP server", "HTTP sunucusu"},
        {"HTTPS server", "HTTPS sunucusu"},   {"SMTP mail catcher", "SMTP posta yakalayıcı"},
        {"Dump server", "Döküm sunucusu"},
    };
    for (const Name& name : names) {
        if (server == name.en) return zentoText(name.en, name.tr, language);
    }
    return std::string(server);
}

std::string ServerStatusText::status(std::string_view status, ZentoLanguage language) {
    if (status == HostEvents::stoppedStatus) return zentoText("stopped", "durduruldu", language);
    if (status.starts_with(kRunningPrefix)) {
        const std::string_view rest = status.substr(kRunningPrefix.size());
        const std::size_t space = rest.find(' ');
        const std::string_view port = rest.substr(0, space);
        if (!platform::parseInteger<int>(port)) return std::string(status);
        if (space == std::string_view::npos) return running(port, language);
        const std::string_view extra = rest.substr(space + 1);
        if (extra.size() > 2 && extra.front() == '(' && extra.back() == ')') {
            return running(port, language) + " (" + transports(extra.substr(1, extra.size() - 2), language) + ")";
        }
        return std::string(status);
    }
    if (status.starts_with(kNotRunningPrefix) && status.back() == ')') {
        // The reason is the system's own text.
        const std::string_view reason =
            status.substr(kNotRunningPrefix.size(), status.size() - kNotRunningPrefix.size() - 1);
        return zentoText("not running", "çalışmıyor", language) + " (" + std::string(reason) + ")";
    }
    return std::string(status);
}

std::string ServerStatusText::siteCount(std::size_t count, ZentoLanguage language) {
    const std::string number = std::to_string(count);
    return count == 1 ? zentoText(number + " site", number + " site", language)
                      : zentoText(number + " sites", number + " site", language);
}

} // namespace zentoquarn
