/*
 * Checks the emblem drawings in two ways: by the alpha and colour of single pixels in rendered
 * images, and by the steps that a recording canvas takes down. Probe points are in the artwork's
 * own units, centred on 50, 50; drawn() sets up the painter with that mapping and pixelAt()
 * repeats the same arithmetic, so the two have to change together. White glass turns some details
 * into holes where a flat tone paints colour, and much of the code compares these two modes. The
 * last test compares a sheet of the emblems with a stored image.
 */
#include <cmath>
#include <map>

#include <QPainter>

#include <gtest/gtest.h>

#include "ZentoKitUI/Support/RecordingEmblemCanvas.hpp"
#include "ZentoKitUI/Support/UiTestSupport.hpp"
#include "ZentoKit/Design/ZentoEmblemArtworkMedia.hpp"
#include "ZentoKit/Design/ZentoEmblemArtworkProductivity.hpp"
#include "ZentoKit/Design/ZentoEmblemArtworkSystemNet.hpp"
#include "ZentoKit/Design/ZentoEmblemRenderer.hpp"

namespace zentokit {
namespace {

using A = ZentoAppIdentity;
using zentotest::RecordingEmblemCanvas;

// At this side one artwork unit is 600 * 0.88 / 60 = 8.8 pixels, enough to hit thin details, such
// as the gap between two arcs, away from their smoothed edges.
constexpr int kProbeSide = 600;

// The emblem drawn with the tone over an empty n x n layer, mapped as the
// renderer maps it.
QImage drawn(A app, const ZentoEmblemTone& tone, int side = kProbeSide) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Sixty units span 88 percent of the side. The painter calls below act on a point in reverse
    // order: 50, 50 first moves to the origin, then the scale applies, then the shift to the image
    // centre. Another order would misplace the emblem.
    const double k = side * 0.88 / 60;
    painter.translate(side / 2.0, side / 2.0);
    painter.scale(k, k);
    painter.translate(-50, -50);
    ZentoPainterEmblemCanvas canvas(painter);
    ZentoEmblemRenderer::drawFlatEmblem(app, canvas, tone);
    return image;
}

QPoint pixelAt(double x, double y, int side = kProbeSide) {
    // For 63, 38 at side 600: 300 + 8.8 * 13 = 414.4 and 300 - 8.8 * 12 = 194.4, which gives pixel
    // 414, 194.
    const double k = side * 0.88 / 60;
    return {static_cast<int>(std::floor(side / 2.0 + k * (x - 50))),
            static_cast<int>(std::floor(side / 2.0 + k * (y - 50)))};
}

// What white glass leaves of an ink of alpha `ink` under a hole of `strength`.
int kept(double ink, double strength = 0) { return static_cast<int>(std::lround(255 * ink * (1 - strength))); }

// An expected alpha at a point in artwork units. For example, kept(0.98, 0.86) is 255 * 0.98 *
// 0.14 = 34.99, so 35, while the same ink without a hole keeps 250.
struct Probe {
    const char* what;
    double x;
    double y;
    int alpha;
};

void expectAlphas(A app, std::initializer_list<Probe> probes) {
    const QImage image = ZentoEmblemRenderer::renderBitmap(app, kProbeSide).value();
    for (const Probe& probe : probes) {
        const QPoint at = pixelAt(probe.x, probe.y);
        EXPECT_NEAR(qAlpha(image.pixel(at)), probe.alpha, 2) << rawValue(app) << ": " << probe.what;
    }
}

bool allClear(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != 0) {
                return false;
            }
        }
    }
    return true;
}

ZentoEmblemTone flatTone() { return ZentoEmblemTone::flatLight(QColor(30, 90, 200), QColor(250, 120, 40)); }

// The white-glass colours as a flat tone.
ZentoEmblemTone whiteFlatTone() {
    const auto& glass = ZentoEmblemTone::whiteGlass();
    return ZentoEmblemTone::flatLight(glass.primaryColor, glass.accentColor);
}

