#include "Platform/DatagramBatch.hpp"

#include <cerrno>
#include <sys/socket.h>
#include <sys/uio.h>

namespace platform {

struct DatagramBatch::Messages {
    std::vector<mmsghdr> received;
    std::vector<iovec> receivedData;
    std::vector<mmsghdr> replies;
    std::vector<iovec> replyData;
};

DatagramBatch::DatagramBatch(std::size_t capacity, std::size_t datagramBytes)
    : capacity_(capacity), datagramBytes_(datagramBytes),
      // Left uninitialised: the kernel writes only what arrives, so pages no
      // datagram reached are never touched.
      buffers_(new std::uint8_t[capacity * datagramBytes]), senders_(capacity),
      messages_(std::make_unique<Messages>()) {
    messages_->received.resize(capacity);
    messages_->receivedData.resize(capacity);
    messages_->replies.reserve(capacity);
    messages_->replyData.reserve(capacity);
}

DatagramBatch::~DatagramBatch() = default;

std::size_t DatagramBatch::receive(int descriptor, std::error_code& error) {
    error.clear();
    received_ = 0;
    messages_->replies.clear();
    messages_->replyData.clear();
    for (std::size_t i = 0; i < capacity_; ++i) {
        messages_->receivedData[i] = iovec{buffers_.get() + i * datagramBytes_, datagramBytes_};
        mmsghdr& header = messages_->received[i];
        header = mmsghdr{};
        header.msg_hdr.msg_name = senders_[i].data();
        header.msg_hdr.msg_namelen = static_cast<socklen_t>(senders_[i].capacity());
        header.msg_hdr.msg_iov = &messages_->receivedData[i];
        header.msg_hdr.msg_iovlen = 1;
    }
    int count;
    do {
        count = ::recvmmsg(descriptor, messages_->received.data(), static_cast<unsigned>(capacity_), MSG_DONTWAIT,
                           nullptr);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) error = std::error_code(errno, std::system_category());
        return 0;
    }
    received_ = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < received_; ++i) senders_[i].resize(messages_->received[i].msg_hdr.msg_namelen);
    return received_;
}

std::span<const std::uint8_t> DatagramBatch::datagram(std::size_t index) const {
    return {buffers_.get() + index * datagramBytes_, messages_->received[index].msg_len};
}

const asio::ip::udp::endpoint& DatagramBatch::sender(std::size_t index) const { return senders_[index]; }

void DatagramBatch::reply(std::size_t index, std::span<const std::uint8_t> bytes) {
    // The headers point into replyData, so it must not move: it holds at
    // most one entry per datagram, as reserved.
    if (index >= received_ || messages_->replies.size() >= capacity_) return;
    messages_->replyData.push_back(iovec{const_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    mmsghdr header{};
    header.msg_hdr.msg_name = senders_[index].data();
    header.msg_hdr.msg_namelen = static_cast<socklen_t>(senders_[index].size());
    header.msg_hdr.msg_iov = &messages_->replyData.back();
    header.msg_hdr.msg_iovlen = 1;
    messages_->replies.push_back(header);
}

void DatagramBatch::sendReplies(int descriptor) {
    std::vector<mmsghdr>& replies = messages_->replies;
    std::size_t sent = 0;
    while (sent < replies.size()) {
        const int count = ::sendmmsg(descriptor, replies.data() + sent, static_cast<unsigned>(replies.size() - sent),
                                     MSG_DONTWAIT);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break; // the socket's buffer is full: the rest would fail alike
        } else {
            ++sent; // this reply failed on its own (its sender, for example): the next ones may go
        }
    }
    replies.clear();
    messages_->replyData.clear();
}

} // namespace platform
