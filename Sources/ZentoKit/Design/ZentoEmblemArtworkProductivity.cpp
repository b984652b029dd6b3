/*
 * Paints twenty-seven emblems, one routine each, chosen by indexing a table with the identity's
 * position. Shapes go down back to front, in several routines as a body, then a knocked-out
 * margin, then a badge inside that margin, so the order of the lines is part of the drawing. The
 * routines share no changing state; the one that turns the canvas saves it first and restores it
 * afterwards.
 */
#include "ZentoKit/Design/ZentoEmblemArtworkProductivity.hpp"

#include <array>
#include <numbers>

#include "ZentoKit/Design/ZentoEmblemPath.hpp"
#include "ZentoKit/Design/ZentoEmblemSteps.hpp"

namespace zentokit {

namespace {

using P = ZentoEmblemPath;
using Canvas = ZentoEmblemCanvas;
using Tone = ZentoEmblemTone;

// Each line below is one drawing step, in drawing order.

void drawZentoPalun(Canvas& c, const Tone& t) {
    // The rows swap their widths: 32 + 4 + 18 above and 18 + 4 + 32 below both span x = 23 to 77.
    c.fill(P::roundedRect(23, 23, 32, 24.5, 6), t.primary());
    c.fill(P::roundedRect(28, 28.5, 15, 3.2, 1.6), t.cutout(0.65));
    c.fill(P::roundedRect(59, 23, 18, 24.5, 6), t.accent());
    c.fill(P::roundedRect(23, 52.5, 18, 24.5, 6), t.mid());
    c.fill(P::roundedRect(45, 52.5, 32, 24.5, 6), t.mid());
    c.fill(P::roundedRect(50, 58, 18, 3.2, 1.6), t.cutout(0.65));
}

void drawFendlo(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(23, 22, 36, 42, 7), t.mid());
    c.fill(P::roundedRect(41, 36, 36, 42, 7), t.primary());
    c.fill(P::roundedRect(48, 46, 22, 3.8, 1.9), t.cutout(0.75));
    c.fill(P::roundedRect(48, 54.5, 16, 3.8, 1.9), t.cutout(0.6));
    c.fill(P::roundedRect(61, 21, 16, 16, 5), t.accent());
    // Shaft and head are two subpaths meeting at (72.5, 29), stroked in one call. The badge runs
    // from y = 21 to 37, so 29 is its middle.
    QPainterPath arrow = P::line(65.5, 29, 72.5, 29);
    arrow.addPath(P::polyline({{69.5, 26}, {72.5, 29}, {69.5, 32}}));
    c.stroke(arrow, t.cutout(1), 2.6);
}

void drawMorsik(Canvas& c, const Tone& t) {
    c.fill(P::discAt(25, 25, 50), t.soft());
    c.stroke(P::discAt(25, 25, 50), t.primary(), 4.5);
    c.fill(P::discAt(37.5, 37.5, 25), t.mid());
    c.fill(P::discAt(44.5, 44.5, 11), t.primary());
    // The slash is stroked twice along one line, 8.6 wide and then 4.4, which leaves a border of
    // 2.1 on either side against the discs.
    c.stroke(P::line(27, 73, 73, 27), t.cutout(1), 8.6);
    c.stroke(P::line(27, 73, 73, 27), byMode(t, t.primary(), t.accent()), 4.4);
}

void drawPlavern(Canvas& c, const Tone& t) {
    // From back to front the cards widen from 40 to 48 to 56 while their middle stays at x = 50.
    c.fill(P::roundedRect(30, 24, 40, 14, 5), t.primaryAlpha(0.28));
    c.fill(P::roundedRect(26, 33, 48, 16, 6), t.mid());
    c.fill(P::roundedRect(22, 44, 56, 32, 8), t.primary());
    c.fill(P::roundedRect(38, 55, 24, 5.5, 2.75), t.onPrimaryAccent());
}

void drawQuesdra(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(22, 25, 56, 20, 7), t.soft());
    c.stroke(P::roundedRect(22, 25, 56, 20, 7), t.primary(), 3);
    c.fill(P::roundedRect(30, 33, 18, 4.2, 2.1), t.primary());
    c.fill(P::roundedRect(52, 29.5, 3.4, 11, 1.7), t.accent());
    c.fill(P::roundedRect(22, 52, 56, 9.5, 4.5), t.primary());
    c.fill(P::roundedRect(22, 66, 42, 9.5, 4.5), t.mid());
    c.fill(P::roundedRect(68, 66, 10, 9.5, 4.5), t.accent());
}

