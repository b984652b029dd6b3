/*
 * Builds the floating panel once, then redraws only its changing parts. The constructor lays out a
 * fixed header, a scrolling middle and a footer, and keeps pointers to the slots that change. A
 * change in the status model runs renderServers, and one in the telemetry runs renderSuite; both
 * empty their layouts and fill them again in the current language. Show and hide events tell the
 * telemetry whether this panel needs live readings. Toasts lie outside the layouts as a child
 * placed by hand, so resizing has to place them again.
 */
#include "ZentoQuarnDesktop/DesktopStatusPanel.hpp"

#include "ZentoKit/Design/ZentoBrandMark.hpp"
#include "ZentoKit/Design/ZentoColor.hpp"
#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassCard.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoGroundBackground.hpp"
#include "ZentoKit/Design/ZentoLanguageMenuButton.hpp"
#include "ZentoKit/Design/ZentoOffloadProgressBanner.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoSuiteQuickActionsStrip.hpp"
#include "ZentoKit/Design/ZentoToastBanner.hpp"
#include "ZentoKit/Design/ZentoVersionBadgeButton.hpp"
#include "ZentoKit/Design/ZentoViewBuilding.hpp"
#include "ZentoKit/Design/ZentoVirtualMemoryHeaderPill.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/UI/ZentoCreditsHeaderPill.hpp"
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"
#include "ZentoQuarnDesktop/CaughtItemsCard.hpp"
#include "ZentoQuarnDesktop/DesktopTelemetry.hpp"
#include "ZentoQuarnDesktop/ServerStatusModel.hpp"
#include "ZentoQuarnDesktop/ServerStatusText.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace zentoquarn {

using namespace zentokit;

namespace {

QLabel* textLabel(const QString& text, ZentoTextStyle style, const ZentoColor& colour) {
    return zentoCreditsLabel(text, ZentoFont::textStyle(style), toQColor(colour));
}

} // namespace

