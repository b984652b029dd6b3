/*
 * Paints fifteen emblems as fixed lists of fills and strokes around a centre near (50, 50), with y
 * growing downwards. The identity picks one routine, which takes its inks from the tone and lays
 * shapes back to front, so a later step paints over an earlier one and reordering lines changes
 * the picture. Nothing is kept between calls, and the one routine that moves the canvas restores
 * it before returning.
 */
#include "ZentoKit/Design/ZentoEmblemArtworkMedia.hpp"

#include <array>
#include <numbers>

#include "ZentoKit/Design/ZentoEmblemPath.hpp"
#include "ZentoKit/Design/ZentoEmblemSteps.hpp"
#include "ZentoKit/Design/ZentoFlatDraw.hpp"

namespace zentokit {

namespace {

using A = ZentoAppIdentity;
using P = ZentoEmblemPath;
using Canvas = ZentoEmblemCanvas;
using Tone = ZentoEmblemTone;

// Each line below is one drawing step, in drawing order. "Accent, primary in
// white glass" details use the primary ink where the accent is the fainter
// white.
ZentoFlatPaint accentOrPrimary(const Tone& t) { return byMode(t, t.primary(), t.accent()); }

void drawZentoIpsel(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(22, 25, 56, 50, 9), t.primary());
    c.fill(P::polygon({{28, 69}, {44, 46}, {57, 69}}), t.cutout(0.88));
    c.fill(P::polygon({{47, 69}, {60, 52}, {72, 69}}), t.cutout(0.54));
    c.fill(P::discAt(57.2, 32.2, 11.6), t.onPrimaryAccent());
}

// The four brackets mirror each other about 50: 24 pairs with 76 and 37 with 63, so they have to
// be changed together.
void drawZentoVarnu(Canvas& c, const Tone& t) {
    c.stroke(P::polyline({{24, 37}, {24, 24}, {37, 24}}), t.primary(), 4.6);
    c.stroke(P::polyline({{63, 24}, {76, 24}, {76, 37}}), t.primary(), 4.6);
    c.stroke(P::polyline({{76, 63}, {76, 76}, {63, 76}}), t.primary(), 4.6);
    c.stroke(P::polyline({{37, 76}, {24, 76}, {24, 63}}), t.primary(), 4.6);
    c.fill(P::discCentredOn(50, 50, 28), t.mid());
    c.fill(P::discCentredOn(50, 50, 15), accentOrPrimary(t));
}

void drawZentoEbrol(Canvas& c, const Tone& t) {
    c.fill(P::discCentredOn(50, 50, 52), t.primary());
    // For k = 1 the stroke runs from 60 degrees at radius 10.5 to 108 degrees at radius 25.5, a
    // slanted blade instead of a straight spoke.
    for (int k = 0; k < 6; ++k) {
        const double a = 60.0 * k;
        const QPointF from = P::onCircle(50, 50, 10.5, a);
        const QPointF to = P::onCircle(50, 50, 25.5, a + 48);
        c.stroke(P::line(from.x(), from.y(), to.x(), to.y()), t.cutout(1), 2.6);
    }
    // A disc 21 wide has radius 10.5, where the blades begin, so their inner ends merge with this
    // hub.
    c.fill(P::discCentredOn(50, 50, 21), t.cutout(1));
    c.fill(P::discCentredOn(50, 50, 13), t.accent());
}

void drawZentoMolra(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(21, 31, 21, 11, 3.4), t.primary());
    c.fill(P::roundedRect(50, 31, 29, 11, 3.4), t.primaryAlpha(0.38));
    c.fill(P::roundedRect(21, 46.5, 21, 11, 3.4), t.primaryAlpha(0.32));
    c.fill(P::roundedRect(50, 46.5, 29, 11, 3.4), t.primary());
    c.fill(P::roundedRect(28, 62, 44, 8, 3), t.primaryAlpha(0.24));
    c.fill(P::roundedRect(44.5, 26.5, 3, 48, 1.5), accentOrPrimary(t));
    c.fill(P::polygon({{40.6, 22.5}, {51.4, 22.5}, {46, 29.8}}), accentOrPrimary(t));
}

void drawZentoHestu(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(21, 26, 58, 48, 9), t.primary());
    c.fill(P::polygon({{43, 38}, {62, 48.5}, {43, 59}}), t.cutout(1));
    c.fill(P::roundedRect(29, 65, 42, 3.6, 1.8), t.cutout(0.45));
    c.fill(P::roundedRect(29, 65, 22, 3.6, 1.8), t.onPrimaryAccent());
}