void drawTivrane(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(34, 22, 32, 28, 6), t.mid());
    QPainterPath arrow = P::line(50, 31, 50, 52);
    arrow.addPath(P::polyline({{42, 45}, {50, 53.5}, {58, 45}}));
    c.stroke(arrow, byMode(t, t.primary(), t.accent()), 4.2);
    // An open outline: closing it would add a line across the top. Its halves mirror about x = 50,
    // 23 pairing with 77 and 31 with 69.
    QPainterPath tray(QPointF(23, 54));
    tray.lineTo(23, 68);
    tray.cubicTo(23, 72.5, 26.5, 76, 31, 76);
    tray.lineTo(69, 76);
    tray.cubicTo(73.5, 76, 77, 72.5, 77, 68);
    tray.lineTo(77, 54);
    c.stroke(tray, t.primary(), 5.5);
}

void drawZentoFivor(Canvas& c, const Tone& t) {
    for (const QPointF corner : {QPointF(25, 25), QPointF(58, 25), QPointF(25, 58), QPointF(58, 58)}) {
        c.stroke(P::roundedRect(corner.x(), corner.y(), 17, 17, 6.5), t.primary(), 4.6);
    }
    // The corner squares end at 25 + 17 = 42 and begin again at 58, so this one fits exactly
    // between them.
    c.fill(P::roundedRect(42, 42, 16, 16, 3.5), byMode(t, t.mid(), t.accent()));
    c.stroke(P::roundedRect(42, 42, 16, 16, 3.5), t.primary(), 4.6);
}

void drawZentoDurma(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(26, 27, 48, 51, 8), t.primary());
    // Has to follow the body and precede the accent shape, around which it leaves 2 units at the
    // sides, 1 above and 1.5 below.
    knockOut(c, t, P::roundedRect(35, 20, 30, 13.5, 6.5));
    c.fill(P::roundedRect(37, 21, 26, 11, 5.5), t.accent());
    c.fill(P::roundedRect(44, 25, 12, 3, 1.5), t.cutout(0.85));
    c.fill(P::roundedRect(35, 43, 30, 4.2, 2.1), t.cutout(0.7));
    c.fill(P::roundedRect(35, 53, 24, 4.2, 2.1), t.cutout(0.55));
    c.fill(P::roundedRect(35, 63, 18, 4.2, 2.1), t.cutout(0.55));
}

void drawZentoLerno(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(25, 22, 50, 56, 8.5), t.primary());
    c.fill(P::roundedRect(33, 33, 26, 4.2, 2.1), t.cutout(0.75));
    c.fill(P::roundedRect(33, 42, 19, 4.2, 2.1), t.cutout(0.55));
    c.fill(P::roundedRect(33, 55.5, 11, 3.4, 1.7), t.cutout(0.9));
    c.fill(P::roundedRect(33, 62, 11, 3.4, 1.7), t.cutout(0.9));
    c.fill(P::roundedRect(49, 54.5, 18, 12, 4.5), t.onPrimaryAccent());
}

void drawZentoGasvi(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(25, 22, 46, 54, 8), t.primary());
    c.fill(P::roundedRect(33, 34, 28, 4.2, 2.1), t.cutout(0.72));
    c.fill(P::roundedRect(33, 44, 22, 4.2, 2.1), t.cutout(0.56));
    c.fill(P::roundedRect(33, 54, 15, 4.2, 2.1), t.cutout(0.56));
    // This square is 28 wide and the badge 24, both centred on (66, 66), which leaves 2 units all
    // round and puts the plus in the middle.
    knockOut(c, t, P::roundedRect(52, 52, 28, 28, 8.5));
    c.fill(P::roundedRect(54, 54, 24, 24, 7), t.accent());
    QPainterPath plus = P::line(66, 60.5, 66, 71.5);
    plus.addPath(P::line(60.5, 66, 71.5, 66));
    c.stroke(plus, t.cutout(1), 3.4);
}

void drawZentoTromel(Canvas& c, const Tone& t) {
    // The ring has radius 20 about (45, 45), so its rim at 45 degrees lies near 45 + 14.1 = 59.1,
    // where this handle starts. The disc's fill and outline then go over that end.
    c.stroke(P::line(59, 59, 75, 75), t.primary(), 7.5);
    c.fill(P::discAt(25, 25, 40), t.soft());
    c.stroke(P::discAt(25, 25, 40), t.primary(), 5.5);
    c.stroke(P::arc(45, 45, 11.5, 210, 270), t.accent(), 3.6);
}