// The two render calls come last because they write into serverRows_, sitesLine_, vmPillSlot_ and
// suiteSection_, which must exist by then. The objects in `context` that are held by pointer are
// used until the destructor, so they must outlive the panel.
DesktopStatusPanel::DesktopStatusPanel(DesktopContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    setObjectName(QStringLiteral("desktopStatusPanel"));
    ZentoGroundBackground::underlay(*this, context_.palette);
    const ZentoLanguage language = ZentoLanguage::current();
    const QColor accent = toQColor(accentColor(context_.palette));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 14);
    outer->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new ZentoBrandMark(28, ZentoBrandMarkStyle::currentApp()));
    header->addWidget(textLabel(QString::fromStdString(context_.appName), ZentoTextStyle::headline,
                                ZentoGlassTokens::textPrimary()));
    header->addStretch();
    header->addWidget(new ZentoCreditsHeaderPill(context_.credits, accent, language));
    outer->addLayout(header);
    // The memory pill grows with what it counts ("VM: Pool 32.00 GB + Swap
    // 1.20 GB"): a row of its own keeps the panel at its width.
    auto* vmSlot = new QWidget;
    auto* vmLayout = new QHBoxLayout(vmSlot);
    vmLayout->setContentsMargins(0, 0, 0, 0);
    vmLayout->setAlignment(Qt::AlignRight);
    // The slot stays while renderSuite swaps the pill inside it, so the pill's place in the panel
    // and its right alignment are kept.
    vmPillSlot_ = vmSlot;
    outer->addWidget(vmSlot);

    // The cards scroll when they need more than the panel's fixed height.
    auto* scroller = new QScrollArea;
    zentoMakeClearScrollArea(*scroller);
    zentoUseSlimScrollBar(*scroller);
    auto* cards = zentoTransparentWidget();
    auto* middle = new QVBoxLayout(cards);
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(10);
    auto* servers = new QWidget;
    auto* serversLayout = new QVBoxLayout(servers);
    serversLayout->setContentsMargins(0, 0, 0, 0);
    serversLayout->setSpacing(8);
    serverRows_ = new QGridLayout;
    serverRows_->setHorizontalSpacing(12);
    serverRows_->setVerticalSpacing(6);
    // The status column takes the spare width, which gives long statuses room to wrap while the
    // names keep their natural width.
    serverRows_->setColumnStretch(1, 1);
    serversLayout->addLayout(serverRows_);
    // Starts empty: renderServers fills it or hides it, depending on whether the model has a
    // count.
    sitesLine_ = textLabel({}, ZentoTextStyle::footnote, ZentoGlassTokens::textSecondary());
    serversLayout->addWidget(sitesLine_);
    serversCard_ = new ZentoGlassCard(servers, 14, 16);
    middle->addWidget(serversCard_);

    // Without a caught items model there is no card, and caught_ stays null for caughtCard() to
    // return.
    if (context_.caught) {
        caught_ = new CaughtItemsCard(*context_.caught, language);
        // A chosen mail or dump takes the servers' room while it is read.
        connect(caught_, &CaughtItemsCard::detailShownChanged, this, [this](bool shown) {
            // suiteArea_ is created only further down. That works because the slot reads the
            // member when the signal arrives, which must not be before the constructor has set it.
            serversCard_->setVisible(!shown);
            suiteArea_->setVisible(!shown);
        });
        connect(caught_, &CaughtItemsCard::copied, this,
                [this] { showToast(zentoLocalText("Copied to the clipboard", "Panoya kopyalandı", ZentoLanguage::current())); });
        middle->addWidget(new ZentoGlassCard(caught_, 12, 16));
    }

    suiteArea_ = new QWidget;
    suiteSection_ = new QVBoxLayout(suiteArea_);
    suiteSection_->setContentsMargins(0, 0, 0, 0);
    suiteSection_->setSpacing(10);
    middle->addWidget(suiteArea_);
    // Takes up the height left over, so that few cards stay at the top instead of being spread
    // out.
    middle->addStretch();
    scroller->setWidget(cards);
    cards->setAutoFillBackground(false); // the scroll area fills what it holds: the ground shows here
    outer->addWidget(scroller, 1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->addWidget(new ZentoVersionBadgeButton(context_.appName, context_.version, context_.logger,
                                                  context_.palette, language, true, true));
    footer->addStretch();
    footer->addWidget(new ZentoLanguageMenuButton(language, [this](ZentoLanguage chosen) {
        // The language is set before the callback runs, so whatever the callback rebuilds already
        // reads the new one. The callback may be empty, hence the test.
        ZentoLanguage::setCurrent(chosen);
        if (context_.languageChanged) context_.languageChanged();
    }));
    outer->addLayout(footer);

    // Both signals report changes only, so the two direct calls below draw the state that is
    // already there.
    connect(context_.servers, &ServerStatusModel::changed, this, &DesktopStatusPanel::renderServers);
    connect(context_.telemetry, &DesktopTelemetry::changed, this, &DesktopStatusPanel::renderSuite);
    renderServers();
    renderSuite();
}

DesktopStatusPanel::~DesktopStatusPanel() {
    // A panel destroyed while on screen still has to give back its viewShown. By the time the base
    // class destructor runs, this class's hideEvent is no longer reached.
    if (watching_) context_.telemetry->viewHidden();
}

void DesktopStatusPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt can send a show event more than once, for example when a minimized window comes back. The
    // flag makes each panel count once, so the telemetry's count of views stays balanced.
    if (!watching_) {
        watching_ = true;
        context_.telemetry->viewShown();
    }
}

void DesktopStatusPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (watching_) {
        watching_ = false;
        context_.telemetry->viewHidden();
    }
}

