#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zentokit {

// File digests as 64 lower-case hexadecimal digits. File-system failures are
// thrown as std::filesystem::filesystem_error.
struct ZentoChecksum {
    static constexpr std::int64_t defaultChunkSize = 1048576;

    // SHA-256 of the whole file, read `chunkSize` bytes at a time (memory stays
    // bounded by one chunk). A chunk size of 0 or less uses the default.
    static std::string sha256(const std::filesystem::path& file, std::int64_t chunkSize = defaultChunkSize);

    // A cheap fingerprint of a large file: SHA-256 over its size (8 bytes,
    // least significant first), its first `sampleBytes` bytes and, when the file
    // is longer than that, its last `sampleBytes` bytes. Files that differ only
    // in the middle share a fingerprint.
    static std::string partialFingerprint(const std::filesystem::path& file, std::int64_t sampleBytes);
};

} // namespace zentokit