TEST(ZentoEmblemToneTests, DerivedPaintsInBothModes) {
    const auto& glass = ZentoEmblemTone::whiteGlass();
    EXPECT_TRUE(glass.isWhiteGlass);
    EXPECT_NEAR(glass.primaryColor.alphaF(), 0.98, 1e-4);
    EXPECT_NEAR(glass.mid().colour().alphaF(), 0.46, 1e-4);
    EXPECT_NEAR(glass.soft().colour().alphaF(), 0.16, 1e-4);
    EXPECT_NEAR(glass.stroke().colour().alphaF(), 0.42, 1e-4);
    // A hole is 1.15 times the asked alpha, never below 0.55 nor above 1.
    EXPECT_NEAR(glass.cutout(0.75).strength(), 0.8625, 1e-9);
    // 0.42 * 1.15 = 0.483 is raised to 0.55, and 0.88 * 1.15 = 1.012 is capped at 1, which cuts
    // the ink away entirely.
    EXPECT_NEAR(glass.cutout(0.42).strength(), 0.55, 1e-9);
    EXPECT_NEAR(glass.cutout(0.88).strength(), 1.0, 1e-9);
    EXPECT_NEAR(glass.onPrimaryAccent().strength(), 0.86, 1e-9);

    const auto flat = flatTone();
    EXPECT_FALSE(flat.isWhiteGlass);
    EXPECT_NEAR(flat.soft().colour().alphaF(), 0.11, 1e-4);
    EXPECT_NEAR(flat.stroke().colour().alphaF(), 0.28, 1e-4);
    // In flat mode the same request yields a light paint instead of a hole, and the 0.42 stays as
    // asked, with neither scaling nor floor.
    const ZentoFlatPaint light = flat.cutout(0.42);
    ASSERT_FALSE(light.isCutout());
    EXPECT_EQ(light.colour().rgb(), QColor(238, 241, 247).rgb());
    EXPECT_NEAR(light.colour().alphaF(), 0.42, 1e-4);
    EXPECT_EQ(flat.onPrimaryAccent(), flat.accent());
    EXPECT_EQ(flat.mid().colour().rgb(), QColor(30, 90, 200).rgb());
}

TEST(ZentoEmblemProbeTests, ThisProductsServerUnitsUnderTwoArcs) {
    // The lower slot's 0.7475 is 0.65 * 1.15, cut into ink of 0.46: 255 * 0.46 * 0.2525 = 29.6, so
    // 30. A zero means either bare ground, as between the arcs, or ink cut away in full, as at the
    // lower status dot.
    expectAlphas(A::zentoQuarn, {
                                    {"upper status dot", 32, 46.25, kept(0.98, 0.86)},
                                    {"lower status dot", 32, 66.75, 0},
                                    {"upper slot", 55, 46.2, kept(0.98, 0.8625)},
                                    {"lower slot", 52, 66.7, kept(0.46, 0.7475)},
                                    {"upper unit", 70, 42, kept(0.98)},
                                    {"lower unit", 70, 72, kept(0.46)},
                                    {"inner arc top", 50, 23, kept(0.72)},
                                    {"between the arcs", 50, 19.5, 0},
                                    {"beside the units", 20, 50, 0},
                                });
    // The outer arc's crown reaches past the top edge: the first row is cut through it.
    const QImage image = ZentoEmblemRenderer::renderBitmap(A::zentoQuarn, kProbeSide).value();
    // The top row lies at about 50 - 300 / 8.8 = 15.9 units, which is inside the outer arc at the
    // middle and empty at the corners.
    EXPECT_NEAR(qAlpha(image.pixel(kProbeSide / 2, 0)), kept(0.46), 2);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(kProbeSide - 1, kProbeSide - 1)), 0);
}

TEST(ZentoEmblemProbeTests, PunchedDetailsKeepTheirShareOfTheInk) {
    // The large mountain asks for 0.88, which the tone caps at a full hole, hence 0. The small
    // one's 0.621 is 0.54 * 1.15 and leaves 255 * 0.98 * 0.379 = 94.7, so 95.
    expectAlphas(A::zentoIpsel, {
                                    {"frame", 30, 30, kept(0.98)},
                                    {"large mountain", 44, 62, 0},
                                    {"small mountain alone", 65, 65, kept(0.98, 0.621)},
                                    {"sun", 63, 38, kept(0.98, 0.86)},
                                });
    expectAlphas(A::zentoVorda, {
                                    {"first bullet", 32, 40, kept(0.98, 0.86)},
                                    {"first line", 50, 40, 0},
                                    {"third bullet", 32, 66, kept(0.98, 0.6325)},
                                    {"badge", 69, 58, kept(0.72)},
                                    {"margin around the badge", 69, 53.6, 0},
                                    {"check mark", 67.4, 70.5, 0},
                                });
    // Strengths given directly escape the tone's scaling and floor.
    expectAlphas(A::zentoKevra, {{"brick", 50, 49, kept(0.98, 0.5)}, {"mortar", 60, 43, 0}});
    expectAlphas(A::zentoVisko, {{"band", 50, 28.5, kept(0.98, 0.62)}, {"ring", 35, 35, kept(0.98)}});
    expectAlphas(A::zentoYorla, {{"gauge ring at the floor", 50, 30, kept(0.98, 0.55)}});
    expectAlphas(A::zentoKanvi, {{"stand", 50, 72.3, kept(0.82)}, {"screen", 35, 58, kept(0.16)}});
}

