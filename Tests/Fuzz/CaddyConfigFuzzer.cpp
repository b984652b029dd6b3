// A Caddyfile found on the developer's machine, read by the importer.
#include "Fuzz/VirtualHostRecordCheck.hpp"
#include "ZentoQuarnCore/Services/ConfigParsers/WebServerConfigParsers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zentofuzz::checkVirtualHosts(zentoquarn::WebServerConfigParsers::parseCaddyfile(zentofuzz::text(data, size)));
    return 0;
}
