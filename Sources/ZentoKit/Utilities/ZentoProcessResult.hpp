#pragma once

#include <cstdint>
#include <string>

#include "Platform/Bytes.hpp"

namespace zentokit {

// What a finished child left: its exit status and the captured output.
struct ZentoProcessResult {
    // The exit code; for a child ended by a signal, 128 plus the signal number.
    std::int32_t exitCode = 0;
    // All of standard output when the caller asked for it, else its last 32,768 bytes.
    platform::Bytes stdout;
    // The last 32,768 bytes of standard error.
    platform::Bytes stderr;

    // The bytes as UTF-8 text, every invalid sequence replaced by U+FFFD; not trimmed.
    std::string stdoutString() const;
    std::string stderrString() const;

    bool operator==(const ZentoProcessResult&) const = default;
};

} // namespace zentokit
