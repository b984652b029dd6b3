#pragma once

#include "ZentoQuarnRuntime/HostEventText.hpp"
#include "ZentoQuarnRuntime/HostEvents.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zentoquarn {

// Standard output of the host: whole lines only, from any thread. Status
// lines are printed when they change, so a server that republishes the same
// status prints nothing.
//
// Lines are queued and written by the console's own thread, in the order
// they were queued: a server thread that reports a request never waits for
// the terminal or the pipe behind standard output.
class HostConsole : public HostEvents {
public:
    HostConsole();
    // Writes every line still queued, then ends the console's thread.
    ~HostConsole() override;
    HostConsole(const HostConsole&) = delete;
    HostConsole& operator=(const HostConsole&) = delete;

    // While held, a status only replaces the server's pending one: a start
    // passes through states ("stopped", UDP before TCP) and only where it
    // ends is worth a line. Releasing prints each pending status that
    // differs from the server's last printed one, in the order the servers
    // first reported.
    void holdStatuses();
    void releaseStatuses();

    void line(const std::string& text) override;
    void status(const std::string& server, const std::string& text) override;
    void requestLog(const QuarnRequestLog& log) override;

    static constexpr std::size_t maxDetailLines = HostEventText::maxDetailLines;

    static std::string formatRequestLog(const QuarnRequestLog& log) { return HostEventText::formatRequestLog(log); }
    static std::string formatMail(const CaughtDevEmail& email) { return HostEventText::formatMail(email); }
    static std::string formatDump(const DumpEntry& dump) { return HostEventText::formatDump(dump); }

private:
    void enqueue(std::string text);
    // Queues "<server>: <text>" unless it is the server's last printed status.
    // True when the status made a line (it differs from the server's last).
    bool queueStatusLocked(const std::string& server, const std::string& text);
    void writeLines();

    std::mutex lock_;
    std::condition_variable queued_;
    std::deque<std::string> lines_;
    bool ending_ = false;
    std::map<std::string, std::string> lastStatus_;
    bool holding_ = false;
    std::vector<std::pair<std::string, std::string>> heldStatuses_;
    // Last, so that it starts once everything it uses is there.
    std::thread writer_;
};

} // namespace zentoquarn
