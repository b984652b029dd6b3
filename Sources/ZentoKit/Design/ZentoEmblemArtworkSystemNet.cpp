/*
 * Draws the emblems of the applications at positions 43 to 75, one routine for each. The public
 * draw turns the application's position into a table index and calls the routine found there,
 * which issues fills and strokes to the canvas in design units laid out around (50, 50). Later
 * steps land on top of earlier ones, and a cut-out takes away ink that is already there, so the
 * order of steps inside a routine is part of the picture. The routines keep no state; colours come
 * from the tone.
 */
#include "ZentoKit/Design/ZentoEmblemArtworkSystemNet.hpp"

#include <array>
#include <initializer_list>
#include <utility>

#include "ZentoKit/Design/ZentoEmblemPath.hpp"
#include "ZentoKit/Design/ZentoEmblemSteps.hpp"
#include "ZentoKit/Design/ZentoFlatDraw.hpp"

namespace zentokit {

namespace {

using P = ZentoEmblemPath;
using Canvas = ZentoEmblemCanvas;
using Tone = ZentoEmblemTone;

// Both the lower bound of this group and the offset that turns a position into a table index.
constexpr std::size_t kFirstPosition = position(ZentoAppIdentity::zentoSotri);

// The whole shield four drawings share (not the split shield's two halves).
QPainterPath shieldOutline() {
    // Runs clockwise from the top point over the right shoulder to the tip at (50, 76.5), then
    // back up the left side. The halves mirror each other about x = 50 (73 and 27), so a change on
    // one side needs its twin on the other.
    QPainterPath shield(QPointF(50, 22.5));
    shield.lineTo(73, 31.2);
    shield.cubicTo(73, 49.6, 65.8, 65.8, 50, 76.5);
    shield.cubicTo(34.2, 65.8, 27, 49.6, 27, 31.2);
    // Closing the path draws the left shoulder edge, from (27, 31.2) back to the top.
    shield.closeSubpath();
    return shield;
}

// A shaft with an open arrowhead, stroked as one element.
QPainterPath arrow(QPointF from, QPointF to, std::initializer_list<QPointF> head) {
    // Shaft and head go into one path, so a single stroke covers the place where they meet once,
    // even with a translucent paint.
    QPainterPath path = P::line(from.x(), from.y(), to.x(), to.y());
    path.addPath(P::polyline(head));
    return path;
}

// Each line below is one drawing step, in drawing order.

void drawZentoSotri(Canvas& c, const Tone& t) {
    // The long arc ends at 280 degrees, which is -80, and the accent arc runs from -50 to 20. That
    // leaves gaps of 30 and 25 degrees, which the round caps narrow by about 6.6 degrees at each
    // end.
    c.stroke(P::arc(50, 50, 24, 45, 280), t.primary(), 5.5);
    c.stroke(P::arc(50, 50, 24, -50, 20), t.accent(), 5.5);
    c.fill(P::polygon({{50, 39}, {61, 50}, {50, 61}, {39, 50}}), t.primary());
    // Comes after the larger diamond because it takes its centre out of that ink.
    c.fill(P::diamond(50, 50, 4.8), t.cutout(1));
}

void drawZentoMerlo(Canvas& c, const Tone& t) {
    for (int i = 0; i < 3; ++i) {
        // Gives 38, 50 and 62, so the three pins on each side are centred on the body.
        const double at = 38 + 12 * i;
        c.stroke(P::line(at, 22, at, 30), t.mid(), 3.8);
        c.stroke(P::line(at, 78, at, 70), t.mid(), 3.8);
        c.stroke(P::line(22, at, 30, at), t.mid(), 3.8);
        c.stroke(P::line(78, at, 70, at), t.mid(), 3.8);
    }
    // The body spans 30 to 70, exactly where the pins end, and is laid over their inner round
    // caps.
    c.fill(P::roundedRect(30, 30, 40, 40, 8), t.primary());
    c.fill(P::roundedRect(50 - 9.5, 50 - 9.5, 19, 19, 4.5), t.onPrimaryAccent());
}

void drawZentoThivo(Canvas& c, const Tone& t) {
    c.fill(P::discCentredOn(50, 50, 51), t.soft());
    c.stroke(P::discCentredOn(50, 50, 51), t.primary(), 4.2);
    c.stroke(P::polyline({{27, 52}, {37, 52}, {43, 36}, {51, 63}, {57, 45}, {62, 52}, {73, 52}}), t.primary(), 4);
    // Sits on the third point of the polyline, the peak at (43, 36); the two must move together.
    c.fill(P::discCentredOn(43, 36, 6.4), t.accent());
}

void drawZentoDravo(Canvas& c, const Tone& t) {
    // A square from 23 to 77 with 16 units taken off each corner along both axes.
    c.fill(P::polygon({{39, 23}, {61, 23}, {77, 39}, {77, 61}, {61, 77}, {39, 77}, {23, 61}, {23, 39}}), t.primary());
    // Both diagonals share one path, so their crossing is erased by one stroke and not twice.
    QPainterPath cross = P::line(40, 40, 60, 60);
    cross.addPath(P::line(60, 40, 40, 60));
    c.stroke(cross, t.cutout(1), 5.8);
}

void drawZentoAnsik(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(21, 33, 52, 34, 8), t.soft());
    c.stroke(P::roundedRect(21, 33, 52, 34, 8), t.primary(), 3.8);
    // The body's outline reaches x = 74.9 (73 plus half of 3.8), so the terminal at 75 sits right
    // against it.
    c.fill(P::roundedRect(75, 43, 4.8, 14, 2.4), t.primary());
    c.fill(P::polygon({{50, 36.5}, {39.5, 51.5}, {47.5, 51.5}, {44.5, 63.5}, {56.5, 48.5}, {48.5, 48.5}}),
           byMode(t, t.primary(), t.accent()));
}

void drawZentoKolvu(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(32, 23, 45, 31, 6.5), t.mid());
    // This is the front panel grown by 2 units on each side, which sets the width of the gap
    // between the panels. It belongs after the back panel and before the front one.
    knockOut(c, t, P::roundedRect(20, 32, 50, 36, 8));
    c.fill(P::roundedRect(22, 34, 46, 32, 7), t.primary());
    c.fill(P::discCentredOn(45, 50, 16.4), t.cutout(1));
    // Smaller than the cut-out before it, 8.4 against 16.4, so a ring 4 units wide stays free of
    // accent ink.
    c.fill(P::discCentredOn(45, 50, 8.4), t.accent());
    c.fill(P::roundedRect(36, 71, 18, 4.4, 2.2), t.primaryAlpha(0.8));
}