TEST(ZentoEmblemProbeTests, FlatModePaintsWhatWhiteGlassPunches) {
    const auto tone = flatTone();
    const QImage image = drawn(A::zentoIpsel, tone);
    EXPECT_EQ(image.pixelColor(pixelAt(63, 38)).rgb(), tone.accentColor.rgb());
    EXPECT_EQ(qAlpha(image.pixel(pixelAt(30, 30))), 255);
    // The large mountain is the light colour at 0.88 over the primary frame.
    const QColor mountain = image.pixelColor(pixelAt(44, 62));
    // Red comes to 209.44 + 3.6 = 213 and blue to 217.36 + 24 = 241. Without the frame beneath,
    // red would be 238.
    EXPECT_NEAR(mountain.red(), std::lround(0.88 * 238 + 0.12 * 30), 2);
    EXPECT_NEAR(mountain.blue(), std::lround(0.88 * 247 + 0.12 * 200), 2);
}

TEST(ZentoEmblemFamilyTests, EachFamilyDrawsOnlyItsOwnApplications) {
    for (A app : allZentoAppIdentities()) {
        // The position in the identity list decides the family: 0 to 26, 27 to 42, and from 43 on.
        // Inserting or moving an identity shifts these borders. zentoKanvi is taken out of the
        // media range, yet drawFlatEmblem is still expected to draw it further down.
        const std::size_t at = position(app);
        const struct {
            const char* family;
            bool (*draw)(A, ZentoEmblemCanvas&, const ZentoEmblemTone&);
            bool owns;
        } families[] = {
            {"productivity", ZentoEmblemArtworkProductivity::draw, at <= 26},
            {"media", ZentoEmblemArtworkMedia::draw, at >= 27 && at <= 42 && app != A::zentoKanvi},
            {"system and network", ZentoEmblemArtworkSystemNet::draw, at >= 43},
        };
        for (const auto& family : families) {
            QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                // The inner scope ends the painter before allClear reads the image. No mapping is
                // set, so the artwork's units are pixels here.
                QPainter painter(&image);
                ZentoPainterEmblemCanvas canvas(painter);
                // Return value and pixels are checked separately: a family that refuses an
                // identity must not leave ink behind either.
                EXPECT_EQ(family.draw(app, canvas, ZentoEmblemTone::whiteGlass()), family.owns)
                    << family.family << " " << rawValue(app);
            }
            EXPECT_EQ(allClear(image), !family.owns) << family.family << " " << rawValue(app);
        }
        RecordingEmblemCanvas anyFamily;
        EXPECT_TRUE(ZentoEmblemRenderer::drawFlatEmblem(app, anyFamily, ZentoEmblemTone::whiteGlass()));
        EXPECT_GE(anyFamily.steps.size(), 2u) << rawValue(app);
        // Nothing moves the frame for good: every save is restored.
        EXPECT_EQ(anyFamily.count(RecordingEmblemCanvas::Kind::save),
                  anyFamily.count(RecordingEmblemCanvas::Kind::restore));
        EXPECT_TRUE(anyFamily.transform.isIdentity()) << rawValue(app);
    }
}

TEST(ZentoEmblemFamilyTests, KnockOutsAreSkippedInFlatMode) {
    // The number of fills that white glass makes beyond those of a flat tone. An identity missing
    // from the map must have equal counts in both modes, so a new knock-out needs an entry here.
    const std::map<A, long> knockOuts = {
        {A::zentoDurma, 1}, {A::zentoGasvi, 1}, {A::zentoVorda, 2}, {A::zentoHelvo, 1}, {A::zentoTesvo, 1},
        {A::zentoKolvu, 1}, {A::zentoKetsa, 1}, {A::zentoPavri, 1}, {A::zentoCeldo, 1},
    };
    for (A app : allZentoAppIdentities()) {
        RecordingEmblemCanvas glass;
        RecordingEmblemCanvas flat;
        ZentoEmblemRenderer::drawFlatEmblem(app, glass, ZentoEmblemTone::whiteGlass());
        ZentoEmblemRenderer::drawFlatEmblem(app, flat, flatTone());
        const auto found = knockOuts.find(app);
        const long expected = found == knockOuts.end() ? 0 : found->second;
        using K = RecordingEmblemCanvas::Kind;
        EXPECT_EQ(glass.count(K::fill) - flat.count(K::fill), expected) << rawValue(app);
        EXPECT_EQ(glass.count(K::stroke), flat.count(K::stroke)) << rawValue(app);
    }
    // Flat mode clears nothing of the back card.
    const QImage vorda = drawn(A::zentoVorda, flatTone());
    EXPECT_EQ(qAlpha(vorda.pixel(pixelAt(69, 53.6))), 255);
}

