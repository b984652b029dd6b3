// QuarnHTTPServer: HTTPS connections, ended in-process with a certificate
// chosen by the server name the client asks for.
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

#include "Platform/ServerRuntime.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSError.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"
#include "ZentoQuarnCore/Engine/TLSClientHelloSNIParser.hpp"
#include "ZentoQuarnCore/Models/ProductIdentity.hpp"

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace zentoquarn {

namespace {

constexpr double kClientStartTimeoutSeconds = 8;
constexpr double kClientHelloReadTimeoutSeconds = 5;
constexpr double kHandshakeTimeoutSeconds = 8;
constexpr std::size_t kTLSRecordHeaderBytes = 5;
constexpr std::uint8_t kHandshakeContentType = 22;

// Runs on the certificate runtime: a first visit may run openssl for a while,
// which must not hold up a network thread.
asio::awaitable<std::optional<platform::TLSIdentity>> mintIdentity(std::shared_ptr<QuarnTLSManager> manager,
                                                                   std::string host,
                                                                   std::optional<std::string> canonicalDomain) {
    try {
        co_return manager->identity(host, canonicalDomain);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// One more label in front of `candidate`, or `candidate` itself.
bool namesCandidate(const std::string& serverName, const std::string& candidate) {
    const std::string name = platform::lowercased(serverName);
    const std::string lowered = platform::lowercased(candidate);
    if (name == lowered) return true;
    if (name.size() <= lowered.size() + 1 || !name.ends_with("." + lowered)) return false;
    return name.substr(0, name.size() - lowered.size() - 1).find('.') == std::string::npos;
}

bool isCertifiableHostName(const std::string& name) {
    try {
        QuarnTLSManager::sanitizeHost(name);
        return true;
    } catch (const QuarnTLSError&) {
        return false;
    }
}

} // namespace

asio::awaitable<platform::Bytes> QuarnHTTPServer::readCompleteTLSClientHello(QuarnConnectionIO& io) {
    platform::Bytes buffer;
    while (buffer.size() < maxClientHelloBytes) {
        std::optional<platform::Bytes> chunk =
            co_await io.receiveChunk(maxClientHelloBytes - buffer.size(), kClientHelloReadTimeoutSeconds);
        if (!chunk) break;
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
        if (namesCandidate(*requested, candidate)) {
            names.canonicalDomain = candidate;
            break;
        }
    }
    return names;
}

asio::awaitable<void> QuarnHTTPServer::acceptHTTPSConnection(asio::ip::tcp::socket socket) {
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    const auto executor = co_await asio::this_coro::executor;
    auto io = QuarnConnectionIO::accepted(std::move(socket), executor);
    const SessionRegistration registration(*this, io);

    // Every failure before the handshake ends with the connection closed and
    // nothing written.
    platform::Bytes clientHello;
    try {
        co_await io->start(kClientStartTimeoutSeconds);
        clientHello = co_await readCompleteTLSClientHello(*io);
    } catch (const std::exception&) {
        io->cancel();
        co_return;
    }
    if (clientHello.empty() || !tlsManager_) {
        io->cancel();
        co_return;
    }

    TLSNames names = chooseTLSNames(clientHello);
    auto minting = mintIdentity(tlsManager_, std::move(names.serverName), std::move(names.canonicalDomain));
    const std::optional<platform::TLSIdentity> identity =
        co_await asio::co_spawn(certificateRuntime_->executor(), std::move(minting), asio::use_awaitable);
    if (!identity) {
        io->cancel();
        co_return;
    }

    try {
        co_await io->startTLS(tlsOptions_.context(), *identity, std::move(clientHello), kHandshakeTimeoutSeconds);
    } catch (const std::exception&) {
        io->cancel();
        co_return;
    }
    const ClientStream client{io, std::nullopt};
    co_await handleHTTPStream(client, true);
    io->cancel();
}

} // namespace zentoquarn