void drawZentoRevno(Canvas& c, const Tone& t) {
    // The radius is half the width, which makes both ends full semicircles.
    c.fill(P::roundedRect(31, 23, 32, 52, 16), t.primary());
    c.fill(P::roundedRect(44.5, 31, 5, 12, 2.5), t.onPrimaryAccent());
    c.stroke(P::line(31, 45, 63, 45), t.cutout(0.5), 2.2);
    // Both arcs share the centre (64, 49), one unit right of the body's edge at x = 63, and open
    // to the right.
    c.stroke(P::arc(64, 49, 9, -42, 42), t.accent(), 3.4);
    c.stroke(P::arc(64, 49, 15, -42, 42), t.mid(), 3.4);
}

void drawZentoWisko(Canvas& c, const Tone& t) {
    // Four tiles of 24.5 units from 23 to 77, with 5 units between them.
    c.fill(P::roundedRect(23, 23, 24.5, 24.5, 6.5), t.primary());
    c.fill(P::roundedRect(28, 28, 14.5, 3.2, 1.6), t.cutout(0.55));
    c.fill(P::roundedRect(52.5, 23, 24.5, 24.5, 6.5), t.primaryAlpha(0.36));
    c.fill(P::roundedRect(23, 52.5, 24.5, 24.5, 6.5), t.primaryAlpha(0.36));
    c.fill(P::roundedRect(52.5, 52.5, 24.5, 24.5, 6.5), t.accentAlpha(0.95));
    // The centre works out at (64.75, 64.75), the middle of the lower right tile.
    c.fill(P::discCentredOn(52.5 + 24.5 / 2, 52.5 + 24.5 / 2, 8), t.cutout(0.65));
}

