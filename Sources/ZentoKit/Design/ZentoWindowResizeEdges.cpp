#include "ZentoKit/Design/ZentoWindowResizeEdges.hpp"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace zentokit {

namespace {

constexpr const char* kEdgesName = "zentoWindowResizeEdges";

Qt::CursorShape cursorFor(Qt::Edges edges) {
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        const bool falling = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

} // namespace

ZentoWindowResizeEdges::ZentoWindowResizeEdges(QWidget& window)
    : QObject(&window), startSystemResize([](QWindow& handle, Qt::Edges edges) { handle.startSystemResize(edges); }),
      window_(window) {
    setObjectName(QString::fromLatin1(kEdgesName));
    window_.installEventFilter(this);
    attach();
}

ZentoWindowResizeEdges* ZentoWindowResizeEdges::of(const QWidget& window) {
    return window.findChild<ZentoWindowResizeEdges*>(QString::fromLatin1(kEdgesName), Qt::FindDirectChildrenOnly);
}

void ZentoWindowResizeEdges::attach() {
    // Mouse events reach the window-system window before any child widget.
    QWindow* handle = window_.windowHandle();
    if (handle == handle_) {
        return;
    }
    if (handle_ != nullptr) {
        handle_->removeEventFilter(this);
    }
    handle_ = handle;
    if (handle_ != nullptr) {
        handle_->installEventFilter(this);
    }
}

Qt::Edges ZentoWindowResizeEdges::edgesAt(QPointF position) const {
    const QSize size = window_.size();
    const bool fixed = window_.minimumSize() == window_.maximumSize();
    if (window_.isMaximized() || window_.isFullScreen() || fixed) {
        return {};
    }
    Qt::Edges edges;
    if (position.x() < margin) {
        edges |= Qt::LeftEdge;
    } else if (position.x() >= size.width() - margin) {
        edges |= Qt::RightEdge;
    }
    if (position.y() < margin) {
        edges |= Qt::TopEdge;
    } else if (position.y() >= size.height() - margin) {
        edges |= Qt::BottomEdge;
    }
    return edges;
}

void ZentoWindowResizeEdges::showCursorFor(Qt::Edges edges, QPointF position) {
    if (handle_ == nullptr) {
        return;
    }
    if (edges) {
        handle_->setCursor(cursorFor(edges));
        showsResizeCursor_ = true;
    } else if (showsResizeCursor_) {
        // Back to the cursor of whatever lies under the pointer.
        const QWidget* under = window_.childAt(position.toPoint());
        handle_->setCursor(under != nullptr ? under->cursor() : window_.cursor());
        showsResizeCursor_ = false;
    }
}

bool ZentoWindowResizeEdges::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_) {
        if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) {
            attach();
        }
        return false;
    }
    if (watched != handle_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->buttons() == Qt::NoButton) {
            showCursorFor(edgesAt(mouse->position()), mouse->position());
        }
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const Qt::Edges edges = edgesAt(mouse->position());
        if (mouse->button() != Qt::LeftButton || !edges || !startSystemResize) {
            return false;
        }
        startSystemResize(*handle_, edges);
        return true;
    }
    default:
        return false;
    }
}

} // namespace zentokit
