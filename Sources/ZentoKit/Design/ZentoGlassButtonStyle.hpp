#pragma once

#include "ZentoKit/Design/ZentoButtonStyle.hpp"

namespace zentokit {

// The translucent pill: 12.5 pt medium label in the primary text colour. An
// active button differs only in its stronger fill and border. Pressing fades
// it to 0.78 at once.
class ZentoGlassButtonStyle final : public ZentoButtonStyle {
public:
    static constexpr double kPressedOpacity = 0.78;

    explicit ZentoGlassButtonStyle(bool isActive = false) : isActive_(isActive) {}

    bool isActive() const { return isActive_; }

    QFont font() const override;
    double horizontalPadding() const override { return 11; }
    double verticalPadding() const override { return 6; }
    double cornerRadius() const override { return 8; }

    void paint(QPainter& painter, const QRectF& rect, const QString& label, double pressed,
               bool enabled) const override;

private:
    bool isActive_;
};

} // namespace zentokit
