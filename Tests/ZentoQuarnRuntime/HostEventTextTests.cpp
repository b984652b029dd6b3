#include "ZentoQuarnRuntime/HostEventText.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// A dump's label is shown as sent, except for what could drive a terminal:
// C0 controls but tab, DEL and the C1 controls each become one U+FFFD.
TEST(HostEventText, ShowsControlCharactersAsReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string label;
        std::string shown;
    };
    const Case cases[] = {
        {"plain label", "plain label"},
        {"tab\tkept", "tab\tkept"},
        {"\x1b[2Jcleared", replacement + "[2Jcleared"},
        {"ends with bell\x07", "ends with bell" + replacement},
        {"del\x7f\x7f", "del" + replacement + replacement},
        {"c1 \xC2\x9B" "31m", "c1 " + replacement + "31m"},
        {"\xC2\x85", replacement},
        // Other two-byte characters after C2 stay as they are.
        {"pound \xC2\xA3 and lone \xC2", "pound \xC2\xA3 and lone \xC2"},
        {"caf\xC3\xA9\r\nnext", "caf\xC3\xA9" + replacement + replacement + "next"},
    };
    for (const Case& c : cases) {
        zentoquarn::DumpEntry dump;
        dump.label = c.label;
        dump.origin = "blog.test";
        const std::string text = zentoquarn::HostEventText::formatDump(dump);
        const std::string expectedStart = "Dump received: " + c.shown + " from blog.test [";
        EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart) << c.label;
    }
}

} // namespace
