#pragma once

#include "Platform/Bytes.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>

#include <cstddef>
#include <utility>

namespace zentoquarn {

// The stream under a server-side TLS stream: it first hands out the bytes
// already read from the socket in the clear (the ClientHello that chose the
// certificate), then reads the socket itself. Writes go straight to the
// socket, which the caller owns and keeps alive for as long as this stream.
class QuarnReplayStream {
public:
    using executor_type = asio::ip::tcp::socket::executor_type;
    using lowest_layer_type = asio::ip::tcp::socket::lowest_layer_type;

    QuarnReplayStream(asio::ip::tcp::socket& socket, platform::Bytes alreadyRead)
        : socket_(&socket), replay_(std::move(alreadyRead)) {}

    executor_type get_executor() { return socket_->get_executor(); }
    lowest_layer_type& lowest_layer() { return socket_->lowest_layer(); }
    const lowest_layer_type& lowest_layer() const { return socket_->lowest_layer(); }

    template <typename MutableBuffers, typename ReadToken>
    auto async_read_some(const MutableBuffers& buffers, ReadToken&& token) {
        return asio::async_initiate<ReadToken, void(asio::error_code, std::size_t)>(
            [this](auto handler, const MutableBuffers& into) {
                if (replayed_ < replay_.size()) {
                    const std::size_t count =
                        asio::buffer_copy(into, asio::buffer(replay_.data() + replayed_, replay_.size() - replayed_));
                    replayed_ += count;
                    if (replayed_ == replay_.size()) {
                        replay_ = {};
                        replayed_ = 0;
                    }
                    // Never completed inside the initiating call.
                    const auto executor = asio::get_associated_executor(handler, socket_->get_executor());
                    asio::post(executor, [completion = std::move(handler), count]() mutable {
                        std::move(completion)(asio::error_code(), count);
                    });
                    return;
                }
                // asio's own receive, which tries a read before it waits:
                // under TLS the next read comes a turn of the event loop after
                // the reply (the TLS write completes through the queue), by
                // when the next request has often arrived. Measured, waiting
                // first cost more than the reads it saved here.
                socket_->async_read_some(into, std::move(handler));
            },
            token, buffers);
    }

    template <typename ConstBuffers, typename WriteToken>
    auto async_write_some(const ConstBuffers& buffers, WriteToken&& token) {
        return socket_->async_write_some(buffers, std::forward<WriteToken>(token));
    }

private:
    asio::ip::tcp::socket* socket_;
    platform::Bytes replay_;
    std::size_t replayed_ = 0;
};

} // namespace zentoquarn
