/*
 * Checks the version badge label in two ways: by its text, font and size hint, and by the pixels
 * it paints. The pixel test puts the badge on a black stage, grabs the shown stage as an image and
 * samples points relative to the badge's geometry.
 */
#include <gtest/gtest.h>

#include <QFontInfo>

#include "ZentoKitUI/Support/UiTestSupport.hpp"
#include "ZentoKit/Design/ZentoVersionBadge.hpp"

namespace zentokit {
namespace {

TEST(ZentoVersionBadgeTests, ShowsTheTagOrTheDetailedVersion) {
    const ZentoAppVersion version{"1.0.0", "100"};
    EXPECT_EQ(ZentoVersionBadge(version, true).text(), "v1.0.0 (100)");
    EXPECT_EQ(ZentoVersionBadge(version, false).text(), "v1.0.0");

    const ZentoVersionBadge badge(version, true);
    const QFontInfo font(badge.font());
    EXPECT_EQ(font.family(), "DejaVu Sans Mono");
    EXPECT_NEAR(font.pixelSize(), 10, 0.5);
    EXPECT_EQ(badge.font().weight(), QFont::DemiBold);
    // The hints are compared with each other and not with fixed widths, so the check does not
    // depend on exact font metrics.
    EXPECT_GT(ZentoVersionBadge(version, true).sizeHint().width(), ZentoVersionBadge(version, false).sizeHint().width());
}

TEST(ZentoVersionBadgeTests, DrawsAFilledCapsuleWithAnInnerBorder) {
    zentotest::BlackStage stage;
    stage.resize(160, 40);
    auto* badge = new ZentoVersionBadge({"1.0.0", "100"}, true, &stage);
    badge->move(10, 10);
    // The badge has to take its final size before its geometry is read, as the sample points below
    // are derived from that box.
    badge->adjustSize();
    zentotest::showAndWait(stage);
    const QImage image = zentotest::grabImage(stage);
    const QRect box = badge->geometry();
    const int middle = box.top() + box.height() / 2;

    zentotest::expectPixelNear(image, box.left() + 4, middle, QColor(25, 25, 25));      // surface2 fill
    zentotest::expectPixelNear(image, box.center().x(), box.top(), QColor(58, 58, 58)); // top border
    zentotest::expectPixelNear(image, box.left(), box.top(), Qt::black, 6);             // open capsule corner
    // Text in the secondary colour: the brightest pixel stays near 0.72 white.
    int brightest = 0;
    // Scans the middle row, where the text crosses. The fill is only 25, so a maximum above 120
    // shows that text was drawn, and one of at most 200 rules out pure white; 0.72 of 255 is about
    // 184.
    for (int x = box.left(); x <= box.right(); ++x) {
        brightest = std::max(brightest, qGreen(image.pixel(x, middle)));
    }
    EXPECT_GT(brightest, 120);
    EXPECT_LE(brightest, 200);
}

} // namespace
} // namespace zentokit