void drawZentoHubra(Canvas& c, const Tone& t) {
    QPainterPath connectors(QPointF(38, 50));
    connectors.cubicTo(50, 50, 49, 34, 61, 34);
    // moveTo begins a second branch at the shared start; without it the next curve would carry on
    // from (61, 34).
    connectors.moveTo(38, 50);
    connectors.cubicTo(50, 50, 49, 66, 61, 66);
    c.stroke(connectors, t.mid(), 4);
    c.fill(P::roundedRect(22, 40, 20, 20, 6), t.primary());
    c.fill(P::roundedRect(58, 24, 20, 20, 6), t.accent());
    c.fill(P::roundedRect(58, 56, 20, 20, 6), t.primary());
}

void drawZentoNelvo(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(22, 24, 26, 52, 6.5), t.primary());
    c.fill(P::roundedRect(52, 24, 26, 24, 6.5), t.accent());
    c.fill(P::roundedRect(52, 52, 26, 24, 6.5), t.mid());
}

void drawZentoKorsi(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(31, 24, 46, 28, 7), t.primaryAlpha(0.26));
    c.fill(P::roundedRect(27, 34, 46, 28, 7), t.mid());
    c.fill(P::roundedRect(23, 44, 46, 31, 7.5), t.primary());
    c.fill(P::roundedRect(29.5, 50.5, 18, 4.4, 2.2), t.onPrimaryAccent());
    c.fill(P::roundedRect(29.5, 60, 32, 3.6, 1.8), t.cutout(0.7));
}

void drawZentoYemda(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(22, 28, 56, 22, 11), t.primary());
    c.fill(P::discAt(32.6, 35.6, 6.8), t.cutout(1));
    c.fill(P::discAt(46.6, 35.6, 6.8), t.onPrimaryAccent());
    c.fill(P::discAt(60.6, 35.6, 6.8), t.cutout(1));
    // Starts at y = 49, one unit inside the pill that ends at 50, so the two overlap instead of
    // merely touching.
    c.fill(P::polygon({{45, 49}, {55, 49}, {50, 56}}), t.primary());
    c.fill(P::roundedRect(26, 61, 48, 6.5, 3.25), t.mid());
    c.fill(P::roundedRect(36, 71, 28, 4.5, 2.25), t.accent());
}

void drawZentoBisra(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(21, 26, 58, 44, 8.5), t.soft());
    c.stroke(P::roundedRect(21, 26, 58, 44, 8.5), t.primary(), 3.2);
    c.fill(P::roundedRect(34, 26, 32, 12.5, 5.5), t.primary());
    c.fill(P::discAt(40.4, 29.9, 5.2), t.onPrimaryAccent());
    c.fill(P::roundedRect(49, 30.8, 10.5, 3.4, 1.7), t.cutout(0.85));
    c.fill(P::roundedRect(35, 74, 30, 4.2, 2.1), t.mid());
}

void drawZentoLumeth(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(43, 21, 14, 5.5, 2.75), t.primary());
    c.fill(P::discCentredOn(50, 53, 46), t.soft());
    c.stroke(P::discCentredOn(50, 53, 46), t.mid(), 4.8);
    // Radius 23 is half of the 46-wide ring, so the arc lies on the ring and, at 5.2 against 4.8,
    // covers its full width. It starts at the top, -90 degrees.
    c.stroke(P::arc(50, 53, 23, -90, 35), byMode(t, t.primary(), t.accent()), 5.2);
    c.stroke(P::line(50, 53, 50, 39), t.primary(), 3.8);
    c.stroke(P::line(50, 53, 60, 58), t.primary(), 3.6);
    c.fill(P::discCentredOn(50, 53, 7), t.accent());
}

