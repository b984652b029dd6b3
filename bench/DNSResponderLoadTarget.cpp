// Runs the DNS responder alone on 127.0.0.1 for a load tool: prints the port
// it listens on, then serves until its standard input closes.
//   dns_responder_load_target [port] [tld...]
#include "ZentoQuarnCore/Engine/QuarnDNSServer.hpp"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    const auto port = static_cast<std::uint16_t>(argc > 1 ? std::stoi(argv[1]) : 0);
    std::vector<std::string> tlds(argv + std::min(argc, 2), argv + argc);
    if (tlds.empty()) {
        tlds.emplace_back("test");
    }
    zentoquarn::QuarnDNSServer server(tlds);
    server.start(port);
    const auto status = server.currentStatus();
    if (!status.udpActive) {
        std::cerr << status.lastError.value_or("the UDP listener did not start") << "\n";
        return 1;
    }
    std::cout << status.listeningPort << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    server.stop();
    return 0;
}
