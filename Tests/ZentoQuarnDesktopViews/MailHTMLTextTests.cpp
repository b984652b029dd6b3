// A mail's HTML body as the panel shows it.
#include "ZentoQuarnDesktop/MailHTMLText.hpp"
#include "ZentoQuarnDesktop/CaughtItemsModel.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zentoquarn {
namespace {

TEST(MailHTMLTextTests, ReadsAsABrowserLaysItOut) {
    struct Case {
        const char* html;
        const char* text;
    };
    for (const Case& c : {
             // Inline markup before punctuation leaves no gap.
             Case{"<p>Hello <b>Ada</b>, your order <a href=\"https://shop.test/o/1\">#1</a>.</p>",
                  "Hello Ada, your order #1."},
             Case{"<span>Click</span><span>ed</span>! <em>Now</em>?", "Clicked! Now?"},
             // Blocks make lines; cells are spaced; white space collapses.
             Case{"<div>One</div><div>Two<br>Three</div><ul><li>a</li><li> b </li></ul>", "One\nTwo\nThree\na\nb"},
             Case{"<table><tr><td>Total</td><td>42</td></tr></table>", "Total 42"},
             Case{"  Your\n   code   is\t<strong>482913</strong>  ", "Your code is 482913"},
             // What is no text of the mail goes.
             Case{"<html><head><title>T</title><style>p { color: red }</style></head>"
                  "<body><!-- tracking --><SCRIPT>x()</SCRIPT><P>Body</P></body></html>",
                  "Body"},
             // References decode; unknown ones stay as written.
             Case{"Tom &amp; Jerry &lt;3&gt; &quot;hi&quot; caf&#233; &#x2014;&nbsp;ok &copy; &bogus", "Tom & Jerry <3> \"hi\" café — ok &copy; &bogus"},
             // Broken markup: a lone '<' is text; an unclosed style drops the rest.
             Case{"a < b", "a < b"},
             Case{"before<style>never closed", "before"},
             Case{"", ""},
         }) {
        EXPECT_EQ(mailHTMLText(c.html), c.text) << c.html;
    }
}

TEST(MailHTMLTextTests, TheCaughtMailShowsTheReadableTextOnce) {
    CaughtDevEmail email;
    email.from = "shop@shop.test";
    email.subject = "Order";
    email.htmlBody = "<p>Thanks, <b>Ada</b>.</p><p>See <a href=\"https://shop.test\">your order</a>, please.</p>";
    // What the catcher made of it: every tag a space.
    email.textBody = "Thanks, Ada . See your order , please.";
    const std::string detail = CaughtItem::of(email).detailText(zentokit::ZentoLanguage::en);
    EXPECT_NE(detail.find("\nThanks, Ada.\nSee your order, please.\n"), std::string::npos) << detail;
    EXPECT_EQ(detail.find(" ,"), std::string::npos) << detail;
    EXPECT_EQ(detail.find(" ."), std::string::npos) << detail;
    EXPECT_EQ(detail.find("HTML body"), std::string::npos) << "shown once: " << detail;
}

} // namespace
} // namespace zentoquarn
