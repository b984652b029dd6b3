#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <asio/awaitable.hpp>

#include "ZentoQuarnCore/Engine/QuarnLoopbackCollector.hpp"
#include "ZentoQuarnCore/Models/DumpEntry.hpp"

namespace zentoquarn {

class QuarnConnectionIO;

struct QuarnDumpRuntimeStatus {
    bool isRunning = false;
    std::uint16_t listeningPort = 23517;
    std::int64_t receivedCount = 0;
    std::optional<std::string> lastError;
    // The system's error behind `lastError` when it has one, for telling
    // failures apart by value (`std::errc`); cleared with it.
    std::error_code lastErrorCode;

    bool operator==(const QuarnDumpRuntimeStatus&) const = default;
};

// A loopback HTTP endpoint that collects debug dumps: every POST, whatever its
// path, is one dump (a JSON body with optional "origin", "label", "color" and
// "payload" members) and is answered with the new entry's id; any other
// method gets a short description of the service. One request per
// connection; nothing is stored, every entry goes to the host's callback.
//
// Callbacks run on the server's own threads (or on the caller's thread for
// the reports of `start` and `stop`), outside every lock, possibly from
// several connections at once. It must not be destroyed from inside one of
// its own callbacks.
class QuarnDumpServer final {
public:
    using DumpCallback = std::function<void(const DumpEntry&)>;
    using StatusCallback = std::function<void(const QuarnDumpRuntimeStatus&)>;

    static constexpr std::string_view kOriginHeader = "X-ZentoQuarn-Origin";
    // How long a connection waits for the client's next bytes before it is
    // closed without a reply, so that an idle client cannot hold it forever.
    static constexpr std::chrono::seconds kDefaultIdleTimeout{30};
    // How long a connection may take to deliver its whole request, however
    // steadily its bytes arrive; past it the connection is closed the same way.
    static constexpr std::chrono::seconds kDefaultRequestDeadline{60};

    explicit QuarnDumpServer(std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout,
                             std::chrono::milliseconds requestDeadline = kDefaultRequestDeadline);
    QuarnDumpServer(const QuarnDumpServer&) = delete;
    QuarnDumpServer& operator=(const QuarnDumpServer&) = delete;

    // Replaces both callbacks; nothing earlier is replayed.
    void setCallbacks(DumpCallback onDumpReceived, StatusCallback onStatusChanged);
    QuarnDumpRuntimeStatus currentStatus() const;

    // Stops first, then listens on 127.0.0.1 at `port` (0: any free port).
    // Never throws: a failure shows in the status.
    void start(std::uint16_t port);
    // Stops listening. Connections already accepted finish their request.
    void stop();

    // The entry for one POST body. A body that is not a JSON object or array
    // is kept as text (empty when it is not UTF-8) with the defaults.
    static DumpEntry parseDumpPayload(std::span<const std::uint8_t> body, std::string_view defaultOrigin);

private:
    asio::awaitable<void> serveConnection(std::shared_ptr<QuarnConnectionIO> connection);

    QuarnLoopbackCollector<QuarnDumpRuntimeStatus, DumpEntry, &QuarnDumpRuntimeStatus::receivedCount>
        collector_;
    std::chrono::milliseconds idleTimeout_;
    std::chrono::milliseconds requestDeadline_;
};

} // namespace zentoquarn