void drawZentoBaldu(Canvas& c, const Tone& t) {
    ZentoFlatDraw::displayFrame(c, t);
    // The head's tip lies half a unit beyond the shaft's end, so the shaft's round cap stays
    // within the point.
    c.stroke(arrow({34, 39.5}, {61, 39.5}, {{55.5, 34.2}, {61.5, 39.5}, {55.5, 44.8}}), t.primary(), 3.4);
    // The first arrow mirrored about x = 50 and moved down by 10.5 units.
    c.stroke(arrow({66, 50}, {39, 50}, {{44.5, 44.7}, {38.5, 50}, {44.5, 55.3}}), t.accent(), 3.4);
}

void drawZentoPheso(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(23, 26, 24, 48, 6.5), t.primary());
    c.fill(P::roundedRect(31, 31, 8, 2.6, 1.3), t.cutout(0.75));
    // The arcs fill the space between the panel, which ends at 47, and the bar, which starts at
    // 70. The outer one reaches 52 + 13.5 + 1.8 = 67.3.
    c.stroke(P::arc(52, 50, 7.5, -45, 45), t.accent(), 3.6);
    c.stroke(P::arc(52, 50, 13.5, -45, 45), t.accent(), 3.6);
    c.fill(P::roundedRect(70, 29, 8, 42, 4), t.mid());
}

void drawZentoIdrul(Canvas& c, const Tone& t) {
    // The three arcs share the centre of the disc at the lower left. With y downwards, -86 to -4
    // is the quarter above and to the right, 4 degrees short at either end.
    c.stroke(P::arc(28, 72, 44, -86, -4), t.mid(), 5);
    c.stroke(P::arc(28, 72, 30, -86, -4), t.primary(), 5.2);
    c.stroke(P::arc(28, 72, 16.5, -86, -4), t.accent(), 5.2);
    c.fill(P::discCentredOn(28, 72, 13), t.primary());
}

void drawZentoVaska(Canvas& c, const Tone& t) {
    c.stroke(P::arc(50, 40, 13, -42, 42), t.accent(), 3.8);
    c.stroke(P::arc(50, 40, 22, -42, 42), t.mid(), 3.8);
    // The left pair is the right pair turned by 180 degrees: -42 and 42 become 138 and 222.
    c.stroke(P::arc(50, 40, 13, 138, 222), t.accent(), 3.8);
    c.stroke(P::arc(50, 40, 22, 138, 222), t.mid(), 3.8);
    c.fill(P::discCentredOn(50, 40, 11.6), byMode(t, t.primary(), t.accent()));
    // The mast starts at y = 46, just under the disc's lower edge at 45.8, and its round cap
    // closes the joint. Mast and foot are stroked as one element.
    QPainterPath mast = P::line(50, 46, 50, 75);
    mast.addPath(P::line(37, 75, 63, 75));
    c.stroke(mast, t.primary(), 5);
}

void drawZentoLubro(Canvas& c, const Tone& t) {
    // The shield has to come first, since the cut-outs that follow shape its ink.
    ZentoFlatDraw::splitShield(c, t);
    c.stroke(P::line(38, 49, 62, 49), t.cutout(1), 3.4);
    c.fill(P::discCentredOn(38, 49, 9), t.cutout(1));
    c.fill(P::discCentredOn(62, 49, 9), t.cutout(1));
    c.fill(P::discCentredOn(50, 49, 14.8), t.cutout(1));
    // The accent disc leaves a ring of (14.8 - 9.6) / 2 = 2.6 units inside the central cut-out.
    c.fill(P::discCentredOn(50, 49, 9.6), t.accent());
}

void drawZentoKetsa(Canvas& c, const Tone& t) {
    c.fill(P::discAt(24.5, 25.5, 45), t.soft());
    c.stroke(P::discAt(24.5, 25.5, 45), t.primary(), 3.8);
    QPainterPath lines = P::line(25, 48, 69, 48);
    // The ellipse has the same top and height as the disc and the same centre x of 47, so it
    // touches the outline at both poles.
    lines.addPath(P::ellipse(36, 25.5, 22, 45));
    c.stroke(lines, t.primary(), 2.8);
    // Two units larger than the badge drawn next, which separates the badge from the globe lines
    // under it.
    knockOut(c, t, P::diamond(66, 65, 13.5));
    c.fill(P::diamond(66, 65, 11.5), t.accent());
    c.fill(P::discCentredOn(66, 65, 7.6), t.cutout(1));
}

