#include "ZentoKit/Design/ZentoFlatDraw.hpp"

#include "ZentoKit/Design/ZentoEmblemPath.hpp"

namespace zentokit {

using P = ZentoEmblemPath;

void ZentoFlatDraw::displayFrame(ZentoEmblemCanvas& canvas, const ZentoEmblemTone& tone) {
    canvas.fill(P::roundedRect(21, 25, 58, 39, 8.5), tone.soft());
    canvas.stroke(P::roundedRect(21, 25, 58, 39, 8.5), tone.primary(), 3);
    canvas.fill(P::roundedRect(38, 70, 24, 4.6, 2.3), tone.primaryAlpha(0.82));
}

void ZentoFlatDraw::foldedSheet(ZentoEmblemCanvas& canvas, const ZentoEmblemTone& tone) {
    QPainterPath sheet(QPointF(33, 22));
    sheet.lineTo(56, 22);
    sheet.lineTo(73, 39);
    sheet.lineTo(73, 72);
    sheet.cubicTo(73, 75.3, 70.3, 78, 67, 78);
    sheet.lineTo(33, 78);
    sheet.cubicTo(29.7, 78, 27, 75.3, 27, 72);
    sheet.lineTo(27, 28);
    sheet.cubicTo(27, 24.7, 29.7, 22, 33, 22);
    sheet.closeSubpath();
    canvas.fill(sheet, tone.primary());

    QPainterPath fold(QPointF(56, 22));
    fold.lineTo(56, 34);
    fold.cubicTo(56, 36.8, 58.2, 39, 61, 39);
    fold.lineTo(73, 39);
    fold.closeSubpath();
    canvas.fill(fold, tone.isWhiteGlass ? ZentoFlatPaint::cutout(0.55) : tone.accent());
}

void ZentoFlatDraw::splitShield(ZentoEmblemCanvas& canvas, const ZentoEmblemTone& tone) {
    QPainterPath left(QPointF(48.7, 23));
    left.lineTo(27, 31.4);
    left.cubicTo(27, 49.4, 33.8, 65.4, 48.7, 76);
    left.closeSubpath();
    canvas.fill(left, tone.primary());

    QPainterPath right(QPointF(51.3, 23));
    right.lineTo(73, 31.4);
    right.cubicTo(73, 49.4, 66.2, 65.4, 51.3, 76);
    right.closeSubpath();
    canvas.fill(right, tone.mid());
}

} // namespace zentokit
