// What the desktop keeps and shows of a caught mail or dump.
#include "ZentoQuarnDesktop/CaughtItemsModel.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zentoquarn {
namespace {

using zentokit::ZentoLanguage;

CaughtDevEmail mail(std::string text, std::optional<std::string> html) {
    CaughtDevEmail email;
    email.from = "shop@shop.test";
    email.to = {"ada@example.test", "bob@example.test"};
    email.subject = "Reset your password";
    email.textBody = std::move(text);
    email.htmlBody = std::move(html);
    email.detectedOTPs = {"482913"};
    email.detectedLinks = {"https://shop.test/reset?token=s3cr3t"};
    return email;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CaughtItemTests, AMailShowsItsCodesLinksTextAndTheHTMLWithoutTags) {
    const std::string detail =
        CaughtItem::of(mail("Plain version", "<p>Rich <b>version</b></p>")).detailText(ZentoLanguage::en);
    for (const char* part : {"From: shop@shop.test\n", "To: ada@example.test, bob@example.test\n",
                             "Subject: Reset your password\n", "Codes:\n  482913\n",
                             "Links:\n  https://shop.test/reset?token=s3cr3t\n", "\nPlain version\n",
                             "HTML body (tags removed):\nRich version\n"}) {
        EXPECT_TRUE(contains(detail, part)) << part << " in\n" << detail;
    }
    EXPECT_FALSE(contains(detail, "<b>"));

    // A text part made from the HTML is shown once.
    const std::string once = CaughtItem::of(mail("Rich version", "<p>Rich <b>version</b></p>")).detailText(ZentoLanguage::en);
    EXPECT_FALSE(contains(once, "HTML body")) << once;
    // In Turkish, the headings.
    const std::string turkish = CaughtItem::of(mail("x", std::nullopt)).detailText(ZentoLanguage::tr);
    EXPECT_TRUE(contains(turkish, "Gönderen: shop@shop.test\n")) << turkish;
    EXPECT_TRUE(contains(turkish, "Kodlar:\n  482913\n")) << turkish;
}

TEST(CaughtItemTests, AHugeBodyIsCutOnACharacterWithANote) {
    // 1 MiB minus one byte of "a", then "ç" (two bytes) across the limit.
    std::string body(1024 * 1024 - 1, 'a');
    body += "çtail";
    const std::string detail = CaughtItem::of(mail(body, std::nullopt)).detailText(ZentoLanguage::en);
    EXPECT_FALSE(contains(detail, "tail"));
    EXPECT_TRUE(contains(detail, std::string(1024 * 1024 - 1, 'a') + "\n… 6 more bytes not shown")) << detail.size();
}

TEST(CaughtItemTests, DumpsAreListedByTheirLabelOrAsUnlabelled) {
    DumpEntry dump;
    dump.origin = "shop.test";
    dump.payloadJSON = "{\n  \"items\": 2\n}";
    EXPECT_EQ(CaughtItem::of(dump).headline(ZentoLanguage::en), "Dump (no label)");
    dump.label = "cart";
    const CaughtItem item = CaughtItem::of(dump);
    EXPECT_EQ(item.headline(ZentoLanguage::tr), "cart");
    EXPECT_TRUE(item.byline().starts_with("shop.test · "));
    EXPECT_TRUE(contains(item.detailText(ZentoLanguage::en), "Label: cart\nOrigin: shop.test\n"));
    EXPECT_TRUE(contains(item.detailText(ZentoLanguage::en), "\n  \"items\": 2\n"));
}

TEST(CaughtItemsModelTests, KeepsTheNewestFirstUpToItsCapacity) {
    CaughtItemsModel model;
    int changes = 0;
    QObject::connect(&model, &CaughtItemsModel::changed, [&] { ++changes; });
    for (std::size_t i = 0; i < CaughtItemsModel::capacity + 2; ++i) {
        CaughtItem item;
        item.title = "mail " + std::to_string(i);
        model.add(std::move(item));
    }
    ASSERT_EQ(model.items().size(), CaughtItemsModel::capacity);
    EXPECT_EQ(model.items().front().title, "mail 21");
    EXPECT_EQ(model.items().back().title, "mail 2");
    EXPECT_EQ(changes, 22);
}

} // namespace
} // namespace zentoquarn
