#pragma once

#include <limits>

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace zentokit {

// One line of text on a filled rounded rectangle, always at its ideal size:
// status pills, badges, the device user code. A radius of `capsule` (or any
// radius past half the height) rounds the ends fully; a border colour adds a
// 1 pt inner border.
class ZentoCapsuleLabel : public QWidget {
    Q_OBJECT

public:
    static constexpr double capsule = std::numeric_limits<double>::infinity();

    ZentoCapsuleLabel(const QFont& font, double horizontalPadding, double verticalPadding, double radius,
                      QWidget* parent = nullptr);
    void setContent(const QString& text, const QColor& textColour, const QColor& fill,
                    const QColor& border = QColor());
    QString text() const { return text_; }
    QColor textColour() const { return textColour_; }
    QColor fill() const { return fill_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font_;
    double horizontalPadding_;
    double verticalPadding_;
    double radius_;
    QString text_;
    QColor textColour_;
    QColor fill_;
    QColor border_;
};

} // namespace zentokit
