// The tail of a project's Laravel log, written by the project's own code.
#include "Fuzz/FuzzCheck.hpp"
#include "ZentoQuarnCore/Engine/LaravelLogParser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zentofuzz::text(data, size);
    const auto entries = zentoquarn::LaravelLogParser::parse(text, 200);
    zentofuzz::check(entries.size() <= 200, "no more entries than asked for");
    const auto newest = zentoquarn::LaravelLogParser::parse(text, 1);
    zentofuzz::check(newest.size() == (entries.empty() ? 0u : 1u), "the newest entry alone");
    return 0;
}
