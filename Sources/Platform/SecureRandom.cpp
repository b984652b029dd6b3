#include "Platform/SecureRandom.hpp"

#include <openssl/rand.h>

#include <sys/random.h>

#include <cerrno>
#include <climits>

namespace platform {

std::optional<Bytes> secureRandomBytes(std::size_t count) {
    Bytes bytes(count);
    if (count == 0) return bytes;
    if (count <= INT_MAX && RAND_bytes(bytes.data(), static_cast<int>(count)) == 1) return bytes;
    std::size_t filled = 0;
    while (filled < count) {
        ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

} // namespace platform
