#pragma once

#include <QWidget>

class QLineEdit;

namespace zentokit {

// The glass decoration around a text field: a rounded rectangle filled with
// the surface2 token and outlined inside with the subtle border token.
class ZentoGlassInputFrame : public QWidget {
    Q_OBJECT

public:
    ZentoGlassInputFrame(double cornerRadius, QWidget* parent = nullptr);

    // Places the field inside the frame, filling it.
    void setField(QLineEdit& field);

    QLineEdit* field() const { return field_; }
    double cornerRadius() const { return cornerRadius_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* field_ = nullptr;
    double cornerRadius_;
};

// Turns `field` into a glass input field: no frame or focus ring of its own,
// 12.5 pt regular text in the primary text colour, the paddings as text
// margins, and a decorating frame that paints the background. The frame takes
// the field's place in its parent; put the returned frame in layouts.
ZentoGlassInputFrame* zentoGlassInputField(QLineEdit& field, double cornerRadius, double horizontalPadding,
                                           double verticalPadding);

} // namespace zentokit
