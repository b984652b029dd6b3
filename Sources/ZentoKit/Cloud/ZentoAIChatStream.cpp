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
        pieces_.insert(pieces_.end(), std::make_move_iterator(rest), std::make_move_iterator(pieces.end()));
    }
    if (waiter) {
        waiter->complete(nullptr, std::move(first));
    }
    return true;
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
    std::function<void()> onTermination;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        pieces_.clear();
        waiter = std::move(waiter_);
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
        std::lock_guard lock(channel->mutex_);
        if (!channel->pieces_.empty()) {
            std::string piece = std::move(channel->pieces_.front());
            channel->pieces_.pop_front();
            co_return piece;
        }
    }
    auto take = [channel](std::unique_ptr<Channel::Waiter> waiter) {
        std::optional<std::string> piece;
        std::exception_ptr error;
        {
            std::lock_guard lock(channel->mutex_);
            if (!channel->pieces_.empty()) {
                piece = std::move(channel->pieces_.front());
                channel->pieces_.pop_front();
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
