#include "ZentoQuarnCore/Services/MacOSSystemBridgeBackend.hpp"

#include "ZentoKit/Utilities/ZentoProcessRunner.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"

#include <vector>

namespace zentoquarn {

namespace {

bool isExecutableFile(const std::filesystem::path& path) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    using std::filesystem::perms;
    return !error && std::filesystem::is_regular_file(status) &&
           (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        pieces.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

} // namespace

MacOSSystemBridgeBackend::MacOSSystemBridgeBackend() : MacOSSystemBridgeBackend(Locations{}) {}

MacOSSystemBridgeBackend::MacOSSystemBridgeBackend(Locations locations)
    : locations_(std::move(locations)), layout_{locations_.resolverDirectory, "", ""} {}

bool MacOSSystemBridgeBackend::resolverTextPointsAtResponder(std::string_view text, std::string_view /*tld*/,
                                                             std::uint16_t dnsPort) const {
    return text.find("127.0.0.1") != std::string_view::npos &&
           text.find("port " + std::to_string(dnsPort)) != std::string_view::npos;
}

bool MacOSSystemBridgeBackend::isPortRedirectInstalled(std::uint16_t httpPort, std::uint16_t httpsPort) const {
    auto text = readBridgeFile(locations_.pfAnchorFile);
    return text && text->find("port 80 -> 127.0.0.1 port " + std::to_string(httpPort)) != std::string::npos &&
           text->find("port 443 -> 127.0.0.1 port " + std::to_string(httpsPort)) != std::string::npos;
}

PortHolderReport MacOSSystemBridgeBackend::describePortHolder(std::uint16_t port) const {
    if (!isExecutableFile(locations_.lsofPath)) {
        return {unnamedPortHolder(port), true};
    }
    zentokit::ZentoProcessResult result;
    try {
        result = zentokit::ZentoProcessRunner::run(locations_.lsofPath,
                                                   {"-nP", "-iTCP:" + std::to_string(port), "-sTCP:LISTEN"},
                                                   std::nullopt, std::nullopt, true);
    } catch (const std::exception&) {
        return {unnamedPortHolder(port), true};
    }
    if (result.exitCode != 0) {
        return {unnamedPortHolder(port), true};
    }
    auto lines = split(result.stdoutString(), '\n');
    if (lines.size() >= 2) {
        for (const std::string& piece : split(lines[1], ' ')) {
            if (!piece.empty()) {
                return {piece, true};
            }
        }
    }
    // lsof lists no socket on the port itself: what answered sits behind a redirect.
    return {unlistedPortListener(port), false};
}

bool MacOSSystemBridgeBackend::isRootCATrusted(QuarnTLSManager& tlsManager,
                                               const std::filesystem::path& /*rootCertPEMPath*/) const {
    return tlsManager.isRootCATrustedInKeychain();
}

} // namespace zentoquarn
