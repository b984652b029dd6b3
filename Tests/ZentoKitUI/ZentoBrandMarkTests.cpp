/*
 * Draws the brand mark off screen and checks single pixels or whole images, after first checking
 * the coordinates of the three polygons it is built from. Widget tests pass through one helper
 * that paints onto a transparent image, so alpha shows where the mark drew. Expected shades come
 * from a separate calculation of the body gradient, and other cases compare two renderings with
 * each other.
 */
#include <QPainter>

#include <gtest/gtest.h>

#include "ZentoKitUI/Support/UiTestSupport.hpp"
#include "ZentoKit/Design/ZentoAppEmblem.hpp"
#include "ZentoKit/Design/ZentoBrandMark.hpp"
#include "ZentoKit/Design/ZentoBrandMarkGeometry.hpp"

namespace zentokit {
namespace {

using A = ZentoAppIdentity;
using Style = ZentoBrandMarkStyle;

// The fill comes first because a new QImage holds undefined pixels. DrawChildren without
// DrawWindowBackground keeps the window background out, so places the mark leaves unpainted keep
// alpha 0.
QImage rendered(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The body shading alone at a point of the 64-unit canvas.
double bodyRed(double x, double y) {
    // Position along the diagonal, 0 at the top-left corner and 1 at (64, 64). The point (58.5,
    // 29.5) gives 88 / 128 = 0.6875.
    const double t = (x + y) / 128;
    if (t <= 0.55) {
        return 255 + (238 - 255) * t / 0.55;
    }
    // Second gradient segment: for t = 0.6875 it gives 238 - 43 * 0.1375 / 0.45, about 224.9.
    return 238 + (195 - 238) * (t - 0.55) / 0.45;
}

TEST(ZentoBrandMarkGeometryTests, PiecesKeepToTheirPartsOfTheSquare) {
    const auto& pieces = ZentoBrandMarkGeometry::allPieces();
    EXPECT_EQ(pieces[0], ZentoBrandMarkGeometry::topRightPiece());
    EXPECT_EQ(pieces[1], ZentoBrandMarkGeometry::leftPiece());
    EXPECT_EQ(pieces[2], ZentoBrandMarkGeometry::bottomRightPiece());
    for (const auto& piece : pieces) {
        for (const QPointF& point : piece) {
            EXPECT_GE(point.x(), 0);
            EXPECT_LE(point.x(), ZentoBrandMarkGeometry::viewBoxSize);
            EXPECT_GE(point.y(), 0);
            EXPECT_LE(point.y(), ZentoBrandMarkGeometry::viewBoxSize);
        }
    }
    for (const QPointF& point : ZentoBrandMarkGeometry::topRightPiece()) {
        EXPECT_LT(point.y(), point.x()); // above the diagonal
    }
    for (const QPointF& point : ZentoBrandMarkGeometry::leftPiece()) {
        EXPECT_LE(point.x(), 20);
    }
    for (const QPointF& point : ZentoBrandMarkGeometry::bottomRightPiece()) {
        // With the left piece ending at x = 20, a start at x = 24 leaves at least four units
        // between the two.
        EXPECT_GE(point.y(), 40);
        EXPECT_GE(point.x(), 24);
    }
}

TEST(ZentoBrandMarkTests, TheSuiteMarkIsSilverPiecesWithASheenBand) {
    ZentoBrandMark mark(64, Style::tarvixSuite());
    ASSERT_EQ(mark.size(), QSize(64, 64));
    const QImage image = rendered(mark);
    // Outside the pieces the mark is transparent.
    for (QPoint empty : {QPoint(32, 32), QPoint(1, 1), QPoint(62, 62), QPoint(36, 40)}) {
        EXPECT_EQ(qAlpha(image.pixel(empty)), 0) << empty.x() << ", " << empty.y();
    }
    // Inside, opaque silver: off the band the body shading alone, on the
    // band (along the top-left to bottom-right diagonal) brighter.
    const QRgb offBand = image.pixel(58, 29);
    EXPECT_EQ(qAlpha(offBand), 255);
    // Pixel (58, 29) has its centre at (58.5, 29.5), hence the half units. The tolerance of 2
    // accepts reds from 223 to 226.
    EXPECT_NEAR(qRed(offBand), bodyRed(58.5, 29.5), 2);
    const QRgb onBand = image.pixel(56, 56);
    EXPECT_EQ(qAlpha(onBand), 255);
    // The body alone would give about 206.2 here, so the sheen has to lift red to at least 222.
    EXPECT_GT(qRed(onBand), bodyRed(56.5, 56.5) + 15);
    // The left piece near the top-left is almost white.
    EXPECT_GE(qRed(image.pixel(6, 14)), 245);
}

TEST(ZentoBrandMarkTests, CurrentAppFallsBackToTheSuiteMarkAndAsksOnEveryPaint) {
    int asked = 0;
    std::optional<A> running;
    ZentoBrandMark current(48, Style::currentApp(), nullptr, [&] {
        // Counts the questions and reads the captured variable anew, so a later change to it
        // reaches the same widget.
        ++asked;
        return running;
    });
    ZentoBrandMark suite(48, Style::tarvixSuite());
    ZentoBrandMark quarn(48, Style::app(A::zentoQuarn));
    EXPECT_TRUE(rendered(current) == rendered(suite));
    EXPECT_EQ(asked, 1);
    running = A::zentoQuarn;
    EXPECT_TRUE(rendered(current) == rendered(quarn));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(rendered(quarn) == rendered(suite));
    // An application style shows its emblem whatever runs.
    ZentoAppEmblem emblem(A::zentoQuarn, 48, false);
    EXPECT_TRUE(rendered(quarn) == rendered(emblem));
}

TEST(ZentoBrandMarkTests, TheMarkIsAlwaysASquareOfItsSize) {
    for (const Style& style : {Style::app(A::zentoMerlo), Style::currentApp(), Style::tarvixSuite()}) {
        EXPECT_EQ(ZentoBrandMark(28, style).size(), QSize(28, 28));
        EXPECT_EQ(ZentoBrandMark(0, style).size(), QSize(0, 0));
    }
    QImage canvas(16, 16, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the painter before the canvas is compared.
        QPainter painter(&canvas);
        ZentoBrandMark::tarvixVectorMark(painter, QSizeF(0, 0));
    }
    EXPECT_TRUE(canvas == [] {
        QImage clear(16, 16, QImage::Format_ARGB32_Premultiplied);
        clear.fill(Qt::transparent);
        return clear;
    }());
    // At 32 points one design unit is half a point.
    ZentoBrandMark half(32, Style::tarvixSuite());
    // Pixel (20, 4) covers design units 40 to 42 by 8 to 10, and pixel (16, 16) starts at the
    // empty centre (32, 32).
    const QImage image = rendered(half);
    EXPECT_EQ(qAlpha(image.pixel(20, 4)), 255); // design (40, 8): the top-right piece
    EXPECT_EQ(qAlpha(image.pixel(16, 16)), 0);
}

} // namespace
} // namespace zentokit
