#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A 128-bit identifier written as 36 upper-case characters
// (XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX).
class UUID {
public:
    // A random version-4 identifier from OpenSSL's generator.
    UUID();
    explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // Reads the 36-character form in either case; absent for anything else.
    static std::optional<UUID> parse(std::string_view text);

    std::string string() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    auto operator<=>(const UUID&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace platform
