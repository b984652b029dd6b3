#pragma once

#include <QWidget>

#include "ZentoKit/Design/ZentoProductPalette.hpp"

namespace zentokit {

// The ground of a whole window or sheet: the palette's three ground stops as a
// linear gradient from the top-leading to the bottom-trailing corner, with a
// faint white glow around the top-leading corner. It never takes clicks: what
// lies above it receives them.
class ZentoGroundBackground : public QWidget {
    Q_OBJECT

public:
    explicit ZentoGroundBackground(ZentoProductPalette palette, QWidget* parent = nullptr);

    // Stacks a ground under every child of `container` and keeps it the
    // container's size. The container owns it.
    static ZentoGroundBackground* underlay(QWidget& container, ZentoProductPalette palette);

    ZentoProductPalette palette() const { return palette_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ZentoProductPalette palette_;
};

} // namespace zentokit
