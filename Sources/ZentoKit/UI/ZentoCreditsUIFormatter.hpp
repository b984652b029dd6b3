#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ZentoKit/Localization/ZentoLanguage.hpp"

namespace zentokit {

// What a typed spending cap means: `valid` false rejects the text; valid
// without a value is "no cap".
struct ZentoLimitInput {
    bool valid = true;
    std::optional<double> value;

    bool operator==(const ZentoLimitInput&) const = default;
};

// The text rules the credits views share. Every function is total, and the
// rules written with a point as decimal separator never follow the process
// locale (the GUI application sets it from the environment).
class ZentoCreditsUIFormatter {
public:
    ZentoCreditsUIFormatter() = delete;

    // A credit amount in the language's number style: whole credits from 100
    // up, else one or two fraction digits unless the amount is (nearly) whole.
    // Negative and non-finite amounts read as 0.
    static std::string formatCredits(double value, ZentoLanguage language);
    // "512 MB", "1.5 GB" (1024-based); empty for 0 or less.
    static std::string formatBytes(std::int64_t bytes);
    // Reads a typed cap: blank or zero is no cap; spaces inside are dropped
    // and "," is a decimal point; negative, non-finite or unreadable text is invalid.
    static ZentoLimitInput parseLimitInput(std::string_view text);
    // A stored cap as editable text: whole numbers without fraction, else two
    // fraction digits; empty for no cap.
    static std::string editableNumberText(std::optional<double> value);
};

// Locale-independent "%.<precision>f" (a point, no grouping).
std::string zentoFixedText(double value, int precision);

} // namespace zentokit
