#include "ZentoQuarnDesktop/DesktopHostEvents.hpp"

#include "ZentoKit/Utilities/ZentoAppLogger.hpp"
#include "ZentoQuarnDesktop/CaughtItemsModel.hpp"
#include "ZentoQuarnDesktop/ServerStatusModel.hpp"

#include <QMetaObject>

#include <iostream>

namespace zentoquarn {

namespace {

// The host's own words for a port it could not have ("DNS responder: port 53
// is in use: pass …") and for a server that stopped on an error.
bool isFailure(const std::string& text) {
    return text.starts_with("not running") || text.find(": port ") != std::string::npos;
}

} // namespace

DesktopHostEvents::DesktopHostEvents(std::shared_ptr<zentokit::ZentoAppLogger> logger, ServerStatusModel* model,
                                     CaughtItemsModel* caught)
    : logger_(std::move(logger)), model_(model), caught_(caught) {}

void DesktopHostEvents::status(const std::string& server, const std::string& text) {
    bool print = true;
    {
        std::lock_guard guard(lock_);
        const auto [entry, first] = lastStatus_.try_emplace(server);
        auto& last = entry->second;
        if (!first && last == text) return;
        // A server that could not start (its port taken) is stopped right
        // after: the reason stays what the panel and the terminal show,
        // until the server runs or fails otherwise.
        if (!first && text == HostEvents::stoppedStatus && isFailure(last)) return;
        // Every server starts out stopped: as the headless host, the
        // terminal hears only of the state a start reaches.
        print = !(first && text == HostEvents::stoppedStatus);
        last = text;
    }
    logger_->log(isFailure(text) ? zentokit::ZentoLogLevel::error : zentokit::ZentoLogLevel::info, logCategory,
                 server + ": " + text);
    if (ServerStatusModel* model = model_) {
        QMetaObject::invokeMethod(
            model,
            [model, server, text, print] {
                // On the GUI thread, never on a server's: a slow terminal
                // holds no server up.
                if (print) std::cout << server << ": " << text << std::endl;
                model->setStatus(server, text);
            },
            Qt::QueuedConnection);
    }
}

void DesktopHostEvents::line(const std::string& text) {
    const bool failure = isFailure(text);
    logger_->log(failure ? zentokit::ZentoLogLevel::error : zentokit::ZentoLogLevel::info, logCategory, text);
    // What to do about a port that could not be had goes to the terminal
    // too, in the headless host's words.
    if (failure && model_) {
        QMetaObject::invokeMethod(model_, [text] { std::cout << text << std::endl; }, Qt::QueuedConnection);
    }
}

void DesktopHostEvents::requestLog(const QuarnRequestLog&) {}

void DesktopHostEvents::mail(const CaughtDevEmail& email) { queueCaught(CaughtItem::of(email)); }

void DesktopHostEvents::dump(const DumpEntry& dump) { queueCaught(CaughtItem::of(dump)); }

void DesktopHostEvents::queueCaught(CaughtItem item) {
    if (CaughtItemsModel* caught = caught_) {
        QMetaObject::invokeMethod(
            caught, [caught, item = std::move(item)]() mutable { caught->add(std::move(item)); }, Qt::QueuedConnection);
    }
}

void DesktopHostEvents::siteCount(std::size_t count) {
    if (ServerStatusModel* model = model_) {
        QMetaObject::invokeMethod(model, [model, count] { model->setSiteCount(count); }, Qt::QueuedConnection);
    }
}

} // namespace zentoquarn
