/*
 * Feeds file bytes into one SHA-256 hasher and returns its digest as hex. The full checksum
 * streams the file through a reused buffer, while the fingerprint hashes the length and then one
 * or two samples, so the two results are not interchangeable.
 */
#include "ZentoKit/Utilities/ZentoChecksum.hpp"

#include "Platform/Bytes.hpp"
#include "Platform/ReadFile.hpp"
#include "Platform/SHA256.hpp"

#include <algorithm>
#include <vector>

namespace zentokit {

namespace {

std::string hex(const platform::SHA256::Digest& digest) { return platform::hexString(digest.data(), digest.size()); }

void hashUpTo(platform::ReadableFile& file, platform::SHA256& hasher, std::uint64_t count) {
    std::vector<char> buffer(count);
    // Only the bytes really read are hashed, not the zero-filled rest of the buffer.
    std::size_t got = file.readFully(buffer.data(), buffer.size());
    hasher.update(buffer.data(), got);
}

} // namespace

std::string ZentoChecksum::sha256(const std::filesystem::path& path, std::int64_t chunkSize) {
    platform::ReadableFile file(path);
    platform::SHA256 hasher;
    std::vector<char> chunk(static_cast<std::size_t>(chunkSize > 0 ? chunkSize : defaultChunkSize));
    while (std::size_t got = file.readSome(chunk.data(), chunk.size())) {
        hasher.update(chunk.data(), got);
    }
    return hex(hasher.finish());
}

std::string ZentoChecksum::partialFingerprint(const std::filesystem::path& path, std::int64_t sampleBytes) {
    platform::ReadableFile file(path);
    const std::uint64_t size = file.size();
    const std::uint64_t sample = sampleBytes > 0 ? static_cast<std::uint64_t>(sampleBytes) : 0;

    platform::SHA256 hasher;
    std::uint8_t sizeBytes[8];
    for (int i = 0; i < 8; ++i) {
        sizeBytes[i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    // Hashing the length first separates files of different sizes whose samples are equal.
    hasher.update(sizeBytes, sizeof sizeBytes);
    hashUpTo(file, hasher, std::min(sample, size));
    // A sample covering the whole file needs no second read. Otherwise the two samples may
    // overlap: with size 10 and sample 6, bytes 0 to 5 and then 4 to 9 are hashed.
    if (sample < size) {
        file.seek(size - sample);
        hashUpTo(file, hasher, sample);
    }
    return hex(hasher.finish());
}

} // namespace zentokit
