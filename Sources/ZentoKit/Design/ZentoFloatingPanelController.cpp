#include "ZentoKit/Design/ZentoFloatingPanelController.hpp"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "ZentoKit/Design/ZentoFloatingPanel.hpp"

namespace zentokit {

namespace {

bool frameHolds(const QRect& frame, QPointF point) {
    // Half-open, so a point on the seam between two screens belongs to one.
    return point.x() >= frame.x() && point.x() < frame.x() + frame.width() && point.y() >= frame.y() &&
           point.y() < frame.y() + frame.height();
}

std::vector<ZentoPanelScreen> currentScreens(std::optional<std::size_t>& primary) {
    std::vector<ZentoPanelScreen> screens;
    const QList<QScreen*> all = QGuiApplication::screens();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i] == QGuiApplication::primaryScreen()) {
            primary = static_cast<std::size_t>(i);
        }
        screens.push_back({all[i]->geometry(), all[i]->availableGeometry()});
    }
    return screens;
}

} // namespace

ZentoFloatingPanelController::ZentoFloatingPanelController(QSize size, bool dismissOnResignKey,
                                                           std::function<void()> onDismiss)
    : size_(size), dismissOnResignKey_(dismissOnResignKey), onDismiss_(std::move(onDismiss)) {}

ZentoFloatingPanelController::~ZentoFloatingPanelController() {
    delete panel_.data();
}

ZentoFloatingPanel* ZentoFloatingPanelController::panel() const {
    return panel_.data();
}

bool ZentoFloatingPanelController::isVisible() const {
    return panel_ != nullptr && panel_->isVisible();
}

ZentoFloatingPanel* ZentoFloatingPanelController::ensurePanel() {
    if (panel_ != nullptr) {
        return panel_;
    }
    panel_ = new ZentoFloatingPanel;
    panel_->resize(size_);
    panel_->onEscapePressed = [this] {
        panel_->hide();
        if (onDismiss_) {
            onDismiss_();
        }
    };
    panel_->onDeactivated = [this] { windowDidResignKey(); };
    return panel_;
}

void ZentoFloatingPanelController::show(bool centeredOnActiveScreen, std::optional<QRect> anchorFrame,
                                        const ContentBuilder& content) {
    ZentoFloatingPanel* panel = ensurePanel();
    panel->setContent(content ? content().release() : nullptr);
    panel->resize(size_);
    std::optional<std::size_t> primary;
    const std::vector<ZentoPanelScreen> screens = currentScreens(primary);
    if (const auto topLeft =
            placement(screens, primary, QCursor::pos(), size_, centeredOnActiveScreen, anchorFrame)) {
        panel->move(*topLeft);
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void ZentoFloatingPanelController::hide() {
    if (panel_ != nullptr) {
        panel_->hide();
    }
    if (onDismiss_) {
        onDismiss_();
    }
}

void ZentoFloatingPanelController::toggle(bool centeredOnActiveScreen, std::optional<QRect> anchorFrame,
                                          const ContentBuilder& content) {
    if (isVisible()) {
        hide();
    } else {
        show(centeredOnActiveScreen, anchorFrame, content);
    }
}

void ZentoFloatingPanelController::windowDidResignKey() {
    if (dismissOnResignKey_) {
        hide();
    }
}

std::optional<QPoint> ZentoFloatingPanelController::placement(const std::vector<ZentoPanelScreen>& screens,
                                                              std::optional<std::size_t> primaryScreen,
                                                              QPointF mouse, QSize size,
                                                              bool centeredOnActiveScreen,
                                                              std::optional<QRect> anchorFrame) {
    if (anchorFrame) {
        return QPoint(anchorFrame->x(), anchorFrame->y() + anchorFrame->height() - size.height());
    }
    if (!centeredOnActiveScreen || screens.empty()) {
        return std::nullopt;
    }
    const auto underMouse =
        std::find_if(screens.begin(), screens.end(), [&](const ZentoPanelScreen& s) { return frameHolds(s.frame, mouse); });
    const ZentoPanelScreen& screen = underMouse != screens.end()                                   ? *underMouse
                                     : primaryScreen && *primaryScreen < screens.size() ? screens[*primaryScreen]
                                                                                        : screens.front();
    const QRect& area = screen.availableFrame;
    const double centreX = area.x() + area.width() * 0.5;
    const double centreY = area.y() + area.height() * 0.5;
    const double left = centreX - size.width() * 0.5;
    const double top = std::min(centreY - size.height() * 0.5 - raiseAboveCentre,
                                static_cast<double>(area.y() + area.height() - bottomMargin - size.height()));
    return QPoint(static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)));
}

} // namespace zentokit
