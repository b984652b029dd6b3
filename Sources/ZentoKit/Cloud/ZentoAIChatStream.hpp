#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::detail {
template <typename T> class Completion;
}

namespace zentokit {

// The pieces of a streamed chat reply, in order, as its one producer reads
// them. Nothing is dropped when the consumer is slow: the producer waits for
// room (`waitForRoom`) before it reads more of the reply, so the queue stays
// within `maxQueuedPieces` and `maxQueuedBytes` (plus what one read brings).
// The stream ends once, normally or with an error; `cancel()`, destroying the
// stream or cancelling the coroutine that waits in `next()` ends it without
// an error and cancels the producer.
class ZentoAIChatStream {
public:
    // What the producer and the stream share. The producer feeds it; the
    // termination handler cancels the producer.
    class Channel {
    public:
        static constexpr std::size_t maxQueuedPieces = 256;
        static constexpr std::size_t maxQueuedBytes = 1024 * 1024;

        // False once the stream has ended (the pieces are dropped). Pieces
        // handed over together wake a waiting consumer once.
        bool yield(std::string piece);
        bool yield(std::vector<std::string> pieces);
        // The producer's side: returns once the queue has room again, or at
        // once when it has; also when the stream ended or the waiting
        // coroutine is cancelled (check `isCancelled` after it). One producer.
        asio::awaitable<void> waitForRoom();
        // Ends the stream; later calls do nothing.
        void finish(std::exception_ptr error = nullptr);
        // The consumer's side: ends the stream without an error, drops what is
        // queued and runs the termination handler.
        void cancel();
        bool isCancelled() const;
        // Runs once, when the consumer cancels; not when the producer finishes.
        void setTerminationHandler(std::function<void()> handler);

    private:
        friend class ZentoAIChatStream;
        using Waiter = platform::detail::Completion<std::optional<std::string>>;
        using RoomWaiter = platform::detail::Completion<bool>;

        bool hasRoom() const { return pieces_.size() < maxQueuedPieces && queuedBytes_ < maxQueuedBytes; }
        // Under the lock: the front piece, and the producer to wake when its
        // leaving made room.
        std::string popFront(std::unique_ptr<RoomWaiter>& wake);

        mutable std::mutex mutex_;
        std::deque<std::string> pieces_;
        std::size_t queuedBytes_ = 0;
        std::unique_ptr<RoomWaiter> roomWaiter_;
        bool finished_ = false;
        bool cancelled_ = false;
        std::exception_ptr error_;
        std::unique_ptr<Waiter> waiter_;
        std::function<void()> onTermination_;
    };

    // A stream and the channel its producer feeds.
    ZentoAIChatStream();
    ZentoAIChatStream(ZentoAIChatStream&&) noexcept = default;
    ZentoAIChatStream& operator=(ZentoAIChatStream&& other) noexcept;
    ZentoAIChatStream(const ZentoAIChatStream&) = delete;
    ZentoAIChatStream& operator=(const ZentoAIChatStream&) = delete;
    ~ZentoAIChatStream();

    const std::shared_ptr<Channel>& channel() const { return channel_; }

    // The next piece; nothing once the stream ended normally or was
    // cancelled. The ending error is thrown once, then the stream answers
    // nothing. One consumer at a time.
    asio::awaitable<std::optional<std::string>> next();
    void cancel();

private:
    std::shared_ptr<Channel> channel_;
};

} // namespace zentokit
