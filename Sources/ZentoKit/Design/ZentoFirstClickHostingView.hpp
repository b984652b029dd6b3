#pragma once

#include <QWidget>

namespace zentokit {

// Hosts a content widget whose presses never reach the window behind it: a
// press anywhere on the view is taken here, so it never starts a floating
// panel's background move. On X11 the first click already reaches a window
// that is not active, so that needs nothing of its own.
class ZentoFirstClickHostingView : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of `content` and lays it out filling the view.
    explicit ZentoFirstClickHostingView(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* content_;
};

} // namespace zentokit
