#include "Platform/TLSSocketStream.hpp"

#include <asio/error.hpp>
#include <asio/ssl/context.hpp>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <sys/socket.h>

namespace platform {

namespace {

// The largest TLS record with its header and the most a cipher adds: a
// receive of this size holds at least one whole record.
constexpr std::size_t kInputBytes = 17 * 1024;

} // namespace

// The BIO under the connection: reads come from the stream's input buffer,
// writes go straight into the socket.
struct TLSSocketStream::Transport {
    static TLSSocketStream& streamOf(BIO* bio) { return *static_cast<TLSSocketStream*>(BIO_get_data(bio)); }

    static int read(BIO* bio, char* into, std::size_t size, std::size_t* count) {
        BIO_clear_retry_flags(bio);
        TLSSocketStream& stream = streamOf(bio);
        const std::size_t held = stream.inputEnd_ - stream.inputBegin_;
        if (held == 0) {
            // Even after the socket's stream ended: the step that asked then
            // reports the end the way asio's stream does, not as OpenSSL's
            // own unexpected-end error.
            BIO_set_retry_read(bio);
            *count = 0;
            return 0;
        }
        const std::size_t taken = std::min(held, size);
        std::memcpy(into, stream.input_.get() + stream.inputBegin_, taken);
        stream.inputBegin_ += taken;
        *count = taken;
        return 1;
    }

    static int write(BIO* bio, const char* from, std::size_t size, std::size_t* count) {
        BIO_clear_retry_flags(bio);
        TLSSocketStream& stream = streamOf(bio);
        *count = 0;
        // Looked up on every write: a closed socket reports -1 here rather
        // than a number the system may since have given to another socket.
        const int descriptor = stream.socket_->native_handle();
        for (;;) {
            const ssize_t sent = ::send(descriptor, from, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0) {
                *count = static_cast<std::size_t>(sent);
                stream.sent_ += *count;
                return 1;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                BIO_set_retry_write(bio);
                return 0;
            }
            stream.outputError_ = asio::error_code(errno, asio::error::get_system_category());
            return 0;
        }
    }

    static long control(BIO*, int command, long, void*) {
        // Records leave with each write; nothing waits in the BIO.
        return command == BIO_CTRL_FLUSH ? 1 : 0;
    }

    static int create(BIO* bio) {
        BIO_set_init(bio, 1);
        return 1;
    }

    static BIO_METHOD* method() {
        static BIO_METHOD* const made = [] {
            BIO_METHOD* bioMethod =
                BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "TLS socket stream");
            BIO_meth_set_read_ex(bioMethod, &Transport::read);
            BIO_meth_set_write_ex(bioMethod, &Transport::write);
            BIO_meth_set_ctrl(bioMethod, &Transport::control);
            BIO_meth_set_create(bioMethod, &Transport::create);
            return bioMethod;
        }();
        return made;
    }
};

TLSSocketStream::TLSSocketStream(asio::ip::tcp::socket& socket, SSL* connection, Bytes alreadyReceived)
    : socket_(&socket), connection_(connection) {
    inputCapacity_ = std::max(kInputBytes, alreadyReceived.size());
    input_ = std::make_unique_for_overwrite<std::uint8_t[]>(inputCapacity_);
    if (!alreadyReceived.empty()) std::memcpy(input_.get(), alreadyReceived.data(), alreadyReceived.size());
    inputEnd_ = alreadyReceived.size();
    attach();
    SSL_set_accept_state(connection_);
}

TLSSocketStream::TLSSocketStream(asio::ip::tcp::socket& socket, asio::ssl::context& context)
    : socket_(&socket), connection_(SSL_new(context.native_handle())) {
    if (connection_ == nullptr) {
        const asio::error_code error(static_cast<int>(ERR_get_error()), asio::error::get_ssl_category());
        throw std::system_error(error, "TLS connection");
    }
    inputCapacity_ = kInputBytes;
    input_ = std::make_unique_for_overwrite<std::uint8_t[]>(inputCapacity_);
    attach();
    SSL_set_connect_state(connection_);
}

TLSSocketStream::~TLSSocketStream() { SSL_free(connection_); }

