#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/ServerRuntime.hpp"
#include "ZentoQuarnCore/Models/DNSQueryRecord.hpp"
#include "ZentoQuarnCore/Models/QuarnDNSRuntimeStatus.hpp"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace zentoquarn {

// The loopback DNS responder: on 127.0.0.1, over UDP and TCP on one port, it
// answers every name under the configured wildcard TLDs with the loopback
// addresses and every other name with NXDOMAIN. Its host constructs it, sets
// the callbacks, pushes the TLD list, starts it and stops it.
//
// Threads: the server owns its runtime. The port's one UDP socket is read by
// several workers, each through a descriptor of its own and on a strand of
// its own, one thread each; the listener strand accepts TCP connections, and
// each TCP connection runs on a strand of its own, so TCP queries are
// answered in parallel. No other program can join either port. The state
// lock is held only to copy or update the state, never while encoding,
// sending or calling back; callbacks may therefore run concurrently.
class QuarnDNSServer {
public:
    using QueryCallback = std::function<void(const DNSQueryRecord&)>;
    using StatusCallback = std::function<void(const QuarnDNSRuntimeStatus&)>;

    static constexpr std::uint32_t answerTTL = 60;
    static constexpr std::size_t minTCPQueryBytes = 12;
    static constexpr std::size_t maxTCPQueryBytes = 4096;
    // Each query on a TCP connection must arrive (and the reply before it be
    // taken) within this time, so an idle or slow client cannot hold a
    // connection open; a client may send any number of queries in turn.
    static constexpr std::chrono::seconds tcpExchangeTimeout{5};

    // The TLD list is kept as given until it is replaced; an empty list makes
    // every name NXDOMAIN. `udpReaders` 0: one per processor the server may
    // run on.
    explicit QuarnDNSServer(std::vector<std::string> configuredTLDs, unsigned udpReaders = 0);
    // Closes the listeners without reporting and waits for the server's threads.
    ~QuarnDNSServer();

    QuarnDNSServer(const QuarnDNSServer&) = delete;
    QuarnDNSServer& operator=(const QuarnDNSServer&) = delete;

    // Set before start; earlier events are not replayed.
    void setCallbacks(QueryCallback onQuery, StatusCallback onStatusChanged);
    // An empty list stands for "test"; the next query already uses the new list.
    void updateConfiguredTLDs(std::vector<std::string> tlds);
    QuarnDNSRuntimeStatus currentStatus() const;

    // Stops first, then listens on 127.0.0.1:`port` over UDP and TCP; a port
    // another responder holds fails, never shared. Port 0
    // takes a free UDP port and the same port for TCP when it is free too.
    // The status reports of the two listeners are made before this returns.
    void start(std::uint16_t port);
    // Closes both listeners and reports a stopped status that keeps the port
    // and the query count. Queries already being answered over TCP finish.
    void stop();

    // While UDP listens: how many datagrams each of its readers answered
    // since the start; empty otherwise.
    std::vector<std::uint64_t> udpAnswersByReader() const;

    // Answers one query, counts it and reports it to the callbacks.
    platform::Bytes handleQueryPacket(std::span<const std::uint8_t> query, const std::string& clientAddress);

private:
    struct Listeners;
    struct UDPListener;
    enum class Transport { udp, tcp };
    enum class ListenerState { ready, failed };

    // `describeClient` is called only when a query callback wants the address.
    platform::Bytes answer(std::span<const std::uint8_t> query, const std::function<std::string()>& describeClient);
    void reportListenerState(Transport transport, ListenerState state, std::uint16_t requestedPort,
                             const std::string& error, std::error_code code = {});
    void publish(const QuarnDNSRuntimeStatus& status);
    void closeListeners(bool report);

    // Binds the UDP socket of `listeners` to 127.0.0.1:`port` with a
    // descriptor for each reader, replacing any it had.
    asio::error_code bindUDP(Listeners& listeners, std::uint16_t port);
    asio::awaitable<void> serveUDP(std::shared_ptr<Listeners> listeners, UDPListener& udp);
    asio::awaitable<void> serveTCPConnection(asio::ip::tcp::socket socket, asio::ip::tcp::endpoint peer);

    struct MutableState {
        std::shared_ptr<const std::vector<std::string>> configuredTLDs;
        QuarnDNSRuntimeStatus status;
        QueryCallback onQuery;
        StatusCallback onStatusChanged;
    };

    mutable std::mutex stateLock_;
    MutableState state_;

    mutable std::mutex listenerLock_;
    std::shared_ptr<Listeners> listeners_;
    const unsigned udpReaderCount_;

    // Declared last: its threads stop before anything they use goes away.
    platform::ServerRuntime runtime_;
};

} // namespace zentoquarn
