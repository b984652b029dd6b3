// One SMTP session from an application under development: the catcher's
// line handling, its commands and DATA, and the decoding of what it catches,
// through a real connection to a catcher on the loopback interface.
#include "Fuzz/FuzzCheck.hpp"
#include "ZentoQuarnCore/Engine/QuarnSMTPMailCatcher.hpp"
#include "ZentoQuarnCore/LoopbackClient.hpp"

#include <memory>

using zentoquarn::QuarnSMTPMailCatcher;

namespace {

constexpr std::string_view kGreeting = "220 zentoquarn.local ESMTP ZentoQuarn Mail Catcher\r\n";

QuarnSMTPMailCatcher& catcher() {
    // Never destroyed: the run ends with the process.
    static QuarnSMTPMailCatcher* running = [] {
        auto* started = new QuarnSMTPMailCatcher();
        started->start(0);
        zentofuzz::check(started->currentStatus().isRunning, "the catcher listens");
        return started;
    }();
    return *running;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint16_t port = catcher().currentStatus().listeningPort;
    zentotest::LoopbackClient client(port);
    zentofuzz::check(client.readUntil("\r\n") == kGreeting, "every session is greeted");
    // The catcher may close first (QUIT) and reset the rest of the input.
    client.send(zentofuzz::text(data, size));
    client.shutdownSending();
    // Every session ends once its client has: a reply that never comes
    // throws, and libFuzzer reports it.
    (void)client.readUntilClosed();
    return 0;
}