void drawZentoVorda(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(29, 21, 48, 52, 8), t.mid());
    knockOut(c, t, P::roundedRect(21, 27, 50, 52, 9));
    c.fill(P::roundedRect(22, 28, 48, 50, 8), t.primary());
    c.fill(P::ellipse(28.6, 36.6, 6.8, 6.8), t.onPrimaryAccent());
    c.fill(P::roundedRect(39, 38, 23, 4, 2), t.cutout(0.88));
    c.fill(P::ellipse(28.6, 49.6, 6.8, 6.8), t.cutout(0.75));
    c.fill(P::roundedRect(39, 51, 19, 4, 2), t.cutout(0.72));
    c.fill(P::ellipse(28.6, 62.6, 6.8, 6.8), t.cutout(0.55));
    c.fill(P::roundedRect(39, 64, 13, 4, 2), t.cutout(0.55));
    // Both circles centre on (69, 67): 54.5 + 14.5 and 56.8 + 12.2 give the same x. The larger
    // one, laid over the sheets first, leaves a margin of 2.3 around the badge.
    knockOut(c, t, P::ellipse(54.5, 52.5, 29, 29));
    c.fill(P::ellipse(56.8, 54.8, 24.4, 24.4), t.accent());
    c.stroke(P::polyline({{63.5, 67.2}, {67.4, 71.2}, {75.2, 62.8}}), t.cutout(1), 3.4);
}

void drawZentoSelmo(Canvas& c, const Tone& t) {
    QPainterPath steam = P::line(40, 23, 40, 33);
    steam.addPath(P::line(50, 20, 50, 33));
    steam.addPath(P::line(60, 23, 60, 33));
    c.stroke(steam, t.accent(), 3.6);
    // Stroked before the body, which reaches x = 67 and so paints over the loop's left side at 63.
    c.stroke(P::roundedRect(63, 44, 13, 16, 6), t.primary(), 4.2);
    c.fill(P::roundedRect(25, 39, 42, 29, 9), t.primary());
    c.fill(P::roundedRect(23, 72, 50, 5.2, 2.6), t.mid());
}

void drawZentoTolmar(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(23, 27, 54, 20, 10), t.primary());
    // The knobs at 67 and 33 each sit 10 units from an end of their track, which is the track's
    // corner radius, so the two rows show opposite positions.
    c.fill(P::discCentredOn(67, 37, 14.4), t.cutout(1));
    c.fill(P::discCentredOn(67, 37, 6.4), t.accent());
    c.fill(P::roundedRect(23, 53, 54, 20, 10), t.primaryAlpha(0.32));
    c.fill(P::discCentredOn(33, 63, 14.4), t.cutout(1));
}

void drawZentoPemix(Canvas& c, const Tone& t) {
    c.stroke(P::line(29, 29, 71, 71), t.accent(), 6.5);
    c.fill(P::discCentredOn(29, 29, 11), t.accent());
    // Follows the second bar's direction, but only around the crossing. At 11 wide under a 7.8 bar
    // it leaves 1.6 on each side, so that bar appears to pass over the accent one.
    c.stroke(P::line(43, 57, 57, 43), t.cutout(1), 11);
    c.stroke(P::line(29, 71, 66, 34), t.primary(), 7.8);
    c.fill(P::discCentredOn(67, 33, 21), t.primary());
    c.save();
    c.translate(67, 33);
    c.rotate(-std::numbers::pi / 4);
    // In the turned frame the slot starts 2 units from the disc's centre and ends at 14, beyond
    // the disc's radius of 10.5, so it breaks through the rim.
    c.fill(P::roundedRect(2, -4.2, 12, 8.4, 2), t.cutout(1));
    c.restore();
}

void drawZentoCasno(Canvas& c, const Tone& t) {
    // From -42 to 242 is 284 degrees, which leaves a gap of 76 near the top; the arrowhead sits at
    // the -42 end.
    c.stroke(P::arc(50, 50, 24, -42, 242), t.primary(), 5.2);
    c.fill(P::polygon({{72.5, 25.5}, {73.5, 38.5}, {60.8, 35.2}}), t.primary());
    QPainterPath arrow = P::line(50, 62, 50, 39);
    arrow.addPath(P::polyline({{41, 47}, {50, 37.5}, {59, 47}}));
    c.stroke(arrow, t.accent(), 5);
}

void drawZentoHelvo(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(23, 24, 54, 15, 5), t.primary());
    c.fill(P::roundedRect(23, 42.5, 54, 15, 5), t.mid());
    c.fill(P::roundedRect(23, 61, 54, 15, 5), t.primary());
    // Parts the three bars from the band by 2.5 on either side, 43 - 40.5 and 59.5 - 57, so it has
    // to come after all three.
    knockOut(c, t, P::roundedRect(40.5, 21, 19, 58, 5));
    c.fill(P::roundedRect(43, 22, 14, 56, 4), t.accent());
    c.fill(P::roundedRect(46.5, 44.5, 7, 11, 2.5), t.cutout(1));
}