void drawZentoMevro(Canvas& c, const Tone& t) {
    c.fill(shieldOutline(), t.primary());
    // The rings and the dot share the centre (50, 48), slightly above the middle because the
    // shield narrows downwards.
    c.stroke(P::discCentredOn(50, 48, 29), t.cutout(0.7), 3);
    c.stroke(P::discCentredOn(50, 48, 17), t.cutout(0.9), 3);
    c.fill(P::discCentredOn(50, 48, 7.6), t.onPrimaryAccent());
}

void drawZentoSapri(Canvas& c, const Tone& t) {
    c.stroke(P::polyline({{41, 27}, {50, 35}, {59, 27}}), t.accent(), 4.4);
    // The shaft starts at y = 34, one unit above the chevron's point at 35, so the two join
    // without a gap. The head's tip at 61.5 covers the shaft's end at 59.
    c.stroke(arrow({50, 34}, {50, 59}, {{37, 49}, {50, 61.5}, {63, 49}}), t.primary(), 5.5);
    c.fill(P::roundedRect(25, 69, 50, 6.2, 3.1), t.mid());
}

void drawZentoGlevo(Canvas& c, const Tone& t) {
    c.fill(P::discAt(24, 24, 52), t.soft());
    c.stroke(P::discAt(24, 24, 52), t.primary(), 4);
    c.stroke(arrow({41, 35}, {41, 61}, {{34.5, 55}, {41, 62}, {47.5, 55}}), t.primary(), 4.4);
    // The first arrow turned by half a circle about (50, 50): (41, 35) becomes (59, 65), and the
    // head's points follow in the same way.
    c.stroke(arrow({59, 65}, {59, 39}, {{52.5, 45}, {59, 38}, {65.5, 45}}), t.accent(), 4.4);
}

void drawZentoBrisu(Canvas& c, const Tone& t) {
    c.fill(P::polygon({{22, 46}, {76, 24}, {47, 53}}), t.primary());
    c.fill(P::polygon({{47, 53}, {76, 24}, {56, 76}}), t.mid());
    // The crease follows the edge both facets share but stops at (74, 26), short of (76, 24), so
    // the nose keeps its point.
    c.stroke(P::line(47, 53, 74, 26), t.cutout(1), 2.2);
    c.fill(P::roundedRect(24, 63, 15, 4.4, 2.2), t.accent());
    c.fill(P::roundedRect(24, 71, 10, 4.4, 2.2), t.accent());
}

void drawZentoDolva(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(21, 25, 58, 50, 11), t.soft());
    c.stroke(P::roundedRect(21, 25, 58, 50, 11), t.stroke(), 1.6);
    // The chevron is a filled outline, not a stroke, so its ends stay sharp. Its points mirror
    // about y = 50.
    c.fill(P::polygon({{30, 40.5}, {34.4, 36.2}, {48.2, 50}, {34.4, 63.8}, {30, 59.5}, {39.5, 50}}), t.primary());
    c.fill(P::roundedRect(50.5, 56.5, 18.5, 5.8, 2.9), t.accent());
}

void drawZentoZirna(Canvas& c, const Tone& t) {
    // Three bars 14 high at a pitch of 19, so 5 units lie between them; a radius of half the
    // height gives round ends.
    c.fill(P::roundedRect(25, 24, 50, 14, 7), t.primary());
    c.fill(P::roundedRect(25, 43, 50, 14, 7), t.mid());
    c.fill(P::roundedRect(25, 62, 50, 14, 7), t.primary());
    c.fill(P::ellipse(32, 28, 6, 6), t.cutout(1));
    c.fill(P::ellipse(32, 47, 6, 6), t.cutout(1));
    c.fill(P::roundedRect(32, 67, 14, 4, 2), t.onPrimaryAccent());
}

