#include "ZentoQuarnHost/HostConsole.hpp"

#include "Platform/Iso8601.hpp"

#include <cstdio>
#include <iostream>

namespace zentoquarn {

void HostConsole::line(const std::string& text) {
    std::lock_guard guard(lock_);
    // Flushed at once: the host usually runs with its output in a pipe or a log.
    std::cout << text << std::endl;
}

void HostConsole::status(const std::string& server, const std::string& text) {
    std::lock_guard guard(lock_);
    auto& last = lastStatus_[server];
    if (last == text) return;
    last = text;
    std::cout << server << ": " << text << std::endl;
}

void HostConsole::requestLog(const QuarnRequestLog& log) { line(formatRequestLog(log)); }

std::string HostConsole::formatRequestLog(const QuarnRequestLog& log) {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f", log.durationMs);
    std::string text = platform::iso8601::format(log.timestamp) + " " + log.method + " " +
                       (log.isHTTPS ? "https://" : "http://") + log.host + log.path + " " +
                       std::to_string(log.statusCode) + " " + std::to_string(log.responseBytes) + " B " + duration +
                       " ms " + log.upstreamKind;
    if (log.siteName) text += " (" + *log.siteName + ")";
    return text;
}

} // namespace zentoquarn
