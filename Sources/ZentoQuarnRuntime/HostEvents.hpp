#pragma once

#include "ZentoQuarnCore/Models/CaughtDevEmail.hpp"
#include "ZentoQuarnCore/Models/DumpEntry.hpp"
#include "ZentoQuarnCore/Models/QuarnRequestLog.hpp"
#include "ZentoQuarnRuntime/HostEventText.hpp"

#include <string>
#include <string_view>

namespace zentoquarn {

// What the running servers and the host report, for whoever shows it: the
// headless host's standard output, the desktop's status views. Called from
// the servers' own threads and from the thread that reloads, so an
// implementation takes the calls from any thread and returns quickly.
class HostEvents {
public:
    // The status of a server that does not run and has no failure to tell:
    // every server's state before its first start.
    static constexpr std::string_view stoppedStatus = "stopped";

    virtual ~HostEvents() = default;

    // The latest status of one server ("DNS server", "HTTP server", …), such
    // as "running on port 8080"; a server may report the same status again.
    virtual void status(const std::string& server, const std::string& text) = 0;
    // A whole line of its own: reload results, port problems, caught mail and
    // dumps (possibly several lines joined with "\n").
    virtual void line(const std::string& text) = 0;
    // One HTTP request the server answered.
    virtual void requestLog(const QuarnRequestLog& log) = 0;
    // A mail the catcher caught and a dump the dump server received: the
    // user's own data, whole. By default each becomes a line of its own.
    virtual void mail(const CaughtDevEmail& email) { line(HostEventText::formatMail(email)); }
    virtual void dump(const DumpEntry& dump) { line(HostEventText::formatDump(dump)); }
};

} // namespace zentoquarn
