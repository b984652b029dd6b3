#pragma once

#include "Platform/Bytes.hpp"

#include <cctype>
#include <string>

namespace zentotest {

// Bytes from hexadecimal text; blanks between the digits are ignored.
inline platform::Bytes bytesFromHex(const std::string& hex) {
    platform::Bytes bytes;
    std::string digits;
    for (char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits.push_back(c);
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

} // namespace zentotest
