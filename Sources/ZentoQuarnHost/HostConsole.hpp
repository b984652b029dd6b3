#pragma once

#include "ZentoQuarnCore/Models/QuarnRequestLog.hpp"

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

    static std::string formatRequestLog(const QuarnRequestLog& log);

private:
    std::mutex lock_;
    std::map<std::string, std::string> lastStatus_;
};

} // namespace zentoquarn