// Two server units under two broadcast arcs. The outer arc's crown reaches
// above the rendered square, so images show it cut flat by their top edge.
void drawZentoQuarn(Canvas& c, const Tone& t) {
    c.stroke(P::arc(50, 35, 12, -135, -45), t.accent(), 3.6);
    // The crown's outer edge is at 35 - 19 - 1.6 = 14.4, while the square bitmap starts near 15.9.
    c.stroke(P::arc(50, 35, 19, -135, -45), t.mid(), 3.2);
    c.fill(P::roundedRect(22, 38, 56, 16.5, 6), t.primary());
    c.fill(P::roundedRect(22, 58.5, 56, 16.5, 6), t.mid());
    // The lamp's centre, 43.05 + 3.2 = 46.25, is the mid-height of its unit; the second lamp keeps
    // the same offset 20.5 units lower.
    c.fill(P::ellipse(28.8, 43.05, 6.4, 6.4), t.onPrimaryAccent());
    c.fill(P::roundedRect(42, 44.5, 26, 3.4, 1.7), t.cutout(0.75));
    c.fill(P::ellipse(28.8, 63.55, 6.4, 6.4), t.cutout(1));
    c.fill(P::roundedRect(42, 65, 20, 3.4, 1.7), t.cutout(0.65));
}

void drawZentoHulve(Canvas& c, const Tone& t) {
    ZentoFlatDraw::splitShield(c, t);
    QPainterPath keyhole = P::discCentredOn(50, 45, 14.4);
    // The stem overlaps the disc between y = 49 and about 52. Its points run clockwise like the
    // ellipse, so under the winding rule the overlap counts as inside; the opposite direction
    // would leave ink there.
    keyhole.addPath(P::polygon({{46.5, 49}, {53.5, 49}, {55, 61}, {45, 61}}));
    c.fill(keyhole, t.cutout(1));
    c.fill(P::discCentredOn(50, 45, 6.8), t.accent());
}

void drawZentoTadro(Canvas& c, const Tone& t) {
    c.fill(P::polygon({{50, 22.5}, {72.5, 35}, {50, 47}, {27.5, 35}}), t.primary());
    c.fill(P::polygon({{25.5, 38}, {48, 50.3}, {48, 75.5}, {25.5, 62.6}}),
           byMode(t, t.primaryAlpha(0.65), t.primaryAlpha(0.72)));
    // The left face mirrored about x = 50. The faces end at 48 and 52, which leaves the front edge
    // open by 4 units.
    c.fill(P::polygon({{74.5, 38}, {52, 50.3}, {52, 75.5}, {74.5, 62.6}}),
           byMode(t, t.primaryAlpha(0.38), t.accentAlpha(0.92)));
    // Each slat rises 6.6 over 12 units, the slope of the face's upper edge, so they follow the
    // perspective.
    QPainterPath slats = P::line(57, 54, 69, 47.4);
    slats.addPath(P::line(57, 62.5, 69, 55.9));
    c.stroke(slats, t.cutout(0.65), 2.5);
}

void drawZentoFrelu(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(25, 22, 50, 56, 9), t.primary());
    c.fill(P::polygon({{50, 35}, {61, 47}, {39, 47}}), t.cutout(0.9));
    c.fill(P::roundedRect(39, 51, 22, 4, 2), t.cutout(0.75));
    c.fill(P::roundedRect(32, 64, 24, 4.5, 2.25), t.onPrimaryAccent());
    // Its centre, (64, 66.25), is level with the middle of the bar to its left.
    c.fill(P::discAt(61.2, 63.45, 5.6), t.cutout(1));
}

