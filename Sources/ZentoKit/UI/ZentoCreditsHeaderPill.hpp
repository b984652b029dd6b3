#pragma once

#include <memory>
#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/UI/ZentoCreditsViewModel.hpp"

namespace zentokit {

class ZentoCreditsHeaderPillUIState;
class ZentoCreditsStoreAdapter;
class ZentoCreditsWalletPopover;

// Where a popover of `size` opens for a control at `anchor` (global
// coordinates) on a screen's available `area`: below the control when it fits
// there, else above it when it fits there or has more room; kept inside the
// area with a small margin. An empty area places it below, unclamped.
struct ZentoPopoverPlacement {
    QPoint topLeft;
    bool opensAbove = false;
};
ZentoPopoverPlacement zentoPlacePopover(const QRect& anchor, const QSize& size, const QRect& area);

// The shared credits wallet at a glance, for a host's title bar or toolbar:
// the spendable balance, a health dot and a warning symbol when something
// needs attention, with a tooltip. A click opens the wallet popover below the
// pill (above it where the screen has no room below); a click outside it, Escape or a second click on the pill closes it.
// Coming on screen it refreshes the store when its data is older than five
// minutes.
class ZentoCreditsHeaderPill : public QAbstractButton {
    Q_OBJECT

public:
    ZentoCreditsHeaderPill(std::shared_ptr<ZentoCreditsStoreAdapter> store, QColor accentColor,
                           std::optional<ZentoLanguage> language, QWidget* parent = nullptr);
    ~ZentoCreditsHeaderPill() override;

    ZentoLanguage resolvedLanguage() const;
    ZentoCreditsPillModel model() const;
    const ZentoCreditsHeaderPillUIState& uiState() const { return *uiState_; }
    // The open popover, or null.
    ZentoCreditsWalletPopover* popover() const;
    QWidget* popupWindow() const { return popup_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void render();
    void presentPopover(bool presented);

    std::shared_ptr<ZentoCreditsStoreAdapter> store_;
    QColor accentColor_;
    std::optional<ZentoLanguage> languageOverride_;
    ZentoCreditsHeaderPillUIState* uiState_;
    ZentoCreditsPillModel model_;
    QPointer<QWidget> popup_;
};

} // namespace zentokit
