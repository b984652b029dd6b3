/*
 * Wraps the mail catcher and the dump server so that the host can start, stop and configure them
 * alike, and turns their events into console lines. The constructors connect the callbacks before
 * a start can happen, so the first status change is already reported. The callbacks keep a
 * reference to the console, which must therefore outlive both wrappers.
 */
#include "ZentoQuarnHost/HostedCollectors.hpp"

#include "ZentoQuarnCore/Engine/QuarnDumpServer.hpp"
#include "ZentoQuarnCore/Engine/QuarnSMTPMailCatcher.hpp"

namespace zentoquarn {

namespace {

// Both collectors report the same kind of status: running, failed or stopped.
template <typename Status> std::string describe(const Status& status) {
    // Running is tested first, so an error kept from an earlier attempt is not shown while the
    // server runs.
    if (status.isRunning) return "running on port " + std::to_string(status.listeningPort);
    if (status.lastError) return "not running (" + *status.lastError + ")";
    return "stopped";
}

// Gives "a, b" for two items and an empty string for none.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// Codes and links are added when there are some: two links end the line with " (2 links)", one
// with " (1 link)".
std::string describe(const CaughtDevEmail& email) {
    std::string text = "Mail caught: from " + email.from + " to " + joined(email.to) + " \"" + email.subject + "\"";
    if (!email.detectedOTPs.empty()) text += " codes: " + joined(email.detectedOTPs);
    if (!email.detectedLinks.empty()) {
        text += " (" + std::to_string(email.detectedLinks.size()) +
                (email.detectedLinks.size() == 1 ? " link)" : " links)");
    }
    return text;
}

std::string describe(const DumpEntry& dump) {
    return "Dump received: " + (dump.label.empty() ? std::string("(no label)") : dump.label) + " from " +
           dump.origin + " [" + dump.id.string() + "]";
}

} // namespace

HostedMailCatcher::HostedMailCatcher(HostConsole& console) : server_(std::make_unique<QuarnSMTPMailCatcher>()) {
    server_->setCallbacks([&console](const CaughtDevEmail& email) { console.line(describe(email)); },
                          [&console, name = std::string(name())](const QuarnSMTPRuntimeStatus& status) {
                              console.status(name, describe(status));
                          });
}

// Stops the server explicitly before the member that owns it is destroyed.
HostedMailCatcher::~HostedMailCatcher() { server_->stop(); }

std::uint16_t HostedMailCatcher::port(const HostConfiguration& configuration) const {
    return configuration.settings.smtpPort;
}

void HostedMailCatcher::start(std::uint16_t port) { server_->start(port); }

void HostedMailCatcher::stop() { server_->stop(); }

HostedDumpServer::HostedDumpServer(HostConsole& console) : server_(std::make_unique<QuarnDumpServer>()) {
    server_->setCallbacks([&console](const DumpEntry& dump) { console.line(describe(dump)); },
                          [&console, name = std::string(name())](const QuarnDumpRuntimeStatus& status) {
                              console.status(name, describe(status));
                          });
}

HostedDumpServer::~HostedDumpServer() { server_->stop(); }

std::uint16_t HostedDumpServer::port(const HostConfiguration& configuration) const {
    return configuration.settings.dumpPort;
}

void HostedDumpServer::start(std::uint16_t port) { server_->start(port); }

void HostedDumpServer::stop() { server_->stop(); }

} // namespace zentoquarn
