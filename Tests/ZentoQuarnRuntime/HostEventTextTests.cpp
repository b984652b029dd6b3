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

// Long labels are looked at eight bytes at a time: a control at any place,
// a C1 control across two such groups and tabs among them are all found.
TEST(HostEventText, FindsControlCharactersAnywhereInLongText) {
    const std::string replacement = "\xEF\xBF\xBD";
    const auto shown = [](const std::string& label) {
        zentoquarn::DumpEntry dump;
        dump.label = label;
        dump.origin = "o";
        const std::string text = zentoquarn::HostEventText::formatDump(dump);
        const std::string start = "Dump received: ";
        return text.substr(start.size(), text.find(" from o [") - start.size());
    };
    const std::string plain(20, 'x');
    for (std::size_t at = 0; at < plain.size(); ++at) {
        for (const std::string& control : {std::string("\x1b"), std::string("\x7f"), std::string("\xC2\x9B")}) {
            const std::string label = plain.substr(0, at) + control + plain.substr(at);
            EXPECT_EQ(shown(label), plain.substr(0, at) + replacement + plain.substr(at)) << at;
        }
        const std::string kept = plain.substr(0, at) + "\t\xC2\xA3" + plain.substr(at);
        EXPECT_EQ(shown(kept), kept) << at;
        // A second control after the first, the last byte of all.
        EXPECT_EQ(shown(plain.substr(0, at) + "\x1b" + plain.substr(at) + "\x07"),
                  plain.substr(0, at) + replacement + plain.substr(at) + replacement)
            << at;
    }
}

} // namespace
