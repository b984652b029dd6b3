#include "Support/PrivateSessionBus.hpp"

#include "Support/TestSupport.hpp"

#include <signal.h>

#include <sstream>
#include <stdexcept>

namespace zentotest {

PrivateSessionBus::PrivateSessionBus() {
    const auto started = runProgram("dbus-daemon", {"--session", "--fork", "--print-address=1", "--print-pid=1"});
    std::istringstream lines(started.out);
    std::string pid;
    std::getline(lines, address_);
    std::getline(lines, pid);
    if (started.exitCode != 0 || address_.empty() || pid.empty()) {
        throw std::runtime_error("dbus-daemon did not start: " + started.err);
    }
    pid_ = std::stoi(pid);
}

PrivateSessionBus::~PrivateSessionBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
}

} // namespace zentotest
