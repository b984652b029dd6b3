#pragma once

#include <array>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

namespace zentokit {

enum class ZentoWindowButtonKind { close, minimize, zoom };

// The window buttons of a window whose title bar the kit draws itself (the
// "traffic lights"): three 12-point discs 8 points apart, the first 20 points
// from the window's leading edge, centred at a given height. Close is drawn
// in the danger colour, minimise in warning, zoom in success; hovering the
// cluster shows each button's glyph. Close closes the window, minimise
// minimises it, zoom maximises it or brings it back.
//
// The cluster is a child of the window it serves, kept above the window's
// other children, and hidden while the window is in full screen.
class ZentoWindowButtonCluster : public QWidget {
    Q_OBJECT

public:
    static constexpr int discDiameter = 12;
    static constexpr int discSpacing = 8;
    static constexpr int leadingInset = 20;

    explicit ZentoWindowButtonCluster(QWidget& window);

    // The cluster a window was given, or null.
    static ZentoWindowButtonCluster* of(const QWidget& window);

    QAbstractButton* button(ZentoWindowButtonKind kind) const;
    double centerY() const { return centerY_; }
    void setCenterY(double centerY);
    bool isHovered() const { return hovered_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();
    void setHovered(bool hovered);

    QWidget& window_;
    std::array<QAbstractButton*, 3> buttons_{};
    double centerY_ = 26;
    bool hovered_ = false;
};

} // namespace zentokit
