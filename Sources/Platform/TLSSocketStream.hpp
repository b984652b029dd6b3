#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/OpenSSLHandles.hpp"
#include "Platform/TLSStream.hpp"

#include <asio/buffer.hpp>
#include <asio/error_code.hpp>
#include <asio/ip/tcp.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// TLS straight over a non-blocking TCP socket. OpenSSL writes its records
// into the socket itself, so a reply leaves within the call that encrypts it,
// and reads them from a buffer the caller fills from the socket: no record
// passes through a pair of memory BIOs, and no extra turn of the event loop
// completes a write.
//
// The stream never waits. Each step either finishes, with a count or an
// error, or says what it needs before it can go on: input (receive into
// `inputSpace()` through the socket's event queue, hand the outcome to
// `received`, then take the step again) or room in the socket (wait until it
// is writable, then take the step again with the same arguments). Steps are
// taken on the socket's own thread; a read and a write may each wait at the
// same time, as long as only one receive into `inputSpace()` is under way.
//
// Errors are those of asio's TLS stream: OpenSSL's code in asio's SSL
// category, `asio::error::eof` after the peer's close alert,
// `asio::ssl::error::stream_truncated` when the peer's stream ends without one,
// and the socket's own error when a receive or send failed.
class TLSSocketStream {
public:
    enum class Need { nothing, input, output };
    struct Step {
        Need need = Need::nothing;
        asio::error_code error;
        std::size_t count = 0;
    };

    // The server side, taking over `connection` (`newTLSServerConnection`);
    // `alreadyReceived` is read before anything from the socket. The socket
    // is kept by reference and must outlive the stream.
    TLSSocketStream(asio::ip::tcp::socket& socket, SSL* connection, Bytes alreadyReceived);
    // The client side, made from `context` (`TLSClientOptions::context`).
    TLSSocketStream(asio::ip::tcp::socket& socket, asio::ssl::context& context);
    ~TLSSocketStream();
    TLSSocketStream(const TLSSocketStream&) = delete;
    TLSSocketStream& operator=(const TLSSocketStream&) = delete;

    SSL* native_handle() const { return connection_; }

    Step handshake();
    Step read(asio::mutable_buffer into);
    Step write(asio::const_buffer from);

    // Sends the close alert, once, while the connection can still carry it:
    // the handshake finished and no step failed. Taken just before the socket
    // closes, so the peer can tell the end of the stream from a cut; it never
    // waits, and a socket without room for the alert closes without it.
    void announceClose();

    // Of the bytes written through the stream, those whose records lie whole
    // within the first `acknowledged` bytes the socket carried (handshake and
    // alerts are counted there too): what a peer that acknowledged that much
    // could read. Exact for the latest writes; for older ones it may say a
    // little less, never more.
    std::uint64_t writtenWithin(std::uint64_t acknowledged) const;

    // Whether anything came that a read has not taken: decrypted bytes, part
    // of a record, received bytes, or the end the last receive met.
    bool holdsInput() const;

    // Where the receive for a step that needs input goes.
    asio::mutable_buffer inputSpace();
    // What that receive brought: `count` bytes, or the error that ended the
    // socket's stream (the next step reports it).
    void received(const asio::error_code& error, std::size_t count);

private:
    struct Transport;

    void attach();
    Step finish(int result, std::size_t count);
    void noteWriteEnd();
    asio::error_code inputFailure() const;

    asio::ip::tcp::socket* socket_;
    SSL* connection_ = nullptr;
    std::unique_ptr<std::uint8_t[]> input_;
    std::size_t inputCapacity_ = 0;
    std::size_t inputBegin_ = 0;
    std::size_t inputEnd_ = 0;
    asio::error_code inputError_;
    asio::error_code outputError_;
    // OpenSSL's rule: after such a failure the connection sends nothing more.
    bool failed_ = false;

    // Every byte handed to the socket (records of any kind), and every byte
    // written through the stream.
    std::uint64_t sent_ = 0;
    std::uint64_t written_ = 0;
    // Where both stood after each write: the latest ones each, older ones
    // thinned to every other one whenever the list fills.
    struct WriteEnd {
        std::uint64_t sent = 0;
        std::uint64_t written = 0;
    };
    static constexpr std::size_t kWriteEnds = 32;
    std::array<WriteEnd, kWriteEnds> writeEnds_{};
    std::size_t writeEndCount_ = 0;
};

} // namespace platform