TEST(ZentoEmblemFamilyTests, ToneIndependentDrawingsMatchPixelForPixel) {
    for (A app : {A::zentoCasno, A::zentoFenra, A::zentoLodri, A::zentoPilso, A::zentoAmbel, A::zentoBelsu}) {
        // Both tones have the same primary and accent, so equal pixels show that these drawings
        // use nothing that depends on the mode, such as soft(), which is 0.16 in one and 0.11 in
        // the other.
        EXPECT_TRUE(drawn(app, ZentoEmblemTone::whiteGlass(), 160) == drawn(app, whiteFlatTone(), 160)) << rawValue(app);
    }
    // The octagon reads only the primary colour and the mode.
    const ZentoEmblemTone other = ZentoEmblemTone::flatLight(flatTone().primaryColor, QColor(10, 200, 10));
    EXPECT_TRUE(drawn(A::zentoDravo, flatTone(), 160) == drawn(A::zentoDravo, other, 160));
    // A copy is altered, so the tone that whiteGlass() hands out keeps its accent.
    ZentoEmblemTone glassOther = ZentoEmblemTone::whiteGlass();
    glassOther.accentColor = QColor(255, 0, 0);
    EXPECT_TRUE(drawn(A::zentoDravo, ZentoEmblemTone::whiteGlass(), 160) == drawn(A::zentoDravo, glassOther, 160));
    // A drawing with an accent detail does differ.
    EXPECT_FALSE(drawn(A::zentoQuarn, flatTone(), 160) == drawn(A::zentoQuarn, other, 160));
}

TEST(ZentoEmblemFamilyTests, TurnedElementsAndComputedPlacements) {
    RecordingEmblemCanvas pemix;
    ZentoEmblemRenderer::drawFlatEmblem(A::zentoPemix, pemix, ZentoEmblemTone::whiteGlass());
    using K = RecordingEmblemCanvas::Kind;
    EXPECT_EQ(pemix.count(K::rotate), 1);
    EXPECT_TRUE(pemix.transform.isIdentity());
    // The jaw is the only step in the turned frame: it lies on the head's upper right.
    const auto& jaw = pemix.steps[pemix.steps.size() - 2];
    // The jaw is second from the end because the restore that closes the turned frame follows it.
    // A step added after the jaw would move this index.
    ASSERT_EQ(jaw.kind, K::fill);
    EXPECT_TRUE(jaw.paint.isCutout());

    RecordingEmblemCanvas qoral;
    ZentoEmblemRenderer::drawFlatEmblem(A::zentoQoral, qoral, flatTone());
    // Corners of a hexagon of radius 23.5 around 50, 50, clockwise from the top: 23.5 * cos 60° =
    // 11.75 gives 38.25, and 23.5 * sin 60° = 20.35 gives 70.35.
    const QPointF nodes[] = {{50, 26.5}, {70.35, 38.25}, {70.35, 61.75}, {50, 73.5}, {29.65, 61.75}, {29.65, 38.25}};
    for (int i = 0; i < 6; ++i) {
        // The nodes are steps 6 to 11, so the number of steps recorded before them is part of what
        // is tested.
        const auto& node = qoral.steps[static_cast<std::size_t>(6 + i)];
        EXPECT_NEAR(node.path.boundingRect().center().x(), nodes[i].x(), 0.01) << i;
        EXPECT_NEAR(node.path.boundingRect().center().y(), nodes[i].y(), 0.01) << i;
        EXPECT_EQ(node.paint, i % 2 == 0 ? flatTone().primary() : flatTone().accent()) << i;
    }
}

// All 76 emblems at 64 px on a dark ground, ten to a row: guards every
// drawing against later changes.
TEST(ZentoEmblemGoldenTests, ContactSheetOfEveryEmblem) {
    constexpr int cell = 64;
    constexpr int columns = 10;
    // Rounds up: 76 emblems need (76 + 9) / 10 = 8 rows, so the sheet is 640 by 512. Index 75
    // lands in column 5 of row 7, at 320, 448.
    const int rows = static_cast<int>((zentoAppIdentityCount + columns - 1) / columns);
    QImage sheet(columns * cell, rows * cell, QImage::Format_ARGB32);
    sheet.fill(QColor(21, 45, 50));
    QPainter painter(&sheet);
    for (A app : allZentoAppIdentities()) {
        const int at = static_cast<int>(position(app));
        painter.drawImage(QPoint(at % columns * cell, at / columns * cell),
                          ZentoEmblemRenderer::renderBitmap(app, cell).value());
    }
    painter.end();
    zentotest::expectMatchesGolden(sheet, "emblems-sheet-64");
}

} // namespace
} // namespace zentokit
