#include "Platform/ServerRuntime.hpp"

#include <pthread.h>

#include <algorithm>
#include <utility>

namespace platform {

ServerRuntime::ServerRuntime(std::string name, unsigned threadCount)
    : name_(std::move(name)), context_(static_cast<int>(std::max(1u, threadCount))) {
    guard_.emplace(asio::make_work_guard(context_));
    // Linux shows 15 characters of a thread's name; the end of a reverse-DNS
    // label is the part that tells servers apart.
    const std::string threadName = name_.size() > 15 ? name_.substr(name_.size() - 15) : name_;
    for (unsigned i = 0; i < std::max(1u, threadCount); ++i) {
        threads_.emplace_back([this] { context_.run(); });
        // Named here rather than by the thread itself, so the name is there
        // as soon as the runtime is.
        pthread_setname_np(threads_.back().native_handle(), threadName.c_str());
    }
}

ServerRuntime::~ServerRuntime() { shutdown(); }

bool ServerRuntime::isRuntimeThread() const {
    const auto self = std::this_thread::get_id();
    return std::any_of(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == self; });
}

void ServerRuntime::shutdown() {
    guard_.reset();
    context_.stop();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

} // namespace platform
