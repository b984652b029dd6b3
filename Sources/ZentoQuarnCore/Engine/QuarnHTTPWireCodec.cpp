#include "ZentoQuarnCore/Engine/QuarnHTTPWireCodec.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPRequestParser.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace zentoquarn {

namespace {

using Span = std::span<const std::uint8_t>;

constexpr std::string_view kServerLine = "Server: ZentoQuarn/1.0\r\n";
constexpr std::string_view kKeepAliveLines = "Connection: keep-alive\r\nKeep-Alive: timeout=15, max=100\r\n";
constexpr std::string_view kCloseLine = "Connection: close\r\n";

constexpr std::string_view kWireCRLF = "\r\n";

constexpr std::array<std::string_view, 12> kMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDayNames{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDayNames{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                        "Friday", "Saturday", "Sunday"};

// Reads the date's parts front to back; every step consumes what it matched.
class DateReader {
public:
    explicit DateReader(std::string_view text) : rest_(text) {}

    bool literal(std::string_view expected) {
        if (!rest_.starts_with(expected)) return false;
        rest_.remove_prefix(expected.size());
        return true;
    }
    // Exactly `digits` decimal digits.
    std::optional<int> number(std::size_t digits) {
        if (rest_.size() < digits) return std::nullopt;
        // Digits alone: no sign, no blank.
        const std::string_view digitsText = rest_.substr(0, digits);
        if (!std::all_of(digitsText.begin(), digitsText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        const auto value = platform::parseInteger<int>(digitsText);
        if (!value) return std::nullopt;
        rest_.remove_prefix(digits);
        return value;
    }
    template <std::size_t N> std::optional<int> oneOf(const std::array<std::string_view, N>& names) {
        for (std::size_t i = 0; i < N; ++i) {
            if (literal(names[i])) return static_cast<int>(i);
        }
        return std::nullopt;
    }
    // "HH:MM:SS" as seconds into the day.
    std::optional<int> timeOfDay() {
        const auto hours = number(2);
        if (!hours || !literal(":")) return std::nullopt;
        const auto minutes = number(2);
        if (!minutes || !literal(":")) return std::nullopt;
        const auto seconds = number(2);
        if (!seconds || *hours > 23 || *minutes > 59 || *seconds > 60) return std::nullopt;
        return *hours * 3600 + *minutes * 60 + *seconds;
    }
    bool atEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

std::optional<std::int64_t> secondsSinceEpoch(int year, int monthIndex, int day, int weekday, int secondOfDay) {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), month(static_cast<unsigned>(monthIndex + 1)),
                              std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok()) return std::nullopt;
    const sys_days days(date);
    // The day name must be the date's own: a date that contradicts itself is no date.
    if (std::chrono::weekday(days).iso_encoding() != static_cast<unsigned>(weekday + 1)) return std::nullopt;
    return static_cast<std::int64_t>(days.time_since_epoch() / seconds(1)) + secondOfDay;
}

} // namespace

QuarnHTTPWireCodec::ParseOutcome QuarnHTTPWireCodec::parseRequest(Span buffer) {
    QuarnHTTPRequestParser parser;
    const std::size_t taken = parser.feed(buffer);
    switch (parser.state()) {
    case QuarnHTTPRequestParser::State::done:
        return Complete{parser.takeRequest(), taken};
    case QuarnHTTPRequestParser::State::invalid:
        return Invalid{parser.error()};
    case QuarnHTTPRequestParser::State::head:
    case QuarnHTTPRequestParser::State::body:
    case QuarnHTTPRequestParser::State::payloadTooLarge: // no limit is set here
        break;
    }
    return Incomplete{};
}

std::optional<QuarnHTTPWireCodec::IncompleteHeaderDecision>
QuarnHTTPWireCodec::inspectIncompleteHeaders(Span buffer, std::int64_t maxBodyBytes) {
    QuarnHTTPRequestParser parser(static_cast<std::uint64_t>(std::max<std::int64_t>(maxBodyBytes, 0)));
    parser.feed(buffer);
    if (parser.state() == QuarnHTTPRequestParser::State::payloadTooLarge) {
        return IncompleteHeaderDecision::payloadTooLarge;
    }
    if (parser.headComplete() && parser.state() != QuarnHTTPRequestParser::State::invalid &&
        parser.expectsContinue()) {
        return IncompleteHeaderDecision::expect100Continue;
    }
    return std::nullopt;
}

platform::Bytes QuarnHTTPWireCodec::serializeResponseHeaders(int statusCode, std::string_view reasonPhrase,
                                                             const QuarnHTTPHeaders& headers,
                                                             std::optional<std::size_t> contentLength, bool keepAlive) {
    platform::Bytes head;
    appendResponseHeaders(head, statusCode, reasonPhrase, headers, contentLength, keepAlive);
    return head;
}

void QuarnHTTPWireCodec::appendResponseHeaders(platform::Bytes& head, int statusCode, std::string_view reasonPhrase,
                                               const QuarnHTTPHeaders& headers,
                                               std::optional<std::size_t> contentLength, bool keepAlive) {
    // Written straight into the bytes that go out, not into a text copied there.
    head.reserve(head.size() + 128 + headers.size() * 48);
    // From bytes of the buffer's own type, so each piece is one block copy.
    const auto append = [&head](std::string_view text) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        head.insert(head.end(), bytes, bytes + text.size());
    };
    append("HTTP/1.1 ");
    append(std::to_string(statusCode));
    append(" ");
    append(reasonPhrase);
    append(kWireCRLF);
    bool hasLength = false;
    bool hasConnection = false;
    for (const auto& [name, value] : headers) {
        append(name);
        append(": ");
        append(value);
        append(kWireCRLF);
        hasLength = hasLength || QuarnHTTPRequest::namesEqual(name, "Content-Length");
        hasConnection = hasConnection || QuarnHTTPRequest::namesEqual(name, "Connection");
    }
    if (!hasLength && contentLength) {
        append("Content-Length: ");
        append(std::to_string(*contentLength));
        append(kWireCRLF);
    }
    if (!hasConnection) {
        append(keepAlive ? kKeepAliveLines : kCloseLine);
    }
    append(kServerLine);
    append(kWireCRLF);
}

platform::Bytes QuarnHTTPWireCodec::serializeResponse(int statusCode, std::string_view reasonPhrase,
                                                      const QuarnHTTPHeaders& headers, Span body, bool keepAlive) {
    platform::Bytes message = serializeResponseHeaders(statusCode, reasonPhrase, headers, body.size(), keepAlive);
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

std::string_view QuarnHTTPWireCodec::mimeType(std::string_view pathExtension) {
    static const std::unordered_map<std::string_view, std::string_view> kTypes = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"js", "application/javascript; charset=utf-8"},
        {"mjs", "application/javascript; charset=utf-8"},
        {"cjs", "application/javascript; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
        {"map", "application/json; charset=utf-8"},
        {"webmanifest", "application/manifest+json; charset=utf-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},
        {"woff", "font/woff"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"txt", "text/plain; charset=utf-8"},
        {"log", "text/plain; charset=utf-8"},
        {"csv", "text/csv; charset=utf-8"},
        {"xml", "application/xml; charset=utf-8"},
        {"pdf", "application/pdf"},
        {"wasm", "application/wasm"},
        {"mp4", "video/mp4"},
        {"webm", "video/webm"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},
        {"zip", "application/zip"},
    };
    const auto found = kTypes.find(platform::lowercased(pathExtension));
    return found == kTypes.end() ? std::string_view("application/octet-stream") : found->second;
}

std::optional<std::int64_t> QuarnHTTPWireCodec::parseHTTPDate(std::string_view text, int currentYear) {
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    {
        DateReader reader(text);
        const auto weekday = reader.oneOf(kDayNames);
        if (weekday && reader.literal(", ")) {
            const auto day = reader.number(2);
            if (!day || !reader.literal(" ")) return std::nullopt;
            const auto month = reader.oneOf(kMonthNames);
            if (!month || !reader.literal(" ")) return std::nullopt;
            const auto year = reader.number(4);
            if (!year || !reader.literal(" ")) return std::nullopt;
            const auto time = reader.timeOfDay();
            if (!time || !reader.literal(" GMT") || !reader.atEnd()) return std::nullopt;
            return secondsSinceEpoch(*year, *month, *day, *weekday, *time);
        }
    }
    // "Sunday, 06-Nov-94 08:49:37 GMT"
    {
        DateReader reader(text);
        const auto weekday = reader.oneOf(kLongDayNames);
        if (weekday && reader.literal(", ")) {
            const auto day = reader.number(2);
            if (!day || !reader.literal("-")) return std::nullopt;
            const auto month = reader.oneOf(kMonthNames);
            if (!month || !reader.literal("-")) return std::nullopt;
            const auto shortYear = reader.number(2);
            if (!shortYear || !reader.literal(" ")) return std::nullopt;
            const auto time = reader.timeOfDay();
            if (!time || !reader.literal(" GMT") || !reader.atEnd()) return std::nullopt;
            int year = currentYear - currentYear % 100 + *shortYear;
            if (year > currentYear + 50) year -= 100;
            return secondsSinceEpoch(year, *month, *day, *weekday, *time);
        }
    }
    // "Sun Nov  6 08:49:37 1994"
    DateReader reader(text);
    const auto weekday = reader.oneOf(kDayNames);
    if (!weekday || !reader.literal(" ")) return std::nullopt;
    const auto month = reader.oneOf(kMonthNames);
    if (!month || !reader.literal(" ")) return std::nullopt;
    std::optional<int> day = reader.literal(" ") ? reader.number(1) : reader.number(2);
    if (!day || !reader.literal(" ")) return std::nullopt;
    const auto time = reader.timeOfDay();
    if (!time || !reader.literal(" ")) return std::nullopt;
    const auto year = reader.number(4);
    if (!year || !reader.atEnd()) return std::nullopt;
    return secondsSinceEpoch(*year, *month, *day, *weekday, *time);
}

} // namespace zentoquarn
