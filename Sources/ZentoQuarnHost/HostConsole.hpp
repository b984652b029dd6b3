#pragma once

#include "ZentoQuarnCore/Models/CaughtDevEmail.hpp"
#include "ZentoQuarnCore/Models/DumpEntry.hpp"
#include "ZentoQuarnCore/Models/QuarnRequestLog.hpp"

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace zentoquarn {

// Standard output of the host: whole lines only, from any thread. Status
// lines are printed when they change, so a server that republishes the same
// status prints nothing.
class HostConsole {
public:
    void line(const std::string& text);
    void status(const std::string& server, const std::string& text);
    void requestLog(const QuarnRequestLog& log);

    // Lines shown of a mail or a dump below its first line; a note says how
    // many more there were.
    static constexpr std::size_t maxDetailLines = 200;

    static std::string formatRequestLog(const QuarnRequestLog& log);
    // A summary line, then each link and attachment and the text body.
    static std::string formatMail(const CaughtDevEmail& email);
    // A summary line, then the payload text as the dump server formatted it.
    static std::string formatDump(const DumpEntry& dump);

private:
    std::mutex lock_;
    std::map<std::string, std::string> lastStatus_;
};

} // namespace zentoquarn
