// QuarnHTTPServer: the certificate of an HTTPS connection, chosen by the
// server name its ClientHello asks for (read in the clear before the
// handshake, which the session then runs in-process).
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnIOError.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSError.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"
#include "ZentoQuarnCore/Engine/TLSClientHelloSNIParser.hpp"
#include "ZentoQuarnCore/Models/ProductIdentity.hpp"

#include <algorithm>

namespace zentoquarn {

namespace {

constexpr double kClientHelloReadTimeoutSeconds = 5;
constexpr std::size_t kTLSRecordHeaderBytes = 5;
constexpr std::uint8_t kHandshakeContentType = 22;

bool isCertifiableHostName(const std::string& name) {
    try {
        QuarnTLSManager::sanitizeHost(name);
        return true;
    } catch (const QuarnTLSError&) {
        return false;
    }
}

} // namespace

asio::awaitable<platform::Bytes> QuarnHTTPServer::readCompleteTLSClientHello(QuarnConnectionIO& io,
                                                                            Clock::time_point deadline) {
    platform::Bytes buffer;
    while (buffer.size() < maxClientHelloBytes) {
        // Each read has its own time-out, and all of them the deadline: a
        // client trickling its ClientHello a byte at a time is cut there.
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0) throw QuarnIOError::timeout();
        std::optional<platform::Bytes> chunk =
            co_await io.receiveChunk(maxClientHelloBytes - buffer.size(), std::min(kClientHelloReadTimeoutSeconds, left));
        // A client that ends its stream before its first record is whole
        // has gone: its handshake could only wait for bytes that never come.
        if (!chunk) throw QuarnIOError::connectionClosed();
        if (chunk->empty()) continue;
        buffer.insert(buffer.end(), chunk->begin(), chunk->end());
        // Not a TLS handshake: nothing more is read.
        if (buffer.front() != kHandshakeContentType) break;
        if (buffer.size() < kTLSRecordHeaderBytes) continue;
        const std::size_t recordLength = static_cast<std::size_t>(buffer[3]) << 8 | buffer[4];
        if (buffer.size() >= std::min(kTLSRecordHeaderBytes + recordLength, maxClientHelloBytes)) break;
    }
    co_return buffer;
}

QuarnHTTPServer::TLSNames QuarnHTTPServer::chooseTLSNames(const platform::Bytes& clientHello) const {
    const std::string firstTLD = routes()->firstTLD();
    const std::string fallback = std::string(ProductIdentity::commandName) + "." + firstTLD;
    const std::optional<std::string> requested = TLSClientHelloSNIParser::extractServerName(clientHello);
    const std::optional<LocalSite> site = requested ? resolveSite(*requested) : std::nullopt;
    // A name no enabled site answers gets the fallback certificate: a page
    // must not be able to make the server mint (and store) certificates for
    // names of its choosing. So does a name a site answers but no certificate
    // can carry (a trailing dot, an underscore), rather than a silent close.
    if (!site || !isCertifiableHostName(*requested)) return {fallback, std::nullopt};

    TLSNames names{*requested, std::nullopt};
    std::vector<std::string> candidates{site->domain};
    candidates.insert(candidates.end(), site->aliases.begin(), site->aliases.end());
    for (const std::string& candidate : candidates) {
        if (QuarnTLSManager::isCoveredByWildcardCertificate(*requested, candidate)) {
            names.canonicalDomain = candidate;
            break;
        }
    }
    return names;
}

} // namespace zentoquarn
