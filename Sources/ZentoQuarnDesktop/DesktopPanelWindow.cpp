#include "ZentoQuarnDesktop/DesktopPanelWindow.hpp"

#include "ZentoKit/Design/ZentoGroundBackground.hpp"
#include "ZentoQuarnDesktop/DesktopStatusPanel.hpp"

#include <QHideEvent>
#include <QMenuBar>
#include <QVBoxLayout>

namespace zentoquarn {

DesktopPanelWindow::DesktopPanelWindow(DesktopContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), menuBar_(new QMenuBar(this)), slot_(new QVBoxLayout) {
    setObjectName(QStringLiteral("panelWindow"));
    setWindowTitle(QString::fromStdString(context_.appName));
    // A desktop without a tray usually has no global menu bar either: the
    // menus belong in the window.
    menuBar_->setNativeMenuBar(false);
    zentokit::ZentoGroundBackground::underlay(*this, context_.palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar_);
    slot_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(slot_, 1);
    rebuild();
}

void DesktopPanelWindow::rebuild() {
    if (content_) {
        slot_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = new DesktopStatusPanel(context_);
    slot_->addWidget(content_);
    emit contentChanged(content_);
}

void DesktopPanelWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A window minimised stays visible to Qt.
    if (!isMinimized()) emit hidden();
}

} // namespace zentoquarn