// Sixty degrees apart, starting at the top. Even entries end in a primary disc and odd ones in an
// accent disc, so an odd number of entries would put two alike side by side.
constexpr std::array<double, 6> kQoralAngles = {-90, -30, 30, 90, 150, 210};

void drawZentoQoral(Canvas& c, const Tone& t) {
    for (double angle : kQoralAngles) {
        const QPointF end = P::onCircle(50, 50, 23.5, angle);
        c.stroke(P::line(50, 50, end.x(), end.y()), t.mid(), 3);
    }
    for (std::size_t i = 0; i < kQoralAngles.size(); ++i) {
        const QPointF end = P::onCircle(50, 50, 23.5, kQoralAngles[i]);
        c.fill(P::discCentredOn(end.x(), end.y(), 11), i % 2 == 0 ? t.primary() : t.accent());
    }
    c.fill(P::discCentredOn(50, 50, 19), t.primary());
    c.fill(P::discCentredOn(50, 50, 7.6), t.cutout(1));
}

void drawZentoTesvo(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(30, 24, 40, 20, 5), byMode(t, t.mid(), t.accent()));
    // Reaches 2 units above the front piece and 1 past its sides, but ends level with it at y =
    // 74, so the margin separates it from the piece behind.
    knockOut(c, t, P::roundedRect(21, 32, 58, 42, 8.5));
    c.fill(P::roundedRect(22, 34, 56, 40, 8), t.primary());
    c.stroke(P::polyline({{26, 39}, {50, 56}, {74, 39}}), t.cutout(1), 3.6);
}

void drawZentoGorvi(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(22, 24, 56, 13, 5), t.primary());
    c.fill(P::roundedRect(22, 41, 26, 15, 4.5), t.mid());
    c.fill(P::roundedRect(52, 41, 26, 15, 4.5), t.accent());
    c.fill(P::roundedRect(22, 60, 26, 15, 4.5), t.primaryAlpha(0.28));
    c.fill(P::roundedRect(52, 60, 26, 15, 4.5), t.mid());
}

void drawZentoYulta(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(22, 25, 24, 16, 5), t.mid());
    c.fill(P::roundedRect(22, 31, 56, 14, 6), t.mid());
    // The front panels start at y = 37, over the lower parts of the back shapes, which end at 41
    // and 45.
    c.fill(P::roundedRect(22, 37, 26.5, 38, 6.5), t.primary());
    c.fill(P::roundedRect(51.5, 37, 26.5, 38, 6.5), t.primaryAlpha(0.75));
    c.fill(P::roundedRect(56.5, 46, 16.5, 4.2, 2.1), t.onPrimaryAccent());
    c.fill(P::roundedRect(56.5, 54.5, 12, 3.8, 1.9), t.cutout(0.7));
}

using Routine = void (*)(Canvas&, const Tone&);

// In case order, positions 0 to 26.
constexpr std::array<Routine, 27> kRoutines = {
    drawZentoPalun,  drawFendlo,      drawMorsik,      drawPlavern,    drawQuesdra,    drawTivrane,
    drawZentoFivor,  drawZentoDurma,  drawZentoLerno,  drawZentoGasvi, drawZentoTromel, drawZentoHubra,
    drawZentoNelvo,  drawZentoKorsi,  drawZentoYemda,  drawZentoBisra, drawZentoLumeth, drawZentoVorda,
    drawZentoSelmo,  drawZentoTolmar, drawZentoPemix,  drawZentoCasno, drawZentoHelvo,  drawZentoQoral,
    drawZentoTesvo,  drawZentoGorvi,  drawZentoYulta,
};

} // namespace

// The table's order has to match position(): 0 runs drawZentoPalun and 26 runs drawZentoYulta. A
// position of 27 equals the table's size and is refused before the lookup, so nothing is drawn.
bool ZentoEmblemArtworkProductivity::draw(ZentoAppIdentity app, ZentoEmblemCanvas& canvas,
                                          const ZentoEmblemTone& tone) {
    const std::size_t at = position(app);
    if (at >= kRoutines.size()) {
        return false;
    }
    kRoutines[at](canvas, tone);
    return true;
}

} // namespace zentokit
