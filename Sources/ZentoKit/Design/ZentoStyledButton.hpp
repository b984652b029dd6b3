#pragma once

#include <memory>
#include <type_traits>

#include <QAbstractButton>

#include "ZentoKit/Design/ZentoButtonStyle.hpp"

class QVariantAnimation;

namespace zentokit {

// A push button drawn entirely by a button style: a single-line label that
// elides when the button is narrower than its label, and a hit area that is
// the style's pill, not the widget's rectangle.
class ZentoStyledButton : public QAbstractButton {
    Q_OBJECT

public:
    template <typename Style, typename = std::enable_if_t<std::is_base_of_v<ZentoButtonStyle, Style>>>
    ZentoStyledButton(const QString& label, Style style, QWidget* parent = nullptr)
        : ZentoStyledButton(label, std::make_unique<Style>(std::move(style)), parent) {}
    ZentoStyledButton(const QString& label, std::unique_ptr<ZentoButtonStyle> style, QWidget* parent = nullptr);
    ~ZentoStyledButton() override;

    const ZentoButtonStyle& buttonStyle() const { return *style_; }
    template <typename Style>
    void setButtonStyle(Style style) {
        setButtonStyle(std::unique_ptr<ZentoButtonStyle>(std::make_unique<Style>(std::move(style))));
    }
    void setButtonStyle(std::unique_ptr<ZentoButtonStyle> style);

    // 0 released ... 1 pressed; follows the pressed state over the style's
    // press duration.
    double pressedAmount() const { return pressedAmount_; }
    // Ends a running press animation at its target (for tests and still renders).
    void settle();
    // The label as currently drawn (elided to the width).
    QString displayedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void changeEvent(QEvent* event) override;

private:
    void followPressedState();

    std::unique_ptr<ZentoButtonStyle> style_;
    QVariantAnimation* animation_;
    double pressedAmount_ = 0;
};

} // namespace zentokit
