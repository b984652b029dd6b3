#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Thin wrappers over the BSD socket calls of a one-shot loopback callback
// listener that blocks a thread of its own: a non-blocking listening socket on
// 127.0.0.1, one poll over it, a wake-up pipe and the connections being read,
// non-blocking connections, and writes with MSG_NOSIGNAL so that a browser
// that has gone raises no SIGPIPE. Descriptors are plain ints; the caller
// owns and closes them.
namespace loopbacksocket {

enum class BindStep { socket, bind, listen, port };

struct BoundListener {
    int fd = -1;
    std::uint16_t port = 0;
};

// Opens a listening socket on 127.0.0.1 and a port the system picks, with
// SO_REUSEADDR and the given backlog; on failure the socket is closed and the
// failing step is reported.
struct BindResult {
    std::optional<BoundListener> listener;
    BindStep failedStep = BindStep::socket;
};
BindResult bindEphemeral(int backlog);

struct PollResult {
    int error = 0;            // errno of a failed poll, 0 otherwise
    bool interrupted = false; // the poll was interrupted by a signal
    // Per descriptor, in the order given: input, error or hang-up.
    std::vector<bool> ready;
};
// Polls every descriptor for input; a negative one is skipped (never ready).
PollResult pollReadable(const std::vector<int>& fds, int timeoutMilliseconds);

struct AcceptResult {
    int fd = -1;
    int error = 0;
    bool retry = false; // EINTR or EAGAIN: nothing to accept now
};
// The connection is non-blocking: read it when a poll says so.
AcceptResult acceptConnection(int listenFD);

// Makes a connection blocking again, its reads and writes each bounded by `limit`.
void makeBlocking(int fd, std::chrono::seconds limit);

// One read of at most `capacity` bytes; 0 at end of stream, -1 on an error or time-out.
long receiveSome(int fd, void* buffer, std::size_t capacity);
// One read of what a non-blocking connection holds: the byte count, 0 at end
// of stream, -1 on an error; `wouldBlock` when nothing has arrived yet.
struct Received {
    long bytes = 0;
    bool wouldBlock = false;
};
Received receiveAvailable(int fd, void* buffer, std::size_t capacity);
// Writes all bytes, stopping quietly at the first failed or empty write.
void sendAll(int fd, std::string_view bytes);

void closeDescriptor(int fd);

// A pipe with both ends close-on-exec; absent when the system refuses one.
std::optional<std::pair<int, int>> makePipe();
// Writes one byte of value 1; the result is ignored.
void writeWakeByte(int fd);

} // namespace loopbacksocket

// The path and the raw query of "http://127.0.0.1" followed by a request
// target, read by libcurl's URL parser; absent when no URL forms.
struct RequestTargetParts {
    std::string path;
    std::optional<std::string> query; // still percent-encoded
};
std::optional<RequestTargetParts> parseLoopbackRequestTarget(std::string_view target);

// Decodes every "%XX" escape ("+" stays "+"); absent when a "%" is not
// followed by two hex digits.
std::optional<std::string> strictPercentDecoded(std::string_view text);

} // namespace platform
