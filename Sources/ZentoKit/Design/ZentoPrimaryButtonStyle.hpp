#pragma once

#include "ZentoKit/Design/ZentoButtonStyle.hpp"

namespace zentokit {

// The bright white pill of primary actions: 13 pt semibold label in black,
// dimming and shrinking slightly while pressed, eased out over 0.12 s.
class ZentoPrimaryButtonStyle final : public ZentoButtonStyle {
public:
    static constexpr double kFillOpacity = 0.96;
    static constexpr double kPressedFillOpacity = 0.82;
    static constexpr double kPressedScale = 0.98;

    QFont font() const override;
    double horizontalPadding() const override { return 14; }
    double verticalPadding() const override { return 7; }
    double cornerRadius() const override { return 9; }
    double pressDuration() const override { return 0.12; }

    void paint(QPainter& painter, const QRectF& rect, const QString& label, double pressed,
               bool enabled) const override;
};

} // namespace zentokit
