// An nginx configuration file found on the developer's machine, read by the importer.
#include "Fuzz/VirtualHostRecordCheck.hpp"
#include "ZentoQuarnCore/Services/ConfigParsers/WebServerConfigParsers.hpp"

using zentoquarn::WebServerConfigParsers;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zentofuzz::text(data, size);
    zentofuzz::checkVirtualHosts(WebServerConfigParsers::parseNginxConfig(text, std::nullopt));
    zentofuzz::checkVirtualHosts(WebServerConfigParsers::parseNginxConfig(text, std::string("fallback.test")));
    for (const std::string& name : WebServerConfigParsers::parseNginxUpstreamNames(text)) {
        for (const char c : name) {
            zentofuzz::check(!(c >= 'A' && c <= 'Z'), "an upstream name is lower case");
        }
    }
    return 0;
}
