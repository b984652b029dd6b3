/*
 * Wraps an existing line edit in a frame that paints the glass look, while the field turns
 * see-through and goes on handling the text. The field is styled first, then a frame is created
 * under the field's parent and takes its place in the layout, and last the field moves into the
 * frame. That move changes the field's parent, so the old parent has to be read before it.
 */
#include "ZentoKit/Design/ZentoGlassInputField.hpp"

#include <cmath>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"

namespace zentokit {

ZentoGlassInputFrame::ZentoGlassInputFrame(double cornerRadius, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void ZentoGlassInputFrame::setField(QLineEdit& field) {
    field_ = &field;
    // This makes the field a child of the frame, so the frame deletes it.
    layout()->addWidget(&field);
    // Copying the policy lets the frame stretch in a layout as the bare field would.
    setSizePolicy(field.sizePolicy());
    // Giving focus to the frame passes it on to the field.
    setFocusProxy(&field);
}

void ZentoGlassInputFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF shape = rect();
    ZentoGlassShape::fill(painter, shape, cornerRadius_, toQColor(ZentoGlassTokens::surface2()));
    ZentoGlassShape::innerBorder(painter, shape, cornerRadius_, toQColor(ZentoGlassTokens::borderSubtle()));
}

ZentoGlassInputFrame* zentoGlassInputField(QLineEdit& field, double cornerRadius, double horizontalPadding,
                                           double verticalPadding) {
    field.setFrame(false);
    field.setAttribute(Qt::WA_MacShowFocusRect, false);
    field.setAutoFillBackground(false);
    field.setFont(ZentoFont::system(12.5));

    QPalette palette = field.palette();
    const QColor text = toQColor(ZentoGlassTokens::textPrimary());
    // The frame paints the background; the field itself stays see-through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::PlaceholderText, toQColor(ZentoGlassTokens::textMuted()));
    field.setPalette(palette);

    const int horizontal = static_cast<int>(std::lround(horizontalPadding));
    const int vertical = static_cast<int>(std::lround(verticalPadding));
    // The padding lies inside the field, not in the frame's layout, so a click on it still lands
    // in the field.
    field.setTextMargins(horizontal, vertical, horizontal, vertical);

    QWidget* parent = field.parentWidget();
    auto* frame = new ZentoGlassInputFrame(cornerRadius, parent);
    // replaceWidget hands back the old layout item, which the caller must delete; the field itself
    // survives. Without a parent layout the frame is placed nowhere, and the caller lays it out.
    if (parent != nullptr && parent->layout() != nullptr) {
        // The frame takes the field's place in its parent's layout.
        delete parent->layout()->replaceWidget(&field, frame);
    }
    frame->setField(field);
    return frame;
}

} // namespace zentokit