void drawZentoNomsa(Canvas& c, const Tone& t) {
    c.stroke(P::line(36, 30, 36, 70), t.primary(), 5);
    QPainterPath branch(QPointF(36, 66));
    // The control points lie straight above the start and straight below the end, so the branch
    // leaves and arrives vertically.
    branch.cubicTo(36, 48, 64, 58, 64, 40);
    c.stroke(branch, t.accent(), 5);
    const std::array<std::pair<QPointF, ZentoFlatPaint>, 3> nodes = {{
        {{36, 29}, t.primary()},
        {{36, 71}, t.primary()},
        {{64, 38}, t.accent()},
    }};
    // The nodes follow the lines because each inner cut-out has to open the line beneath as well
    // as the disc.
    for (const auto& [centre, paint] : nodes) {
        c.fill(P::discCentredOn(centre.x(), centre.y(), 15), paint);
        c.fill(P::discCentredOn(centre.x(), centre.y(), 6), t.cutout(1));
    }
}

void drawZentoKevra(Canvas& c, const Tone& t) {
    c.fill(shieldOutline(), t.primary());
    // All joints form one path, so their crossings are erased once. Uprights at 41 and 59 in the
    // middle course against 50 above give the brick offset.
    QPainterPath mortar = P::line(28, 43, 72, 43);
    mortar.addPath(P::line(31, 55, 69, 55));
    mortar.addPath(P::line(50, 30, 50, 43));
    mortar.addPath(P::line(41, 43, 41, 55));
    mortar.addPath(P::line(59, 43, 59, 55));
    c.stroke(mortar, t.cutout(1), 2.6);
    // The strength is given directly: no scaling and no 0.55 floor.
    c.fill(P::roundedRect(43, 45, 14, 8, 2), byMode(t, ZentoFlatPaint::cutout(0.5), t.accent()));
}

void drawZentoPavri(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(27, 55, 46, 20, 6.5), t.mid());
    // The front panel plus 2 units on each side. It reaches down to y = 63, so 12 units of the
    // back panel remain visible below it.
    knockOut(c, t, P::roundedRect(20, 23, 60, 40, 9));
    c.fill(P::roundedRect(22, 25, 56, 36, 8), t.primary());
    c.fill(P::roundedRect(41, 34, 18, 18, 4.5), t.cutout(1));
    c.fill(P::roundedRect(45.5, 38.5, 9, 9, 2.2), t.accent());
}

void drawZentoCeldo(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(45, 28, 30, 48, 7), t.mid());
    // Again the front panel grown by 2 units on each side, placed between the two panels in
    // drawing order.
    knockOut(c, t, P::roundedRect(23, 22, 36, 56, 8.5));
    c.fill(P::roundedRect(25, 24, 32, 52, 7.5), t.primary());
    c.fill(P::roundedRect(35, 29.5, 12, 2.8, 1.4), t.cutout(0.75));
    c.fill(P::discCentredOn(41, 50, 16.4), t.cutout(1));
    c.fill(P::discCentredOn(41, 50, 8.8), t.accent());
}

void drawZentoVisko(Canvas& c, const Tone& t) {
    c.stroke(P::discCentredOn(50, 50, 43), t.primary(), 10.5);
    // The strength is given directly: no scaling.
    const ZentoFlatPaint band = byMode(t, ZentoFlatPaint::cutout(0.62), t.accent());
    for (double middle : {-90.0, 90.0, 0.0, 180.0}) {
        // The band is 11 wide against the ring's 10.5, so it covers both edges of the ring. Its
        // round caps add about 14.7 degrees at each end of the 24 degree arc.
        c.stroke(P::arc(50, 50, 21.5, middle - 12, middle + 12), band, 11);
    }
}

void drawZentoYorla(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(23, 22, 54, 56, 10), t.primary());
    // The centre is (50, 44.5), close to the trace's base line at y = 45.
    c.stroke(P::discAt(35.5, 30, 29), t.cutout(0.42), 3);
    c.stroke(P::polyline({{30, 45}, {39.5, 45}, {44.5, 34.5}, {51.5, 54.5}, {56.5, 41}, {60.5, 45}, {70, 45}}),
             t.cutout(1), 3.5);
    c.fill(P::roundedRect(31, 65.5, 25, 4.5, 2.25), t.onPrimaryAccent());
    c.fill(P::ellipse(62, 64.75, 6, 6), t.cutout(1));
}

void drawZentoGurdo(Canvas& c, const Tone& t) {
    ZentoFlatDraw::splitShield(c, t);
    // Slightly taller than wide, 9 against 8 units from the centre, which is why it is not built
    // with diamond.
    c.fill(P::polygon({{50, 39.5}, {58, 48.5}, {50, 57.5}, {42, 48.5}}), t.onPrimaryAccent());
}

