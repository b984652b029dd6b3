#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QVBoxLayout>

#include "Gallery/GalleryScene.hpp"
#include "ZentoKit/Design/ZentoFirstClickHostingView.hpp"
#include "ZentoKit/Design/ZentoFloatingPanel.hpp"
#include "ZentoKit/Design/ZentoGlassButtonStyle.hpp"
#include "ZentoKit/Design/ZentoGlassCard.hpp"
#include "ZentoKit/Design/ZentoGlassInputField.hpp"
#include "ZentoKit/Design/ZentoGroundBackground.hpp"
#include "ZentoKit/Design/ZentoPrimaryButtonStyle.hpp"
#include "ZentoKit/Design/ZentoSidebarTitlebarClearance.hpp"
#include "ZentoKit/Design/ZentoStyledButton.hpp"
#include "ZentoKit/Design/ZentoUnifiedHeaderBar.hpp"
#include "ZentoKit/Design/ZentoUnifiedTitlebar.hpp"
#include "ZentoKit/Design/ZentoWindowButtonCluster.hpp"

namespace zentogallery {
namespace {

using namespace zentokit;

// A flat translucent fill behind a part of a window (sidebars, header bars).
class Tint : public QWidget {
public:
    Tint(QColor colour, QWidget* parent = nullptr) : QWidget(parent), colour_(colour) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), colour_);
    }

private:
    QColor colour_;
};

QWidget* quickOpenCard() {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(caption(QStringLiteral("Open a site")));
    auto* field = new QLineEdit(QStringLiteral("shop"), content);
    layout->addWidget(field);
    layout->addWidget(zentoGlassInputField(*field, 8, 10, 6));
    for (const char* site : {"shop.test", "shop-admin.test", "workshop.test"}) {
        layout->addWidget(caption(QString::fromLatin1(site), ZentoTextStyle::body, 0.86));
    }
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(new ZentoStyledButton(QStringLiteral("Cancel"), ZentoGlassButtonStyle(false)));
    row->addWidget(new ZentoStyledButton(QStringLiteral("Open"), ZentoPrimaryButtonStyle()));
    layout->addLayout(row);
    return new ZentoGlassCard(content, 16, 16);
}

// The panel as it floats over the desktop: here a child of a ground that
// stands for the screen, since a picture holds one window.
std::unique_ptr<QWidget> floatingPanel() {
    auto screen = groundWindow(ZentoProductPalette::deepCobalt);
    screen->resize(520, 330);
    auto* panel = new ZentoFloatingPanel;
    panel->setParent(screen.get(), Qt::Widget);
    panel->setContent(new ZentoFirstClickHostingView(quickOpenCard()));
    panel->setGeometry(110, 40, 300, 250);
    return screen;
}

QWidget* sidebarList(const QString& heading) {
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(14, 0, 14, 14);
    layout->setSpacing(8);
    layout->addWidget(caption(heading, ZentoTextStyle::subheadline, 0.6));
    for (const char* site : {"blog.test", "shop.test", "api.test", "docs.test"}) {
        layout->addWidget(caption(QString::fromLatin1(site), ZentoTextStyle::body, 0.9));
    }
    layout->addStretch();
    return list;
}

QWidget* headerContent(const QString& title) {
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption(title));
    layout->addStretch();
    layout->addWidget(new ZentoStyledButton(QStringLiteral("Add site"), ZentoGlassButtonStyle(false)));
    return content;
}

QWidget* detail(const QString& text) {
    auto* area = new QWidget;
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(18, 14, 18, 18);
    auto* label = caption(text, ZentoTextStyle::body, 0.72);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch();
    return area;
}

// A main window shown inside the picture rather than as a window of its own.
QMainWindow* embeddedWindow(QWidget* parent) {
    auto* window = new QMainWindow;
    window->setParent(parent, Qt::Widget);
    return window;
}

// A header bar across the top, after the window buttons; the sidebar below it.
QMainWindow* unifiedHeaderWindow(QWidget* parent) {
    auto* window = embeddedWindow(parent);
    auto* central = new QWidget;
    ZentoGroundBackground::underlay(*central, kGalleryPalette);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ZentoUnifiedHeaderBar(headerContent(QStringLiteral("Sites")), 52, 14, 8,
                                                QColor(255, 255, 255, 14)));
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    auto* sidebar = new Tint(QColor(0, 0, 0, 60));
    sidebar->setFixedWidth(150);
    auto* sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(0, 14, 0, 0);
    sidebarLayout->addWidget(sidebarList(QStringLiteral("LOCAL SITES")));
    body->addWidget(sidebar);
    body->addWidget(detail(QStringLiteral("Unified header: the header bar starts after the window buttons.")), 1);
    column->addLayout(body, 1);
    window->setCentralWidget(central);
    zentoUnifiedTitlebarWindow(*window, ZentoUnifiedTitlebarMode::unifiedHeader);
    // The pointer over the buttons: their glyphs show.
    QHoverEvent hover(QEvent::HoverEnter, QPointF(4, 4), QPointF(4, 4), QPointF(-1, -1));
    QCoreApplication::sendEvent(ZentoWindowButtonCluster::of(*window), &hover);
    return window;
}

// The sidebar runs the full height, its content below the window buttons.
QMainWindow* fullHeightSidebarWindow(QWidget* parent) {
    auto* window = embeddedWindow(parent);
    auto* central = new QWidget;
    ZentoGroundBackground::underlay(*central, kGalleryPalette);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* sidebar = new Tint(QColor(0, 0, 0, 60));
    sidebar->setFixedWidth(170);
    auto* sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->addWidget(new ZentoSidebarTitlebarClearance(sidebarList(QStringLiteral("LOCAL SITES"))));
    row->addWidget(sidebar);
    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    auto* title = new QWidget;
    auto* titleLayout = new QHBoxLayout(title);
    titleLayout->setContentsMargins(18, 14, 14, 0);
    titleLayout->addWidget(headerContent(QStringLiteral("blog.test")));
    right->addWidget(title);
    right->addWidget(detail(QStringLiteral("Full-height sidebar: the list starts below the window buttons.")), 1);
    row->addLayout(right, 1);
    window->setCentralWidget(central);
    zentoUnifiedTitlebarWindow(*window, ZentoUnifiedTitlebarMode::fullHeightSidebar);
    return window;
}

std::unique_ptr<QWidget> unifiedTitlebar() {
    auto desk = groundWindow(ZentoProductPalette::deepCobalt);
    auto* layout = new QHBoxLayout(desk.get());
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);
    layout->addWidget(unifiedHeaderWindow(desk.get()));
    layout->addWidget(fullHeightSidebarWindow(desk.get()));
    desk->resize(1020, 360);
    return desk;
}

const SceneRegistration floatingPanelRegistration("floating-panel", floatingPanel);
const SceneRegistration unifiedTitlebarRegistration("unified-titlebar", unifiedTitlebar);

} // namespace
} // namespace zentogallery
