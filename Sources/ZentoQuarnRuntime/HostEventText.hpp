#pragma once

#include "ZentoQuarnCore/Models/CaughtDevEmail.hpp"
#include "ZentoQuarnCore/Models/DumpEntry.hpp"
#include "ZentoQuarnCore/Models/QuarnRequestLog.hpp"

#include <cstddef>
#include <string>

namespace zentoquarn {

// The lines the host reports for a request, a caught mail and a dump.
// Mail and dumps come from outside: their control characters are shown as
// U+FFFD, so no text can drive a terminal or fake a line of its own, and
// what is shown of them is bounded, however large they are.
struct HostEventText {
    // Lines shown of a mail or a dump below its first line; a note says how
    // many more there were.
    static constexpr std::size_t maxDetailLines = 200;
    // Bytes shown of one line, as sent (mail's own limit, RFC 5322 section
    // 2.1.1); a longer one is cut, and a note says how many bytes more it had.
    static constexpr std::size_t maxLineBytes = 998;

    static std::string formatRequestLog(const QuarnRequestLog& log);
    // A summary line, then each link and attachment and the text body.
    static std::string formatMail(const CaughtDevEmail& email);
    // A summary line, then the payload text as the dump server formatted it.
    static std::string formatDump(const DumpEntry& dump);
};

} // namespace zentoquarn