void drawZentoLenza(Canvas& c, const Tone& t) {
    c.fill(shieldOutline(), t.primary());
    // Covers 275 degrees clockwise and leaves the 85 degrees between 225 and 310 open at the top.
    c.stroke(P::arc(50, 49, 12.5, -50, 225), t.cutout(0.92), 3.4);
    // The arrowhead sits on the arc's end at 225 degrees, near (41.2, 40.2), so changing the arc
    // means moving these points.
    c.fill(P::polygon({{37, 43}, {44.5, 36.5}, {45, 44.5}}), t.cutout(0.92));
    c.stroke(P::polyline({{50, 41.5}, {50, 49.5}, {56.5, 53}}), t.cutout(1), 3.4);
    c.fill(P::discCentredOn(50, 49.5, 5.6), t.accent());
}

void drawZentoArvun(Canvas& c, const Tone& t) {
    c.fill(shieldOutline(), t.primary());
    c.stroke(P::arc(50, 48.5, 13.5, 0, 270), t.cutout(0.95), 2.8);
    // Fills the quarter the first arc leaves out, 8 degrees short at each end to make room for the
    // round caps of about 7.6 degrees.
    c.stroke(P::arc(50, 48.5, 13.5, -82, -8), t.onPrimaryAccent(), 3.6);
    // Radial ticks of length 6 centred on the dial at top, bottom, left and right.
    for (double angle : {-90.0, 90.0, 180.0, 0.0}) {
        const QPointF inner = P::onCircle(50, 48.5, 13.5 - 3, angle);
        const QPointF outer = P::onCircle(50, 48.5, 13.5 + 3, angle);
        c.stroke(P::line(inner.x(), inner.y(), outer.x(), outer.y()), t.cutout(1), 2.5);
    }
    c.stroke(P::line(50, 48.5, 58.2, 40.3), t.cutout(1), 3.2);
    // The hub is cut after the needle, so the needle's inner end disappears and it seems to start
    // at the hub's rim.
    c.fill(P::discCentredOn(50, 48.5, 10.4), t.cutout(1));
    c.fill(P::discCentredOn(50, 48.5, 5.4), byMode(t, t.primary(), t.accent()));
}

using Routine = void (*)(Canvas&, const Tone&);

// In case order, positions 43 to 75.
constexpr std::array<Routine, 33> kSystemNetRoutines = {
    drawZentoSotri, drawZentoMerlo, drawZentoThivo, drawZentoDravo, drawZentoAnsik, drawZentoKolvu,
    drawZentoRevno, drawZentoWisko, drawZentoBaldu, drawZentoPheso, drawZentoIdrul, drawZentoVaska,
    drawZentoLubro, drawZentoKetsa, drawZentoMevro, drawZentoSapri, drawZentoGlevo, drawZentoBrisu,
    drawZentoDolva, drawZentoZirna, drawZentoQuarn, drawZentoHulve, drawZentoTadro, drawZentoFrelu,
    drawZentoNomsa, drawZentoKevra, drawZentoPavri, drawZentoCeldo, drawZentoVisko, drawZentoYorla,
    drawZentoGurdo, drawZentoLenza, drawZentoArvun,
};

// 43 + 33 must give the number of applications. This compares the table's declared size, so the
// order and completeness of its entries have to be kept by hand.
static_assert(kFirstPosition + kSystemNetRoutines.size() == zentoAppIdentityCount);

} // namespace

bool ZentoEmblemArtworkSystemNet::draw(ZentoAppIdentity app, ZentoEmblemCanvas& canvas,
                                       const ZentoEmblemTone& tone) {
    const std::size_t at = position(app);
    // Must precede the subtraction: positions are unsigned, and a smaller one would wrap to a huge
    // index. Position 43 gives index 0 and 75 gives 32.
    if (at < kFirstPosition) {
        return false;
    }
    kSystemNetRoutines[at - kFirstPosition](canvas, tone);
    return true;
}

} // namespace zentokit
