// The body of a POST to the dump server, from any local program.
#include "Fuzz/FuzzCheck.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/QuarnDumpServer.hpp"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zentoquarn::DumpEntry entry =
        zentoquarn::QuarnDumpServer::parseDumpPayload(zentofuzz::bytes(data, size), "fuzz");
    zentofuzz::check(!entry.origin.empty() && !entry.label.empty() && !entry.colorTag.empty(),
                     "an entry always has an origin, a label and a color");
    // The host shows and passes on every entry as JSON text.
    zentofuzz::check(platform::isValidUTF8(entry.payloadJSON) && platform::isValidUTF8(entry.origin) &&
                         platform::isValidUTF8(entry.label) && platform::isValidUTF8(entry.colorTag),
                     "an entry's texts are UTF-8");
    (void)nlohmann::json(entry).dump();
    return 0;
}
