#include "ZentoQuarnHost/HostConsole.hpp"

#include "Platform/BackgroundThread.hpp"

#include <algorithm>
#include <iostream>

namespace zentoquarn {

HostConsole::HostConsole() : writer_([this] { writeLines(); }) {}

HostConsole::~HostConsole() {
    {
        std::lock_guard guard(lock_);
        ending_ = true;
    }
    queued_.notify_one();
    writer_.join();
}

void HostConsole::enqueue(std::string text) {
    {
        std::lock_guard guard(lock_);
        lines_.push_back(std::move(text));
    }
    queued_.notify_one();
}

void HostConsole::writeLines() {
    // Printing follows the servers: a queued line waits until the thread that
    // queued it pauses, and several lines are then written at once.
    platform::markCurrentThreadAsBackground();
    std::deque<std::string> batch;
    for (;;) {
        {
            std::unique_lock guard(lock_);
            queued_.wait(guard, [this] { return ending_ || !lines_.empty(); });
            if (lines_.empty()) return; // ending, and everything is written
            batch.swap(lines_);
        }
        for (const std::string& text : batch) std::cout << text << '\n';
        // Flushed at once: the host usually runs with its output in a pipe or a log.
        std::cout.flush();
        batch.clear();
    }
}

void HostConsole::line(const std::string& text) { enqueue(text); }

void HostConsole::holdStatuses() {
    std::lock_guard guard(lock_);
    holding_ = true;
}

void HostConsole::releaseStatuses() {
    {
        std::lock_guard guard(lock_);
        holding_ = false;
        for (const auto& [server, text] : heldStatuses_) queueStatusLocked(server, text);
        heldStatuses_.clear();
    }
    queued_.notify_one();
}

bool HostConsole::queueStatusLocked(const std::string& server, const std::string& text) {
    // Every server starts out stopped, and a start stops it first: only
    // the state it reaches is worth a line.
    auto& last = lastStatus_.try_emplace(server, HostEvents::stoppedStatus).first->second;
    if (last == text) return false;
    last = text;
    lines_.push_back(server + ": " + text);
    return true;
}

void HostConsole::status(const std::string& server, const std::string& text) {
    {
        // Compared and queued under one lock, so the lines keep the order
        // of the statuses they stand for.
        std::lock_guard guard(lock_);
        if (holding_) {
            auto held = std::find_if(heldStatuses_.begin(), heldStatuses_.end(),
                                     [&](const auto& pending) { return pending.first == server; });
            if (held == heldStatuses_.end()) {
                heldStatuses_.emplace_back(server, text);
            } else {
                held->second = text;
            }
            return;
        }
        // The same status again wakes no one.
        if (!queueStatusLocked(server, text)) return;
    }
    queued_.notify_one();
}

void HostConsole::requestLog(const QuarnRequestLog& log) { line(formatRequestLog(log)); }

} // namespace zentoquarn
