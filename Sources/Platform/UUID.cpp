#include "Platform/UUID.hpp"

#include "Platform/Bytes.hpp"

#include <openssl/rand.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace platform {

namespace {

constexpr std::size_t kTextLength = 36;

bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// Random bytes are drawn from OpenSSL's generator a batch at a time: a draw
// per identifier (one per served request) took the generator's lock and its
// fork check every time. A forked child must not hand out its parent's
// remaining bytes, so a fork starts a new generation that refills the batch.
std::atomic<std::uint64_t> forkGeneration{0};

struct RandomBatch {
    std::array<std::uint8_t, 512> bytes{};
    std::size_t used = 512;
    std::uint64_t generation = 0;
};

thread_local RandomBatch randomBatch;

void takeRandomBytes(std::uint8_t* into, std::size_t count) {
    static const bool forkWatched = [] {
        ::pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1, std::memory_order_relaxed); });
        return true;
    }();
    (void)forkWatched;
    RandomBatch& batch = randomBatch;
    const std::uint64_t generation = forkGeneration.load(std::memory_order_relaxed);
    if (batch.used + count > batch.bytes.size() || batch.generation != generation) {
        if (RAND_bytes(batch.bytes.data(), static_cast<int>(batch.bytes.size())) != 1) {
            throw std::runtime_error("secure random generator failed");
        }
        batch.used = 0;
        batch.generation = generation;
    }
    std::memcpy(into, batch.bytes.data() + batch.used, count);
    // Handed-out bytes do not stay behind in the batch.
    std::memset(batch.bytes.data() + batch.used, 0, count);
    batch.used += count;
}

} // namespace

UUID::UUID() {
    takeRandomBytes(bytes_.data(), bytes_.size());
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0f) | 0x40);
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3f) | 0x80);
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != kTextLength) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::size_t out = 0;
    for (std::size_t i = 0; i < kTextLength;) {
        if (isDashPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        int high = hexDigitValue(text[i]);
        int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[out++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::string() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(kTextLength);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(digits[bytes_[i] >> 4]);
        text.push_back(digits[bytes_[i] & 0x0f]);
    }
    return text;
}

} // namespace platform
