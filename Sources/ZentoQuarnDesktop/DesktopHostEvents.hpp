#pragma once

#include "ZentoQuarnRuntime/HostEvents.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zentokit {
class ZentoAppLogger;
}

namespace zentoquarn {

class ServerStatusModel;

// The desktop's `HostEvents`: status lines and other lines go to the
// application's log (a server that is not running at `error`, the rest at
// `info`), and status changes reach the status model on the GUI thread
// through queued calls only. Request logs are neither logged nor shown.
class DesktopHostEvents : public HostEvents {
public:
    DesktopHostEvents(std::shared_ptr<zentokit::ZentoAppLogger> logger, ServerStatusModel* model);

    void status(const std::string& server, const std::string& text) override;
    void line(const std::string& text) override;
    void requestLog(const QuarnRequestLog& log) override;

    // Queues the number of sites of the configuration now running.
    void siteCount(std::size_t count);

    static constexpr const char* logCategory = "Servers";

private:
    std::shared_ptr<zentokit::ZentoAppLogger> logger_;
    // Outlives the runtime that reports here.
    ServerStatusModel* model_;
    std::mutex lock_;
    std::map<std::string, std::string> lastStatus_;
};

} // namespace zentoquarn
