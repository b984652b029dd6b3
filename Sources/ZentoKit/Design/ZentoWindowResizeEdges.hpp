#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace zentokit {

// The resize borders a frameless window lost with its frame: a press within
// `margin` pixels of an edge or a corner hands the window to the window
// system's interactive resize, and the pointer shows the resize cursor
// there. A maximised, full-screen or fixed-size window has no edges.
class ZentoWindowResizeEdges : public QObject {
    Q_OBJECT

public:
    static constexpr int margin = 6;

    // Made a child of `window`, which must be a window.
    explicit ZentoWindowResizeEdges(QWidget& window);

    // The edges given to `window`, or null.
    static ZentoWindowResizeEdges* of(const QWidget& window);

    // The edges a press at `position` (window pixels) would resize.
    Qt::Edges edgesAt(QPointF position) const;

    // Hands the window to the window system; replaceable so that tests can record it.
    std::function<void(QWindow&, Qt::Edges)> startSystemResize;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();
    void showCursorFor(Qt::Edges edges, QPointF position);

    QWidget& window_;
    QPointer<QWindow> handle_;
    bool showsResizeCursor_ = false;
};

} // namespace zentokit
