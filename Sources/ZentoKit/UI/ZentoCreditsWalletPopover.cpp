#include "ZentoKit/UI/ZentoCreditsWalletPopover.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassButtonStyle.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoPrimaryButtonStyle.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoStyledButton.hpp"
#include "ZentoKit/Design/ZentoSymbolButton.hpp"
#include "ZentoKit/UI/ZentoAppBudgetEditorBlock.hpp"
#include "ZentoKit/UI/ZentoAppBudgetSummaryBlock.hpp"
#include "ZentoKit/UI/ZentoCreditsAuthBlock.hpp"
#include "ZentoKit/UI/ZentoCreditsStoreAdapter.hpp"
#include "ZentoKit/UI/ZentoCreditsTasks.hpp"
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"
#include "ZentoKit/UI/ZentoLanguageAwareUIState.hpp"

namespace zentokit {

namespace {

constexpr double kBackgroundOpacity = 0.97;

QWidget* column(QVBoxLayout*& layout, int spacing) {
    auto* widget = new QWidget;
    widget->setAttribute(Qt::WA_TranslucentBackground);
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

} // namespace

ZentoCreditsWalletPopover::ZentoCreditsWalletPopover(std::shared_ptr<ZentoCreditsStoreAdapter> store,
                                                     QColor accentColor, std::optional<ZentoLanguage> language,
                                                     QWidget* parent)
    : QWidget(parent), store_(std::move(store)), accentColor_(accentColor), languageOverride_(language),
      uiState_(new ZentoCreditsWalletPopoverUIState(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(kWidth);
    const ZentoLanguage language0 = resolvedLanguage();

    auto* stackLayout = new QVBoxLayout(this);
    stackLayout->setContentsMargins(14, 14, 14, 14);
    stackLayout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    dot_ = new ZentoDot(8);
    title_ = zentoCreditsLabel(QString(), ZentoFont::system(13.5, ZentoFontWeight::bold),
                               toQColor(ZentoGlassTokens::textPrimary()));
    headerRefresh_ = new ZentoSymbolButton(QStringLiteral("arrow.clockwise"), 12,
                                           toQColor(ZentoGlassTokens::textSecondary()));
    header->addWidget(dot_);
    header->addWidget(title_);
    header->addStretch();
    header->addWidget(headerRefresh_);
    stackLayout->addLayout(header);

    QVBoxLayout* in = nullptr;
    signedIn_ = column(in, 12);
    balance_ = new ZentoCreditsBalanceView({22, 11.5, 4, true});
    in->addWidget(balance_);
    summary_ = new ZentoAppBudgetSummaryBlock({}, std::nullopt, {}, language0);
    in->addWidget(summary_);
    in->addWidget(new ZentoDivider);
    editor_ = new ZentoAppBudgetEditorBlock(store_, language0);
    in->addWidget(editor_);
    in->addWidget(new ZentoDivider);
    auto* actions = new ZentoFlowRow(7, 7);
    topUp_ = new ZentoStyledButton(QString(), ZentoPrimaryButtonStyle());
    portal_ = new ZentoStyledButton(QString(), ZentoGlassButtonStyle(false));
    refresh_ = new ZentoStyledButton(QString(), ZentoGlassButtonStyle(false));
    signOut_ = new ZentoStyledButton(QString(), ZentoGlassButtonStyle(false));
    for (auto* button : {topUp_, portal_, refresh_, signOut_}) {
        actions->add(button);
    }
    in->addWidget(actions);
    signedInAuth_ = new ZentoCreditsAuthBlock(store_, accentColor_, language0, true);
    in->addWidget(signedInAuth_);
    stackLayout->addWidget(signedIn_);

    QVBoxLayout* out = nullptr;
    signedOut_ = column(out, 12);
    invitation_ = zentoCreditsLabel(QString(), ZentoFont::system(11.5), toQColor(ZentoGlassTokens::textSecondary()), true);
    out->addWidget(invitation_);
    signedOutAuth_ = new ZentoCreditsAuthBlock(store_, accentColor_, language0, true);
    out->addWidget(signedOutAuth_);
    out->addWidget(new ZentoDivider);
    auto* links = new ZentoFlowRow(7, 7);
    signedOutTopUp_ = new ZentoStyledButton(QString(), ZentoGlassButtonStyle(false));
    signedOutPortal_ = new ZentoStyledButton(QString(), ZentoGlassButtonStyle(false));
    links->add(signedOutTopUp_);
    links->add(signedOutPortal_);
    out->addWidget(links);
    stackLayout->addWidget(signedOut_);

    error_ = new ZentoCreditsErrorBanner(11, 8);
    stackLayout->addWidget(error_);

    connect(headerRefresh_, &QAbstractButton::clicked, this, &ZentoCreditsWalletPopover::refreshNow);
    connect(refresh_, &QAbstractButton::clicked, this, &ZentoCreditsWalletPopover::refreshNow);
    connect(signOut_, &QAbstractButton::clicked, this, [this] { zentoStartCreditsTask(store_, zentoCreditsSignOut(store_)); });
    for (auto* button : {topUp_, signedOutTopUp_}) {
        connect(button, &QAbstractButton::clicked, this, [this] { store_->openTopUpPage(resolvedLanguage()); });
    }
    for (auto* button : {portal_, signedOutPortal_}) {
        connect(button, &QAbstractButton::clicked, this, [this] { store_->openBudgetsPage(resolvedLanguage()); });
    }
    connect(store_.get(), &ZentoCreditsStoreAdapter::changed, this, &ZentoCreditsWalletPopover::render);
    connect(uiState_, &ZentoLanguageAwareUIState::languageRevisionChanged, this, &ZentoCreditsWalletPopover::render);
    render();
}

ZentoCreditsWalletPopover::~ZentoCreditsWalletPopover() = default;

QColor ZentoCreditsWalletPopover::backgroundColour() { return toQColor(ZentoColor::rgb8(18, 21, 40, kBackgroundOpacity)); }

void ZentoCreditsWalletPopover::setLanguageOverride(std::optional<ZentoLanguage> language) {
    languageOverride_ = language;
    render();
}

ZentoLanguage ZentoCreditsWalletPopover::resolvedLanguage() const {
    return languageOverride_ ? *languageOverride_ : ZentoLanguage::current();
}

ZentoCreditsPopoverModel ZentoCreditsWalletPopover::model() const {
    return ZentoCreditsPopoverModel::of(store_->snapshot(), resolvedLanguage());
}

void ZentoCreditsWalletPopover::setPaintsBackground(bool paints) {
    paintsBackground_ = paints;
    update();
}

void ZentoCreditsWalletPopover::refreshNow() { zentoStartCreditsTask(store_, zentoCreditsRefresh(store_)); }

void ZentoCreditsWalletPopover::render() {
    const ZentoCreditsSnapshot snapshot = store_->snapshot();
    const ZentoLanguage language = resolvedLanguage();
    const ZentoCreditsPopoverModel m = ZentoCreditsPopoverModel::of(snapshot, language);

    dot_->setColour(toQColor(m.dotColour));
    title_->setText(toQString(m.title));
    headerRefresh_->setSpinning(m.isRefreshing);
    headerRefresh_->setEnabled(m.refreshEnabled);
    headerRefresh_->setToolTip(toQString(m.refreshText));

    signedIn_->setVisible(m.signedInLayout);
    signedOut_->setVisible(!m.signedInLayout);
    if (m.signedInLayout) {
        balance_->setModel(m.balance);
        summary_->setContent(snapshot.currentAppName, snapshot.currentAppBudget, snapshot.budgetWarnings, language);
    }
    editor_->setLanguage(language);
    topUp_->setText(toQString(m.topUpText));
    portal_->setText(toQString(m.portalText));
    refresh_->setText(toQString(m.refreshText));
    refresh_->setEnabled(m.refreshEnabled);
    signOut_->setText(toQString(m.signOutText));
    signedInAuth_->setLanguage(language);

    invitation_->setText(toQString(m.invitation));
    signedOutAuth_->setLanguage(language);
    signedOutTopUp_->setText(toQString(m.topUpText));
    signedOutPortal_->setText(toQString(m.portalText));
    for (auto* button : {topUp_, portal_, refresh_, signOut_, signedOutTopUp_, signedOutPortal_}) {
        button->updateGeometry();
    }

    error_->setVisible(m.errorText.has_value());
    error_->setMessage(toQString(m.errorText.value_or("")));
}

void ZentoCreditsWalletPopover::paintEvent(QPaintEvent*) {
    if (!paintsBackground_) {
        return;
    }
    QPainter painter(this);
    ZentoGlassShape::fill(painter, rect(), kCornerRadius, backgroundColour());
}

void ZentoCreditsWalletPopover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    zentoStartCreditsTask(store_, zentoCreditsRefreshIfStale(store_, zentoCreditsViewRefreshMaxAgeSeconds));
}

} // namespace zentokit