void DesktopStatusPanel::renderServers() {
    zentoClearLayout(*serverRows_);
    // The pointers go together with the rows they belonged to; serverCardLines must not read
    // labels of an earlier drawing.
    serverLabels_.clear();
    const ZentoLanguage language = ZentoLanguage::current();
    const auto& rows = context_.servers->rows();
    int line = 0;
    for (const auto& row : rows) {
        auto* name = textLabel(QString::fromStdString(ServerStatusText::serverName(row.server, language)),
                               ZentoTextStyle::callout, ZentoGlassTokens::textPrimary());
        auto* status = textLabel(QString::fromStdString(ServerStatusText::status(row.status, language)),
                                 ZentoTextStyle::callout,
                                 row.status.starts_with("running") ? ZentoGlassTokens::textPrimary()
                                                                   : ZentoGlassTokens::textSecondary());
        status->setWordWrap(true);
        status->setObjectName(QStringLiteral("serverStatus"));
        // Keeps the model's own server name on the label, since the name shown beside it depends
        // on the language.
        status->setProperty("server", QString::fromStdString(row.server));
        serverRows_->addWidget(name, line, 0, Qt::AlignTop);
        serverRows_->addWidget(status, line, 1, Qt::AlignTop);
        serverLabels_.emplace_back(name, status);
        ++line;
    }
    // Tests whether a count is there, not its value: a configuration with 0 sites still shows the
    // line.
    if (const auto count = context_.servers->siteCount()) {
        sitesLine_->setText(QString::fromStdString(ServerStatusText::siteCount(*count, language)));
        sitesLine_->show();
    } else {
        sitesLine_->hide();
    }
    // Emitted after the labels and the sites line are in place, so a receiver can call
    // serverCardLines at once. The first emission happens inside the constructor, before a caller
    // can connect.
    emit serversRendered();
}

void DesktopStatusPanel::renderSuite() {
    const ZentoLanguage language = ZentoLanguage::current();
    const DesktopTelemetry& telemetry = *context_.telemetry;
    zentoClearLayout(*vmPillSlot_->layout());
    vmPillSlot_->layout()->addWidget(
        new ZentoVirtualMemoryHeaderPill(telemetry.summary(), language, {}, context_.suite));
    zentoClearLayout(*suiteSection_);
    if (const auto offload = telemetry.runningOffload()) {
        suiteSection_->addWidget(new ZentoOffloadProgressBanner(*offload, language, true));
    }
    // The strip holds this callback and may call it late; the guarded pointer turns a call after
    // the panel's end into nothing.
    QPointer<DesktopStatusPanel> self(this);
    suiteSection_->addWidget(new ZentoSuiteQuickActionsStrip(
        ZentoSuiteApp::zentoQuarn, telemetry.summary(), telemetry.dravo(), language, true,
        [self](const std::string& text) {
            if (self) self->showToast(QString::fromStdString(text));
        },
        context_.suite));
}

void DesktopStatusPanel::showToast(const QString& message, bool isError) {
    // One toast at a time: a new message replaces the one on screen, and deleting null is harmless
    // for the first.
    delete toast_;
    auto* toast = new ZentoToastBanner(message, isError, this);
    toast_ = toast;
    placeToast();
    toast->show();
    toast->raise();
    // Keeps an old timer from ending a newer toast. With toasts at 0 s and 2 s, the first is
    // deleted at 2 s, its timer finds a null pointer at 3 s, and the second stays until 5 s.
    QPointer<QWidget> shown(toast);
    QTimer::singleShot(toastMilliseconds, this, [this, shown] {
        if (shown && shown == toast_) {
            delete toast_;
            toast_ = nullptr;
        }
    });
}

void DesktopStatusPanel::placeToast() {
    if (!toast_) return;
    // Leaves at least 16 pixels on each side and caps the height at 200. In a panel 360 wide, a
    // hint of 400 by 40 becomes 328 by 40 and starts at x = 16.
    const QSize hint = toast_->sizeHint().boundedTo(QSize(width() - 32, 200));
    toast_->setGeometry((width() - hint.width()) / 2, 14, hint.width(), hint.height());
}

void DesktopStatusPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeToast();
}

QStringList DesktopStatusPanel::serverCardLines() const {
    QStringList lines;
    for (const auto& [name, status] : serverLabels_) lines << name->text() + QStringLiteral(": ") + status->text();
    // Asks about visibility relative to the panel, so a panel that is off screen does not by
    // itself drop the line. It does go while the servers' card is hidden for a caught item.
    if (sitesLine_->isVisibleTo(const_cast<DesktopStatusPanel*>(this))) lines << sitesLine_->text();
    return lines;
}

} // namespace zentoquarn
