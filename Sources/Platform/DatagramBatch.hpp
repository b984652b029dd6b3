#pragma once

#include <asio/ip/udp.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

namespace platform {

// The datagrams queued on one non-blocking UDP socket, taken in one system
// call, and the replies to them given back in one: under load a server
// otherwise makes two calls per datagram (recvmmsg and sendmmsg in place of
// recvfrom and sendto for each).
class DatagramBatch {
public:
    // Up to `capacity` datagrams of up to `datagramBytes` each (longer ones
    // arrive cut, as with any receive into a buffer that size).
    DatagramBatch(std::size_t capacity, std::size_t datagramBytes);
    ~DatagramBatch();
    DatagramBatch(const DatagramBatch&) = delete;
    DatagramBatch& operator=(const DatagramBatch&) = delete;

    // Takes what is queued on `descriptor`, up to the capacity, dropping the
    // replies of the batch before. 0 with no error: nothing is queued.
    std::size_t receive(int descriptor, std::error_code& error);

    std::span<const std::uint8_t> datagram(std::size_t index) const;
    const asio::ip::udp::endpoint& sender(std::size_t index) const;

    // Queues the reply to datagram `index`; `bytes` must stay as they are
    // until `sendReplies` returns.
    void reply(std::size_t index, std::span<const std::uint8_t> bytes);

    // Sends the queued replies, each to the sender of its datagram. A reply
    // the socket cannot take is dropped, as any datagram may be; the others
    // still go.
    void sendReplies(int descriptor);

private:
    struct Messages;
    std::size_t capacity_;
    std::size_t datagramBytes_;
    std::unique_ptr<std::uint8_t[]> buffers_;
    std::vector<asio::ip::udp::endpoint> senders_;
    std::unique_ptr<Messages> messages_;
    std::size_t received_ = 0;
};

} // namespace platform
