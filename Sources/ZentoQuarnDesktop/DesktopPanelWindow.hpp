#pragma once

#include "ZentoQuarnDesktop/DesktopContext.hpp"

#include <QPointer>
#include <QWidget>

class QMenuBar;
class QVBoxLayout;

namespace zentoquarn {

class DesktopStatusPanel;

// The status panel (servers, sites, caught mail and dumps) as an ordinary
// window with a title and the program's menus, for a desktop without a tray
// to open it from. Closing it only hides it: the servers go on until Quit.
class DesktopPanelWindow : public QWidget {
    Q_OBJECT
public:
    explicit DesktopPanelWindow(DesktopContext context, QWidget* parent = nullptr);

    // Where the program's menus go.
    QMenuBar& menuBar() const { return *menuBar_; }
    // The panel shown now.
    DesktopStatusPanel* content() const { return content_; }
    // Builds the panel afresh, in the interface language of the moment.
    void rebuild();

signals:
    // A new panel was built; the previous one is gone.
    void contentChanged(DesktopStatusPanel* content);
    // The window was closed (or hidden otherwise).
    void hidden();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    DesktopContext context_;
    QMenuBar* menuBar_;
    QVBoxLayout* slot_;
    QPointer<DesktopStatusPanel> content_;
};

} // namespace zentoquarn
