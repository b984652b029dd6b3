#pragma once

#include "ZentoQuarnDesktop/CaughtItemsModel.hpp"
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
// through queued calls only; there they are also printed to standard
// output as the headless host prints them ("HTTP server: running on port 8080"). Caught mail and dumps go, whole, to the caught
// items model the same way and never to the log, whose secret masking would
// rewrite the links and codes the user needs. Request logs are neither logged
// nor shown.
class DesktopHostEvents : public HostEvents {
public:
    DesktopHostEvents(std::shared_ptr<zentokit::ZentoAppLogger> logger, ServerStatusModel* model,
                      CaughtItemsModel* caught);

    void status(const std::string& server, const std::string& text) override;
    void line(const std::string& text) override;
    void requestLog(const QuarnRequestLog& log) override;
    void mail(const CaughtDevEmail& email) override;
    void dump(const DumpEntry& dump) override;

    // Queues the number of sites of the configuration now running.
    void siteCount(std::size_t count);

    static constexpr const char* logCategory = "Servers";

private:
    void queueCaught(CaughtItem item);

    std::shared_ptr<zentokit::ZentoAppLogger> logger_;
    // Outlives the runtime that reports here.
    ServerStatusModel* model_;
    CaughtItemsModel* caught_;
    std::mutex lock_;
    std::map<std::string, std::string> lastStatus_;
};

} // namespace zentoquarn