void TLSSocketStream::attach() {
    // Partial writes let a long send report its progress record by record;
    // the record buffers are kept rather than freed whenever they empty,
    // which a keep-alive connection would pay for on every request.
    SSL_set_mode(connection_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_clear_mode(connection_, SSL_MODE_RELEASE_BUFFERS);
    // A renegotiation would have a write wait for input that only a read
    // receives; servers refuse clients' requests to renegotiate anyway.
    SSL_set_options(connection_, SSL_OP_NO_RENEGOTIATION);
    BIO* transport = BIO_new(Transport::method());
    BIO_set_data(transport, this);
    SSL_set_bio(connection_, transport, transport);
}

TLSSocketStream::Step TLSSocketStream::handshake() {
    ERR_clear_error();
    const int result = SSL_do_handshake(connection_);
    return finish(result, 0);
}

TLSSocketStream::Step TLSSocketStream::read(asio::mutable_buffer into) {
    // Nothing received and nothing held inside OpenSSL (no decrypted bytes,
    // no part of a record): the read could only ask for input, which is
    // what a keep-alive connection's read after each reply comes to.
    if (SSL_is_init_finished(connection_) && !holdsInput()) {
        return {Need::input, {}, 0};
    }
    ERR_clear_error();
    std::size_t count = 0;
    const int result = SSL_read_ex(connection_, into.data(), into.size(), &count);
    return finish(result, count);
}

TLSSocketStream::Step TLSSocketStream::write(asio::const_buffer from) {
    if (from.size() == 0) return {};
    ERR_clear_error();
    std::size_t count = 0;
    const int result = SSL_write_ex(connection_, from.data(), from.size(), &count);
    const Step step = finish(result, count);
    if (step.count > 0) {
        written_ += step.count;
        noteWriteEnd();
    }
    return step;
}

void TLSSocketStream::noteWriteEnd() {
    if (writeEndCount_ == kWriteEnds) {
        // Every other one goes, the latest staying: the list keeps its size,
        // and only older writes are known more coarsely.
        for (std::size_t index = 0; index < kWriteEnds / 2; ++index) writeEnds_[index] = writeEnds_[2 * index + 1];
        writeEndCount_ = kWriteEnds / 2;
    }
    writeEnds_[writeEndCount_++] = {sent_, written_};
}

std::uint64_t TLSSocketStream::writtenWithin(std::uint64_t acknowledged) const {
    if (acknowledged >= sent_) return written_;
    for (std::size_t index = writeEndCount_; index-- > 0;) {
        if (writeEnds_[index].sent <= acknowledged) return writeEnds_[index].written;
    }
    return 0;
}

void TLSSocketStream::announceClose() {
    const bool alreadySent = (SSL_get_shutdown(connection_) & SSL_SENT_SHUTDOWN) != 0;
    if (failed_ || alreadySent || !SSL_is_init_finished(connection_)) return;
    ERR_clear_error();
    // Sends our alert without waiting for the peer's; with a record still
    // half written the alert stays unsent.
    SSL_shutdown(connection_);
    ERR_clear_error();
}

bool TLSSocketStream::holdsInput() const {
    return inputBegin_ < inputEnd_ || static_cast<bool>(inputError_) || SSL_has_pending(connection_) != 0;
}

asio::mutable_buffer TLSSocketStream::inputSpace() {
    if (inputBegin_ == inputEnd_) inputBegin_ = inputEnd_ = 0;
    return asio::buffer(input_.get() + inputEnd_, inputCapacity_ - inputEnd_);
}

void TLSSocketStream::received(const asio::error_code& error, std::size_t count) {
    inputEnd_ = std::min(inputCapacity_, inputEnd_ + count);
    if (count == 0 && error) inputError_ = error;
}

asio::error_code TLSSocketStream::inputFailure() const {
    // An end of the socket's stream without the peer's close alert is a
    // truncation, as asio reports it.
    if (inputError_ == asio::error::eof && (SSL_get_shutdown(connection_) & SSL_RECEIVED_SHUTDOWN) == 0) {
        return asio::ssl::error::stream_truncated;
    }
    return inputError_;
}

TLSSocketStream::Step TLSSocketStream::finish(int result, std::size_t count) {
    if (result > 0) return {Need::nothing, {}, count};
    const int failure = SSL_get_error(connection_, result);
    const unsigned long queued = ERR_get_error();
    const asio::error_code openSSLError(static_cast<int>(queued), asio::error::get_ssl_category());
    switch (failure) {
    case SSL_ERROR_WANT_READ:
        if (inputError_) return {Need::nothing, inputFailure(), 0};
        return {Need::input, {}, 0};
    case SSL_ERROR_WANT_WRITE:
        return {Need::output, {}, 0};
    case SSL_ERROR_ZERO_RETURN:
        return {Need::nothing, asio::error::eof, 0};
    case SSL_ERROR_SSL:
        failed_ = true;
        return {Need::nothing, openSSLError, 0};
    case SSL_ERROR_SYSCALL:
        failed_ = true;
        if (queued != 0) return {Need::nothing, openSSLError, 0};
        if (outputError_) return {Need::nothing, outputError_, 0};
        if (inputError_) return {Need::nothing, inputFailure(), 0};
        return {Need::nothing, asio::ssl::error::unspecified_system_error, 0};
    default:
        return {Need::nothing, asio::ssl::error::unexpected_result, 0};
    }
}

} // namespace platform
