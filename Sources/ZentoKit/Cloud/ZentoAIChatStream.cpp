#include "ZentoKit/Cloud/ZentoAIChatStream.hpp"

#include "Platform/HTTPClient.hpp"

#include <iterator>
#include <stdexcept>
#include <utility>

namespace zentokit {

bool ZentoAIChatStream::Channel::yield(std::string piece) {
    std::vector<std::string> pieces;
    pieces.push_back(std::move(piece));
    return yield(std::move(pieces));
}

bool ZentoAIChatStream::Channel::yield(std::vector<std::string> pieces) {
    if (pieces.empty()) {
        return true;
    }
    std::unique_ptr<Waiter> waiter;
    std::string first;
    {
        std::lock_guard lock(mutex_);
        if (finished_) {
            return false;
        }
        auto rest = pieces.begin();
        if (waiter_) {
            waiter = std::move(waiter_);
            first = std::move(*rest++);
        }
        for (; rest != pieces.end(); ++rest) {
            queuedBytes_ += rest->size();
            pieces_.push_back(std::move(*rest));
        }
    }
    if (waiter) {
        waiter->complete(nullptr, std::move(first));
    }
    return true;
}

std::string ZentoAIChatStream::Channel::popFront(std::unique_ptr<RoomWaiter>& wake) {
    std::string piece = std::move(pieces_.front());
    pieces_.pop_front();
    queuedBytes_ -= piece.size();
    if (roomWaiter_ && hasRoom()) {
        wake = std::move(roomWaiter_);
    }
    return piece;
}

asio::awaitable<void> ZentoAIChatStream::Channel::waitForRoom() {
    {
        std::lock_guard lock(mutex_);
        if (finished_ || hasRoom()) {
            co_return;
        }
    }
    auto start = [this](std::unique_ptr<RoomWaiter> waiter) {
        {
            std::lock_guard lock(mutex_);
            if (!finished_ && !hasRoom()) {
                roomWaiter_ = std::move(waiter);
                return;
            }
        }
        waiter->complete(nullptr, true);
    };
    // The producer was cancelled while it waited.
    auto abort = [this] {
        std::unique_ptr<RoomWaiter> waiter;
        {
            std::lock_guard lock(mutex_);
            waiter = std::move(roomWaiter_);
        }
        if (waiter) {
            waiter->complete(nullptr, false);
        }
    };
    co_await platform::detail::awaitCompletion<bool>(std::move(start), std::move(abort));
}

void ZentoAIChatStream::Channel::finish(std::exception_ptr error) {
    std::unique_ptr<Waiter> waiter;
    {
        std::lock_guard lock(mutex_);
        if (finished_) {
            return;
        }
        finished_ = true;
        onTermination_ = nullptr;
        if (!waiter_) {
            error_ = error;
            return;
        }
        waiter = std::move(waiter_);
    }
    // The waiting consumer has seen every queued piece: it gets the end now.
    waiter->complete(error, std::nullopt);
}

void ZentoAIChatStream::Channel::cancel() {
    std::unique_ptr<Waiter> waiter;
    std::unique_ptr<RoomWaiter> producer;
    std::function<void()> onTermination;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        pieces_.clear();
        queuedBytes_ = 0;
        waiter = std::move(waiter_);
        producer = std::move(roomWaiter_);
        if (!finished_) {
            finished_ = true;
            error_ = nullptr;
            onTermination = std::move(onTermination_);
        }
    }
    if (onTermination) {
        onTermination();
    }
    if (waiter) {
        waiter->complete(nullptr, std::nullopt);
    }
    if (producer) {
        producer->complete(nullptr, false);
    }
}

bool ZentoAIChatStream::Channel::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void ZentoAIChatStream::Channel::setTerminationHandler(std::function<void()> handler) {
    bool runNow = false;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            runNow = true;
        } else if (!finished_) {
            onTermination_ = std::move(handler);
        }
    }
    if (runNow && handler) {
        handler();
    }
}

ZentoAIChatStream::ZentoAIChatStream() : channel_(std::make_shared<Channel>()) {}

ZentoAIChatStream& ZentoAIChatStream::operator=(ZentoAIChatStream&& other) noexcept {
    if (this != &other) {
        cancel();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

ZentoAIChatStream::~ZentoAIChatStream() { cancel(); }

void ZentoAIChatStream::cancel() {
    if (channel_) {
        channel_->cancel();
    }
}

asio::awaitable<std::optional<std::string>> ZentoAIChatStream::next() {
    auto channel = channel_;
    if (!channel) {
        co_return std::nullopt;
    }
    {
        // A queued piece is handed over without suspending.
        std::unique_ptr<Channel::RoomWaiter> producer;
        std::optional<std::string> piece;
        {
            std::lock_guard lock(channel->mutex_);
            if (!channel->pieces_.empty()) {
                piece = channel->popFront(producer);
            }
        }
        if (producer) {
            producer->complete(nullptr, true);
        }
        if (piece) {
            co_return piece;
        }
    }
    auto take = [channel](std::unique_ptr<Channel::Waiter> waiter) {
        std::optional<std::string> piece;
        std::exception_ptr error;
        std::unique_ptr<Channel::RoomWaiter> producer;
        {
            std::lock_guard lock(channel->mutex_);
            if (!channel->pieces_.empty()) {
                piece = channel->popFront(producer);
            } else if (channel->finished_) {
                // The ending error is handed over once.
                error = std::exchange(channel->error_, nullptr);
            } else if (channel->waiter_) {
                error = std::make_exception_ptr(std::logic_error("A chat stream has one consumer at a time"));
            } else {
                channel->waiter_ = std::move(waiter);
                return;
            }
        }
        if (producer) {
            producer->complete(nullptr, true);
        }
        waiter->complete(error, std::move(piece));
    };
    // The consumer's task was cancelled while it waited: the stream ends.
    auto abort = [weak = std::weak_ptr<Channel>(channel)] {
        if (auto live = weak.lock()) {
            live->cancel();
        }
    };
    co_return co_await platform::detail::awaitCompletion<std::optional<std::string>>(std::move(take),
                                                                                       std::move(abort));
}

} // namespace zentokit