// The second arc and arrowhead are the first pair turned by 180 degrees about (50, 50): -145
// becomes 35, and the point (74, 34) becomes (26, 66).
void drawZentoPilso(Canvas& c, const Tone& t) {
    c.stroke(P::arc(50, 50, 24, -145, -20), t.primary(), 5);
    c.fill(P::polygon({{74, 34}, {73, 47}, {62, 41}}), t.primary());
    c.stroke(P::arc(50, 50, 24, 35, 160), t.mid(), 5);
    c.fill(P::polygon({{26, 66}, {27, 53}, {38, 59}}), t.mid());
    c.fill(P::diamond(50, 50, 9.5), t.accent());
}

void drawZentoNurva(Canvas& c, const Tone& t) {
    ZentoFlatDraw::foldedSheet(c, t);
    c.fill(P::roundedRect(35, 47.5, 22, 4.2, 2.1), t.cutout(0.55));
    c.fill(P::roundedRect(35, 56, 30, 4.2, 2.1), t.cutout(0.55));
    c.fill(P::roundedRect(35, 64.5, 17, 4.2, 2.1), t.cutout(0.55));
}

void drawZentoTulko(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(22, 27, 26, 46, 6), t.primary());
    c.fill(P::roundedRect(52, 27, 26, 46, 6), t.mid());
    c.fill(P::roundedRect(28, 40, 14, 3.6, 1.8), t.cutout(0.7));
    c.fill(P::roundedRect(28, 49, 14, 3.6, 1.8), t.cutout(0.55));
    c.fill(P::roundedRect(28, 58, 10, 3.6, 1.8), t.cutout(0.55));
    c.fill(P::polygon({{59, 27}, {69, 27}, {69, 48}, {64, 43.5}, {59, 48}}), accentOrPrimary(t));
}

void drawZentoFenra(Canvas& c, const Tone& t) {
    constexpr std::array<double, 3> tracks = {29.8, 47.8, 65.8};
    for (double x : tracks) {
        c.fill(P::roundedRect(x, 25, 4.4, 50, 2.2), t.primaryAlpha(0.24));
    }
    c.fill(P::roundedRect(29.8, 75 - 33, 4.4, 33, 2.2), t.accent());
    c.fill(P::roundedRect(47.8, 75 - 18, 4.4, 18, 2.2), t.primaryAlpha(0.8));
    c.fill(P::roundedRect(65.8, 75 - 39, 4.4, 39, 2.2), t.accent());
    // Entry i belongs to track i, and each knob has to straddle the top of its level: the first
    // spans 37.5 to 44.9 around a top of 75 - 33 = 42. A changed level height needs a changed
    // entry here.
    constexpr std::array<double, 3> knobTops = {37.5, 53.5, 32};
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // Adding half the track's width and taking off half the knob's centres one on the other:
        // 29.8 + 2.2 - 7 = 25, so the first knob spans 25 to 39 around 32.
        c.fill(P::roundedRect(tracks[i] + 2.2 - 7, knobTops[i], 14, 7.4, 2.6), t.primary());
    }
}

void drawZentoLodri(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(37, 29, 5.5, 38, 2.75), t.primary());
    c.fill(P::roundedRect(65, 24, 5.5, 37, 2.75), t.primary());
    c.fill(P::polygon({{37, 29}, {70.5, 22}, {70.5, 31}, {37, 38}}), t.accent());
    // The disc's middle lies level with the foot of its stem: 58.2 + 17.6 / 2 = 67 = 29 + 38. The
    // second pair meets at 61 in the same way.
    c.fill(P::discAt(24.7, 58.2, 17.6), t.primary());
    c.fill(P::discAt(52.7, 52.2, 17.6), t.primary());
}

void drawZentoAmbel(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(41.5, 23, 17, 30, 8.5), t.primary());
    // The arc's lowest point is 46 + 15 = 61, exactly where the upright starts, so the two strokes
    // join.
    c.stroke(P::arc(50, 46, 15, 10, 170), t.mid(), 4.2);
    c.stroke(P::line(50, 61, 50, 72), t.primary(), 4.2);
    c.stroke(P::line(40, 73, 60, 73), t.primary(), 4.4);
    c.fill(P::rect(23, 37, 4.8, 18), t.accent());
    c.fill(P::rect(72.2, 37, 4.8, 18), t.accent());
}

// x is the bar's left edge, not its middle, while height is split evenly above and below y = 50.
struct WaveBar {
    double x;
    double height;
    bool strong;
};

// Bars are 5.2 wide at steps of 8.5, which leaves gaps of 3.3; the fifth starts at 21.4 + 34 =
// 55.4.
constexpr std::array<WaveBar, 7> kCritoBars = {{
    {21.4 + 8.5 * 0, 18, false},
    {21.4 + 8.5 * 1, 32, true},
    {21.4 + 8.5 * 2, 46, true},
    {21.4 + 8.5 * 3, 38, false},
    {21.4 + 8.5 * 4, 50, true},
    {21.4 + 8.5 * 5, 28, false},
    {21.4 + 8.5 * 6, 16, false},
}};

