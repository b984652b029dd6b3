#pragma once

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace zentokit {

// How a styled button looks: its label font, padding and pill, drawn for a
// pressed amount between 0 (released) and 1 (pressed). The button's action
// and enabling stay with the button.
class ZentoButtonStyle {
public:
    virtual ~ZentoButtonStyle() = default;

    virtual QFont font() const = 0;
    virtual double horizontalPadding() const = 0;
    virtual double verticalPadding() const = 0;
    virtual double cornerRadius() const = 0;
    // Seconds the pressed amount takes to follow the pressed state; 0 = at once.
    virtual double pressDuration() const { return 0; }

    // The pill grows only with the label's single-line width.
    QSizeF sizeFor(const QString& label) const;
    // The label as drawn in a pill of `width`: one line, elided at the end.
    QString displayedLabel(const QString& label, double width) const;

    virtual void paint(QPainter& painter, const QRectF& rect, const QString& label, double pressed,
                       bool enabled) const = 0;

protected:
    // Draws the label centred in `rect` minus the padding.
    void paintLabel(QPainter& painter, const QRectF& rect, const QString& label, const QColor& colour) const;
};

} // namespace zentokit
