#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace zentokit {

class ZentoFloatingPanel;

// One screen as panel placement sees it, in global coordinates.
struct ZentoPanelScreen {
    QRect frame;            // the whole screen
    QRect availableFrame;   // without panels and docks
};

// Shows one borderless floating panel (created on first show and reused)
// holding a fresh content widget each time, centred on the screen under the
// mouse or at an anchor, and hides it on Escape or, when asked, when it stops
// being the active window.
class ZentoFloatingPanelController {
public:
    using ContentBuilder = std::function<std::unique_ptr<QWidget>()>;

    ZentoFloatingPanelController(QSize size, bool dismissOnResignKey, std::function<void()> onDismiss = {});
    ~ZentoFloatingPanelController();
    ZentoFloatingPanelController(const ZentoFloatingPanelController&) = delete;
    ZentoFloatingPanelController& operator=(const ZentoFloatingPanelController&) = delete;

    QSize size() const { return size_; }
    void setSize(QSize size) { size_ = size; }
    bool dismissOnResignKey() const { return dismissOnResignKey_; }
    void setDismissOnResignKey(bool dismiss) { dismissOnResignKey_ = dismiss; }
    void setOnDismiss(std::function<void()> onDismiss) { onDismiss_ = std::move(onDismiss); }

    // The panel, or null before the first show.
    ZentoFloatingPanel* panel() const;
    bool isVisible() const;

    // Puts `content()` in the panel at the controller's size, places the
    // panel (see `placement`), then shows, raises and activates it.
    void show(bool centeredOnActiveScreen, std::optional<QRect> anchorFrame, const ContentBuilder& content);
    // Hides the panel when there is one, then calls onDismiss, even before
    // any show.
    void hide();
    void toggle(bool centeredOnActiveScreen, std::optional<QRect> anchorFrame, const ContentBuilder& content);
    // The panel stopped being the active window.
    void windowDidResignKey();

    // Pixels kept between a tall panel's bottom edge and the bottom of the
    // available area, and how far above the centre a panel sits.
    static constexpr int bottomMargin = 24;
    static constexpr int raiseAboveCentre = 40;

    // Where the panel's top-left corner goes, or nothing when it stays
    // where it is. With an anchor, the panel's bottom-left corner sits at the
    // anchor's bottom-left corner. Else, when centring: on the screen whose
    // frame holds `mouse` (else the primary, else the first), centred
    // horizontally in its available area, its centre 40 above the area's
    // centre but its bottom edge at least 24 above the area's bottom.
    static std::optional<QPoint> placement(const std::vector<ZentoPanelScreen>& screens,
                                           std::optional<std::size_t> primaryScreen, QPointF mouse, QSize size,
                                           bool centeredOnActiveScreen, std::optional<QRect> anchorFrame);

private:
    ZentoFloatingPanel* ensurePanel();

    QSize size_;
    bool dismissOnResignKey_;
    std::function<void()> onDismiss_;
    QPointer<ZentoFloatingPanel> panel_;
};

} // namespace zentokit