void drawZentoCrito(Canvas& c, const Tone& t) {
    for (const WaveBar& bar : kCritoBars) {
        c.fill(P::roundedRect(bar.x, 50 - bar.height / 2, 5.2, bar.height, 2.6), bar.strong ? t.primary() : t.mid());
    }
    c.fill(P::roundedRect(48.1, 21, 2.8, 58, 1.4), accentOrPrimary(t));
}

void drawZentoBelsu(Canvas& c, const Tone& t) {
    c.stroke(P::line(29, 32, 71, 68), t.mid(), 2.6);
    QPainterPath curve(QPointF(26, 71));
    curve.cubicTo(26, 32, 74, 68, 74, 29);
    c.stroke(curve, t.primary(), 4.8);
    c.fill(P::discAt(23.8, 26.8, 10.4), t.accent());
    c.fill(P::discAt(65.8, 62.8, 10.4), t.accent());
    c.fill(P::roundedRect(21, 66, 10.5, 10.5, 2.6), t.primary());
    c.fill(P::roundedRect(68.5, 23.5, 10.5, 10.5, 2.6), t.primary());
}

void drawZentoUvrak(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(23, 23, 24, 24, 5.5), t.mid());
    c.fill(P::roundedRect(53, 53, 24, 24, 5.5), t.mid());
    c.fill(P::roundedRect(53, 23, 24, 24, 5.5), t.accent());
    // Translating before rotating makes (50, 50) the pivot, so the bar and its ticks can use
    // coordinates symmetric about 0. The matching restore() undoes both.
    c.save();
    c.translate(50, 50);
    c.rotate(-std::numbers::pi / 4);
    // Two units larger than the bar on each side, which sets it off from the tiles beneath.
    c.fill(P::roundedRect(-34, -9.5, 68, 19, 5.8), t.cutout(1));
    c.fill(P::roundedRect(-32, -7.5, 64, 15, 4.5), t.primary());
    // Ticks are 2.4 wide, so these left edges put their middles at -20, -10, 0, 10 and 20.
    for (double x : {-21.2, -11.2, -1.2, 8.8, 18.8}) {
        c.fill(P::roundedRect(x, -7.5, 2.4, 5.5, 1), t.cutout(0.88));
    }
    c.restore();
}

void drawZentoJarno(Canvas& c, const Tone& t) {
    c.fill(P::roundedRect(37, 25, 26, 10, 4), t.mid());
    c.fill(P::roundedRect(21, 32, 58, 41, 9), t.primary());
    // 36.5 + 27 / 2, 41.2 + 17.6 / 2 and 45.6 + 8.8 / 2 all give 50, so the three discs form rings
    // around (50, 52.5).
    c.fill(P::discAt(36.5, 39, 27), t.cutout(1));
    c.fill(P::discAt(41.2, 43.7, 17.6), t.primary());
    c.fill(P::discAt(45.6, 48.1, 8.8), t.onPrimaryAccent());
    c.fill(P::discAt(66.2, 37.2, 5.6), t.onPrimaryAccent());
}

} // namespace

// The default label keeps -Wswitch silent, so a new identity without a case of its own goes
// unnoticed at build time and yields false.
bool ZentoEmblemArtworkMedia::draw(ZentoAppIdentity app, ZentoEmblemCanvas& canvas, const ZentoEmblemTone& tone) {
    switch (app) {
    case A::zentoIpsel: drawZentoIpsel(canvas, tone); return true;
    case A::zentoVarnu: drawZentoVarnu(canvas, tone); return true;
    case A::zentoEbrol: drawZentoEbrol(canvas, tone); return true;
    case A::zentoMolra: drawZentoMolra(canvas, tone); return true;
    case A::zentoHestu: drawZentoHestu(canvas, tone); return true;
    case A::zentoPilso: drawZentoPilso(canvas, tone); return true;
    case A::zentoNurva: drawZentoNurva(canvas, tone); return true;
    case A::zentoTulko: drawZentoTulko(canvas, tone); return true;
    case A::zentoFenra: drawZentoFenra(canvas, tone); return true;
    case A::zentoLodri: drawZentoLodri(canvas, tone); return true;
    case A::zentoAmbel: drawZentoAmbel(canvas, tone); return true;
    case A::zentoCrito: drawZentoCrito(canvas, tone); return true;
    case A::zentoBelsu: drawZentoBelsu(canvas, tone); return true;
    case A::zentoUvrak: drawZentoUvrak(canvas, tone); return true;
    case A::zentoJarno: drawZentoJarno(canvas, tone); return true;
    default: return false;
    }
}

} // namespace zentokit
