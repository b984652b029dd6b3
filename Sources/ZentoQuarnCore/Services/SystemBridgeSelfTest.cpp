// The loopback self-test: DNS, HTTP and HTTPS probes against the product's
// own ports on 127.0.0.1, with no channel to the process running the servers.

#include "Platform/TLSClientOptions.hpp"
#include "Platform/TLSFailure.hpp"
#include "Platform/TLSStream.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "Platform/X509Certificate.hpp"
#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnDNSWireCodec.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"
#include "ZentoQuarnCore/Engine/QuarnIOError.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"
#include "ZentoQuarnCore/Models/ProductIdentity.hpp"
#include "ZentoQuarnCore/Services/SystemBridgeService.hpp"

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>


#include <algorithm>
#include <chrono>
#include <random>
#include <sstream>

namespace zentoquarn {

namespace {

using SelfTestClock = std::chrono::steady_clock;

constexpr double kDNSStartTimeoutSeconds = 2.0;
constexpr double kHTTPStartTimeoutSeconds = 2.5;
constexpr double kHTTPSStartTimeoutSeconds = 4.0;
constexpr std::size_t kDNSReplyLimit = 2048;
constexpr std::size_t kHTTPReplyLimit = 4096;

double latencySince(SelfTestClock::time_point start) {
    const double ms = std::chrono::duration<double, std::milli>(SelfTestClock::now() - start).count();
    return std::max(ms, 0.1);
}

SelfTestClock::duration selfTestSeconds(double value) {
    return std::chrono::duration_cast<SelfTestClock::duration>(std::chrono::duration<double>(value));
}

std::uint16_t randomTransactionID() {
    std::random_device device;
    return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(1, 65535)(device));
}

std::string requestText(const std::string& host) {
    return "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

// The status code of a reply's first line. Only that line is read, so a
// reply cut inside a multi-byte character further on still counts; a first
// line that is not text gives nothing.
std::optional<int> statusCode(const platform::Bytes& reply) {
    const std::string text(reply.begin(), reply.end());
    const std::string firstLine = text.substr(0, text.find("\r\n"));
    if (!platform::isValidUTF8(firstLine)) {
        return std::nullopt;
    }
    std::istringstream words(firstLine);
    std::string protocol;
    std::string code;
    if (!(words >> protocol >> code)) {
        return std::nullopt;
    }
    if (code.size() > 9 || code.starts_with('-')) {
        return std::nullopt;
    }
    return platform::parseInteger<int>(code);
}

// Closes whatever `close` closes when `timeout` passes before `cancel`: the
// pending operation on it then fails. Shared so a late expiry finds it alive.
class Deadline {
public:
    Deadline(const asio::any_io_executor& executor, double timeout, std::function<void()> close)
        : timer_(std::make_shared<asio::steady_timer>(executor, selfTestSeconds(timeout))),
          expired_(std::make_shared<bool>(false)) {
        auto expired = expired_;
        timer_->async_wait([expired, close = std::move(close)](const asio::error_code& error) {
            if (!error) {
                *expired = true;
                close();
            }
        });
    }
    ~Deadline() { timer_->cancel(); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    bool expired() const { return *expired_; }

private:
    std::shared_ptr<asio::steady_timer> timer_;
    std::shared_ptr<bool> expired_;
};

} // namespace

asio::awaitable<SelfTestResult> SystemBridgeService::runSelfTest(std::uint16_t dnsPort, std::uint16_t httpPort,
                                                                 std::optional<std::uint16_t> httpsPort,
                                                                 std::string primaryTLD,
                                                                 QuarnTLSManager* tlsManager) const {
    const std::string testName = std::string(ProductIdentity::commandName) + "." + primaryTLD;
    auto executor = co_await asio::this_coro::executor;

    const ProbeOutcome dns =
        co_await asio::co_spawn(asio::make_strand(executor), probeDNSLoopback(testName, dnsPort), asio::use_awaitable);
    const ProbeOutcome http = co_await asio::co_spawn(asio::make_strand(executor),
                                                      probeHTTPLoopback(testName, httpPort), asio::use_awaitable);
    std::optional<ProbeOutcome> https;
    if (httpsPort && *httpsPort != 0) {
        std::optional<platform::Bytes> anchor;
        if (tlsManager) {
            try {
                anchor = tlsManager->rootCertificateDERData();
            } catch (const std::exception&) {
                // Without a root the probe still proves that the handshake completes.
            }
        }
        https = co_await asio::co_spawn(asio::make_strand(executor),
                                        probeHTTPSLoopback(testName, *httpsPort, std::move(anchor)),
                                        asio::use_awaitable);
    }

    std::vector<std::string> notes;
    const bool dnsPassed = dns.ok && dns.resolvedAddress;
    notes.push_back(dnsPassed ? "DNS 127.0.0.1:" + std::to_string(dnsPort) + " resolved " + testName + " → " +
                                    *dns.resolvedAddress
                              : "DNS loopback query failed on :" + std::to_string(dnsPort));
    notes.push_back(http.ok && http.statusCode
                        ? "HTTP :" + std::to_string(httpPort) + " → " + std::to_string(*http.statusCode)
                        : "HTTP loopback probe failed on :" + std::to_string(httpPort));
    if (https) {
        notes.push_back(https->ok && https->statusCode
                            ? "HTTPS :" + std::to_string(*httpsPort) + " → " + std::to_string(*https->statusCode) +
                                  " (" + https->detail + ")"
                            : "HTTPS :" + std::to_string(*httpsPort) + " probe failed (" + https->detail + ")");
    }
    std::string joined;
    for (const std::string& note : notes) {
        joined += (joined.empty() ? "" : " · ") + note;
    }

    co_return SelfTestResult{std::chrono::system_clock::now(),
                             dns.ok,
                             dns.resolvedAddress,
                             dns.latencyMs,
                             http.ok,
                             http.statusCode,
                             http.latencyMs,
                             https ? https->ok : false,
                             https ? https->statusCode : std::nullopt,
                             https ? https->latencyMs : 0.0,
                             https ? std::optional<std::string>(https->detail) : std::nullopt,
                             joined};
}

asio::awaitable<SystemBridgeService::ProbeOutcome> SystemBridgeService::probeDNSLoopback(std::string domain,
                                                                                        std::uint16_t port) {
    ProbeOutcome outcome;
    if (port == 0) {
        co_return outcome;
    }
    const auto start = SelfTestClock::now();
    auto executor = co_await asio::this_coro::executor;
    auto socket = std::make_shared<asio::ip::udp::socket>(executor);
    asio::error_code error;
    // A datagram socket is ready as soon as it is connected; the start
    // time-out only matters for transports that handshake.
    (void)kDNSStartTimeoutSeconds;
    socket->open(asio::ip::udp::v4(), error);
    if (!error) {
        socket->connect({asio::ip::address_v4::loopback(), port}, error);
    }
    if (error) {
        co_return outcome;
    }
    try {
        const platform::Bytes query = QuarnDNSWireCodec::buildQuery(domain, QuarnDNSRecordType::a,
                                                                    randomTransactionID());
        co_await socket->async_send(asio::buffer(query), asio::use_awaitable);
        platform::Bytes reply(kDNSReplyLimit);
        std::size_t size = 0;
        {
            Deadline deadline(executor, selfTestReceiveTimeoutSeconds, [socket] {
                asio::error_code ignored;
                socket->close(ignored);
            });
            size = co_await socket->async_receive(asio::buffer(reply), asio::use_awaitable);
        }
        reply.resize(size);
        if (auto address = QuarnDNSWireCodec::extractFirstIPv4Answer(reply)) {
            outcome.ok = *address == "127.0.0.1";
            outcome.resolvedAddress = std::move(address);
            outcome.latencyMs = latencySince(start);
        }
    } catch (const std::exception&) {
        // A refused, failed or unanswered query is a failed probe.
    }
    asio::error_code ignored;
    socket->close(ignored);
    co_return outcome;
}

asio::awaitable<SystemBridgeService::ProbeOutcome> SystemBridgeService::probeHTTPLoopback(std::string hostHeader,
                                                                                         std::uint16_t port) {
    ProbeOutcome outcome;
    if (port == 0) {
        co_return outcome;
    }
    const auto start = SelfTestClock::now();
    auto connection = QuarnConnectionIO::outgoing("127.0.0.1", port, co_await asio::this_coro::executor);
    try {
        co_await connection->start(kHTTPStartTimeoutSeconds);
        const std::string request = requestText(hostHeader);
        co_await connection->send(platform::Bytes(request.begin(), request.end()));
        auto reply = co_await connection->receiveChunk(kHTTPReplyLimit, selfTestReceiveTimeoutSeconds);
        if (reply) {
            outcome.statusCode = statusCode(*reply);
            outcome.ok = outcome.statusCode && *outcome.statusCode < 500;
            outcome.latencyMs = latencySince(start);
        }
    } catch (const std::exception&) {
        // Not started in time, refused, or no reply: a failed probe.
    }
    connection->cancel();
    co_return outcome;
}

asio::awaitable<SystemBridgeService::ProbeOutcome>
SystemBridgeService::probeHTTPSLoopback(std::string sniHost, std::uint16_t port,
                                        std::optional<platform::Bytes> rootAnchorDER) {
    ProbeOutcome outcome;
    if (port == 0) {
        outcome.detail = "Invalid HTTPS port";
        co_return outcome;
    }
    const auto start = SelfTestClock::now();
    auto executor = co_await asio::this_coro::executor;

    std::optional<platform::X509Certificate> anchor;
    if (rootAnchorDER) {
        anchor = platform::X509Certificate::fromDER(*rootAnchorDER);
    }
    // The product root is the only anchor: the system's store is never consulted.
    const platform::TLSClientOptions options(
        std::string(QuarnHTTPServer::httpsApplicationProtocol),
        anchor ? std::vector{*anchor} : std::vector<platform::X509Certificate>{},
        anchor ? platform::TLSClientOptions::PeerCheck::onlyAnchors : platform::TLSClientOptions::PeerCheck::none);
    auto stream = std::make_shared<platform::TLSStream<asio::ip::tcp::socket>>(executor, options.context());
    platform::TLSClientOptions::prepare(stream->native_handle(), sniHost);
    auto closeStream = [stream] {
        asio::error_code ignored;
        stream->lowest_layer().close(ignored);
    };

    // Start: connect and handshake within the start time-out.
    std::string detail = "TLS";
    try {
        Deadline deadline(executor, kHTTPSStartTimeoutSeconds, closeStream);
        try {
            const asio::ip::tcp::endpoint target(asio::ip::address_v4::loopback(), port);
            co_await stream->lowest_layer().async_connect(target, asio::use_awaitable);
            co_await stream->async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
        } catch (const std::system_error& failure) {
            if (deadline.expired()) {
                throw QuarnIOError::timeout();
            }
            if (const auto refusal = platform::peerVerificationFailure(stream->native_handle()); anchor && refusal) {
                detail = *refusal;
                throw QuarnIOError::connectionFailed(detail);
            }
            throw QuarnIOError::connectionFailed(failure.code().message());
        }
        detail = anchor ? "TLS verified by Root CA · SNI " + sniHost : "TLS handshake OK · SNI " + sniHost;
    } catch (const QuarnIOError& failure) {
        closeStream();
        outcome.detail = failure.what();
        co_return outcome;
    }

    // One request, one reply chunk.
    try {
        const std::string request = requestText(sniHost);
        co_await asio::async_write(*stream, asio::buffer(request), asio::use_awaitable);
        platform::Bytes reply(kHTTPReplyLimit);
        std::size_t size = 0;
        Deadline deadline(executor, selfTestReceiveTimeoutSeconds, closeStream);
        try {
            size = co_await stream->async_read_some(asio::buffer(reply), asio::use_awaitable);
        } catch (const std::system_error& failure) {
            if (deadline.expired()) {
                throw QuarnIOError::timeout();
            }
            if (failure.code() == asio::error::eof || failure.code() == asio::ssl::error::stream_truncated) {
                throw QuarnIOError::connectionClosed();
            }
            throw QuarnIOError::connectionFailed(failure.code().message());
        }
        reply.resize(size);
        outcome.statusCode = statusCode(reply);
        outcome.ok = outcome.statusCode && *outcome.statusCode < 500;
        outcome.latencyMs = latencySince(start);
        outcome.detail = detail;
    } catch (const QuarnIOError& failure) {
        outcome.detail = failure.kind() == QuarnIOError::Kind::connectionClosed ? detail : failure.what();
    } catch (const std::system_error& failure) {
        outcome.detail = QuarnIOError::connectionFailed(failure.code().message()).what();
    }
    closeStream();
    co_return outcome;
}

} // namespace zentoquarn
