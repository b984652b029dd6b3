#include "Platform/PortListener.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using platform::PortListener;
using zentotest::TempDir;
using zentotest::writeFile;

namespace {

constexpr const char* kTCPHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

std::string tcpRow(const std::string& local, const std::string& state, const std::string& inode) {
    return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  1000        0 " +
           inode + " 1 0000000000000000 100 0 0 10 0\n";
}

} // namespace

TEST(PortListener, FindsThisProcessListeningOnALoopbackPort) {
    int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    std::uint16_t port = ntohs(address.sin6_port);

    std::ifstream comm("/proc/self/comm");
    std::string ownName;
    std::getline(comm, ownName);

    PortListener found = platform::findPortListener(port);
    EXPECT_EQ(found.visibility, PortListener::Visibility::owner);
    EXPECT_EQ(found.commandName, ownName);
    ::close(fd);

    EXPECT_EQ(platform::findPortListener(port).visibility, PortListener::Visibility::none);
}

TEST(PortListener, ReadsTheSocketTablesBelowAnInjectedRoot) {
    TempDir proc;
    // Nothing readable at all: the lookup cannot tell.
    EXPECT_EQ(platform::findPortListener(80, proc.path()).visibility, PortListener::Visibility::unknown);

    // Port 80 (0x0050) listening with no process holding the inode: someone we cannot see.
    writeFile(proc / "net/tcp", std::string(kTCPHeader) + tcpRow("0100007F:1F90", "0A", "111") +
                                    tcpRow("00000000:0050", "0A", "222") + tcpRow("0100007F:01BB", "01", "333"));
    EXPECT_EQ(platform::findPortListener(80, proc.path()).visibility, PortListener::Visibility::ownerHidden);
    // Port 443 only has an established connection, which is no listener.
    EXPECT_EQ(platform::findPortListener(443, proc.path()).visibility, PortListener::Visibility::none);

    // A process whose descriptor links to the socket is named by its comm.
    std::filesystem::create_directories(proc / "4242/fd");
    std::filesystem::create_symlink("socket:[222]", proc / "4242/fd/7");
    writeFile(proc / "4242/comm", "nginx\n");
    PortListener found = platform::findPortListener(80, proc.path());
    EXPECT_EQ(found.visibility, PortListener::Visibility::owner);
    EXPECT_EQ(found.commandName, "nginx");
}
