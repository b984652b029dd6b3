#pragma once

#include <QColor>
#include <QWidget>

namespace zentokit {

// The thin capsule under a spending row: a dim track across the full width
// and a fill for the used share of the cap, at least 4 points for any share
// above 0. Always 5 points high.
class ZentoCompactProgressBar : public QWidget {
    Q_OBJECT

public:
    static constexpr double kHeight = 5;
    static constexpr double kMinimumFill = 4;

    ZentoCompactProgressBar(double ratio, QColor tint, QWidget* parent = nullptr);

    void setRatio(double ratio);
    void setTint(const QColor& tint);
    double ratio() const { return ratio_; }
    QColor tint() const { return tint_; }

    // The fill's width on a bar `width` wide; a ratio that is not a number fills nothing.
    static double fillWidth(double ratio, double width);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double ratio_;
    QColor tint_;
};

} // namespace zentokit
