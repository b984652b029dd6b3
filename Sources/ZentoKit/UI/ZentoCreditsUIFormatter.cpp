#include "ZentoKit/UI/ZentoCreditsUIFormatter.hpp"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include <QLocale>
#include <QString>

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

namespace zentokit {

namespace {

constexpr double kWholeTolerance = 0.005;
constexpr double kWholeCreditsFrom = 100;
constexpr double kGibibyte = 1073741824.0;
constexpr double kMebibyte = 1048576.0;
// 2^63: whole values from here on are beyond the signed 64-bit range.
constexpr double kInt64Limit = 9223372036854775808.0;

bool nearlyWhole(double value) { return std::fabs(value - std::round(value)) < kWholeTolerance; }

// strtod in the "C" locale, made once: the process locale may use a comma.
locale_t cLocale() {
    static const locale_t handle = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return handle;
}

} // namespace

std::string zentoFixedText(double value, int precision) {
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                      precision);
    if (result.ec != std::errc()) {
        return "0";
    }
    return std::string(buffer.data(), result.ptr);
}

std::string ZentoCreditsUIFormatter::formatCredits(double value, ZentoLanguage language) {
    double x = std::isfinite(value) ? value : 0;
    if (x < 0) {
        x = 0;
    }
    // Half to even at the last digit shown, as a decimal formatter rounds.
    int digits = 0;
    double shown = 0;
    if (x >= kWholeCreditsFrom) {
        shown = std::nearbyint(x);
    } else if (!nearlyWhole(x)) {
        const double hundredths = std::nearbyint(x * 100);
        digits = std::fmod(hundredths, 10) == 0 ? 1 : 2;
        shown = hundredths / 100;
    } else {
        const double tenths = std::nearbyint(x * 10);
        digits = std::fmod(tenths, 10) == 0 ? 0 : 1;
        shown = tenths / 10;
    }
    const QLocale locale(QString::fromUtf8(language.rawValue().data(), static_cast<qsizetype>(language.rawValue().size())));
    const QString text = locale.toString(shown, 'f', digits);
    if (text.isEmpty()) {
        return zentoFixedText(x, 1);
    }
    return text.toStdString();
}

std::string ZentoCreditsUIFormatter::formatBytes(std::int64_t bytes) {
    if (bytes <= 0) {
        return "";
    }
    const double gibibytes = static_cast<double>(bytes) / kGibibyte;
    if (gibibytes >= 1) {
        return zentoFixedText(gibibytes, 1) + " GB";
    }
    return zentoFixedText(static_cast<double>(bytes) / kMebibyte, 0) + " MB";
}

ZentoLimitInput ZentoCreditsUIFormatter::parseLimitInput(std::string_view text) {
    const std::string trimmed = platform::trimmed(text);
    if (trimmed.empty()) {
        return {true, std::nullopt};
    }
    // Only the plain space is dropped inside: a tab or a no-break space
    // between digits leaves the text unreadable.
    std::string number;
    number.reserve(trimmed.size());
    for (char c : trimmed) {
        if (c == ' ') {
            continue;
        }
        number.push_back(c == ',' ? '.' : c);
    }
    char* end = nullptr;
    const double value = strtod_l(number.c_str(), &end, cLocale());
    if (end == number.c_str() || end != number.c_str() + number.size()) {
        return {false, std::nullopt};
    }
    if (!std::isfinite(value) || value < 0) {
        return {false, std::nullopt};
    }
    if (value == 0) {
        return {true, std::nullopt};
    }
    return {true, value};
}

std::string ZentoCreditsUIFormatter::editableNumberText(std::optional<double> value) {
    if (!value || !std::isfinite(*value) || *value <= 0) {
        return "";
    }
    const double whole = std::round(*value);
    if (std::fabs(*value - whole) < kWholeTolerance) {
        if (whole >= kInt64Limit) {
            return zentoFixedText(whole, 0);
        }
        return std::to_string(static_cast<std::int64_t>(whole));
    }
    return zentoFixedText(*value, 2);
}

} // namespace zentokit
