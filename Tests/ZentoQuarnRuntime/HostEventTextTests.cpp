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

// A caught mail is shown in excerpts: each line at most 998 bytes, cut
// before a character that would pass them, with a note of the bytes left
// out; so a message of one 20 MB line, or a huge header, prints a few lines.
TEST(HostEventText, ShowsAnExcerptOfEachLongLine) {
    std::string eAcutes;
    for (int i = 0; i < 600; ++i) eAcutes += "\xC3\xA9";
    std::string shownEAcutes;
    for (int i = 0; i < 498; ++i) shownEAcutes += "\xC3\xA9";

    zentoquarn::CaughtDevEmail email;
    email.from = "app@blog.test";
    email.to = {std::string(600, 'a'), std::string(600, 'b'), "c@blog.test"};
    email.subject = std::string(20'000'000, 's');
    email.textBody = std::string(20'000'000, 'x') + "\nshort\na" + eAcutes + "\n" + std::string(998, 'z');
    email.detectedLinks = {"https://blog.test/" + std::string(2000, 'l')};

    const std::string text = zentoquarn::HostEventText::formatMail(email);
    const std::string expected =
        "Mail caught: from app@blog.test to " + std::string(600, 'a') + ", " + std::string(396, 'b') +
        " \u2026 217 more bytes \"" + std::string(998, 's') + " \u2026 19999002 more bytes\" (1 link)\n" +
        "  Link: https://blog.test/" + std::string(980, 'l') + " \u2026 1020 more bytes\n" +
        "  | " + std::string(998, 'x') + " \u2026 19999002 more bytes\n" +
        "  | short\n" +
        "  | a" + shownEAcutes + " \u2026 204 more bytes\n" +
        "  | " + std::string(998, 'z');
    EXPECT_EQ(text, expected);
}

} // namespace
