/*
 * Builds the account section once, with a signed-in and a signed-out half in one column, and
 * afterwards changes only texts, content and visibility, except for the budget editor, which is
 * replaced on closing. render() is the single path from data to widgets: store changes, a new
 * language and the editor toggle all end there, and it works from a snapshot, the open flag and
 * the language. Clicks go the other way, to the store or to a credits task, and the widgets are
 * redrawn when the store reports a change.
 */
#include "ZentoKit/UI/ZentoCreditsAndBudgetSection.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassButtonStyle.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoPrimaryButtonStyle.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoStyledButton.hpp"
#include "ZentoKit/UI/ZentoAppBudgetEditorBlock.hpp"
#include "ZentoKit/UI/ZentoAppBudgetSummaryBlock.hpp"
#include "ZentoKit/UI/ZentoCreditsAuthBlock.hpp"
#include "ZentoKit/UI/ZentoCreditsStoreAdapter.hpp"
#include "ZentoKit/UI/ZentoCreditsTasks.hpp"
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"

namespace zentokit {

ZentoCreditsAndBudgetSection::ZentoCreditsAndBudgetSection(std::shared_ptr<ZentoCreditsStoreAdapter> store,
                                                           bool showBudgetEditor, QColor accentColor,
                                                           ZentoLanguage language, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), showBudgetEditor_(showBudgetEditor), accentColor_(accentColor),
      language_(language) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    dot_ = new ZentoDot(9);
    title_ = zentoCreditsLabel(QString(), ZentoFont::system(13.5, ZentoFontWeight::bold),
                               toQColor(ZentoGlassTokens::textPrimary()));
    refresh_ = new ZentoIconTextButton(QString(), std::make_unique<ZentoGlassButtonStyle>(false),
                                       toQColor(ZentoGlassTokens::textPrimary()),
                                       ZentoFont::system(11.5, ZentoFontWeight::medium));
    statusPill_ = new ZentoCapsuleLabel(ZentoFont::system(11, ZentoFontWeight::medium), 9, 3, ZentoCapsuleLabel::capsule);
    header->addWidget(dot_);
    header->addWidget(title_);
    header->addStretch();
    header->addWidget(refresh_);
    header->addWidget(statusPill_);
    stack->addLayout(header);

    // Both halves are created without a parent; adding them to the stack layout hands them to this
    // section, which then deletes them. Each half is one widget, so render() can switch it with a
    // single call.
    signedIn_ = new QWidget;
    auto* in = new QVBoxLayout(signedIn_);
    in->setContentsMargins(0, 0, 0, 0);
    in->setSpacing(12);
    auto* balanceRow = new QHBoxLayout;
    balanceRow->setSpacing(12);
    balance_ = new ZentoCreditsBalanceView({21, 12, 3, false});
    balanceRow->addWidget(balance_, 0, Qt::AlignVCenter);
    balanceRow->addStretch();
    auto* actions = new ZentoFlowRow(6, 6);
    topUp_ = new ZentoStyledButton(QString(), ZentoPrimaryButtonStyle());
    spending_ = new ZentoStyledButton(QString(), ZentoGlassButtonStyle(false));
    signOut_ = new ZentoStyledButton(QString(), ZentoGlassButtonStyle(false));
    actions->add(topUp_);
    actions->add(spending_);
    actions->add(signOut_);
    balanceRow->addWidget(actions, 0, Qt::AlignVCenter);
    in->addLayout(balanceRow);
    summaryDivider_ = new ZentoDivider;
    in->addWidget(summaryDivider_);
    summary_ = new ZentoAppBudgetSummaryBlock({}, std::nullopt, {}, language_);
    in->addWidget(summary_);
    editorToggle_ = new ZentoDisclosureRow({9.5, toQColor(ZentoGlassTokens::textMuted()),
                                            ZentoFont::system(11.5, ZentoFontWeight::medium),
                                            toQColor(ZentoGlassTokens::textSecondary()), 5, QFont(), QColor()});
    in->addWidget(editorToggle_);
    editor_ = new ZentoAppBudgetEditorBlock(store_, language_);
    in->addWidget(editor_);
    // Kept because setShowBudgetEditor needs the layout that directly holds the editor to swap in
    // a new one.
    editorLayout_ = in;
    stack->addWidget(signedIn_);

    signedOut_ = new QWidget;
    auto* out = new QVBoxLayout(signedOut_);
    out->setContentsMargins(0, 0, 0, 0);
    out->setSpacing(12);
    explanation_ = zentoCreditsLabel(QString(), ZentoFont::system(12), toQColor(ZentoGlassTokens::textSecondary()), true);
    out->addWidget(explanation_);
    auth_ = new ZentoCreditsAuthBlock(store_, accentColor_, language_, false);
    out->addWidget(auth_);
    stack->addWidget(signedOut_);

    error_ = new ZentoCreditsErrorBanner(11.5, 9);
    stack->addWidget(error_);

    connect(refresh_, &QAbstractButton::clicked, this, [this] { zentoStartCreditsTask(store_, zentoCreditsRefresh(store_)); });
    connect(signOut_, &QAbstractButton::clicked, this, [this] { zentoStartCreditsTask(store_, zentoCreditsSignOut(store_)); });
    connect(topUp_, &QAbstractButton::clicked, this, [this] { store_->openTopUpPage(language_); });
    connect(spending_, &QAbstractButton::clicked, this, [this] { store_->openBudgetsPage(language_); });
    connect(editorToggle_, &QAbstractButton::clicked, this, [this] { setShowBudgetEditor(!showBudgetEditor_); });
    connect(store_.get(), &ZentoCreditsStoreAdapter::changed, this, &ZentoCreditsAndBudgetSection::render);
    // Texts were left blank above, so this call fills them. It must come after the widgets are
    // created, because render() uses them without null checks.
    render();
}

void ZentoCreditsAndBudgetSection::setLanguage(ZentoLanguage language) {
    language_ = language;
    render();
}

void ZentoCreditsAndBudgetSection::setShowBudgetEditor(bool show) {
    // An unchanged value ends here without a signal, so a host that answers
    // showBudgetEditorChanged by setting the same value back causes no loop.
    if (show == showBudgetEditor_) {
        return;
    }
    showBudgetEditor_ = show;
    if (!show) {
        // The editor leaves the section with its open panel and typed caps:
        // the next opening shows a new editor, closed and empty.
        ZentoAppBudgetEditorBlock* fresh = new ZentoAppBudgetEditorBlock(store_, language_);
        // Hidden before it joins the layout, so it does not flash up in place of the closing
        // editor.
        fresh->setVisible(false);
        // replaceWidget returns the layout item of the old editor, which the caller owns; deleting
        // it frees the item and not the widget.
        delete editorLayout_->replaceWidget(editor_, fresh);
        // The old editor is still a child of signedIn_, so it is hidden at once, while deleteLater
        // leaves its destruction to the event loop in case one of its own handlers is on the call
        // stack.
        editor_->hide();
        editor_->deleteLater();
        editor_ = fresh;
    }
    // Drawn before the signal, so a listener that reads this section sees the new state. editor_
    // must already point at the new editor, since render() calls it.
    render();
    emit showBudgetEditorChanged(show);
}

ZentoCreditsSectionModel ZentoCreditsAndBudgetSection::model() const {
    return ZentoCreditsSectionModel::of(store_->snapshot(), showBudgetEditor_, language_);
}

QWidget& ZentoCreditsAndBudgetSection::budgetSummary() const { return *summary_; }

void ZentoCreditsAndBudgetSection::render() {
    // One snapshot feeds both the model and the summary block, so the two cannot show different
    // states of the store.
    const ZentoCreditsSnapshot snapshot = store_->snapshot();
    const ZentoCreditsSectionModel m = ZentoCreditsSectionModel::of(snapshot, showBudgetEditor_, language_);

    dot_->setColour(toQColor(m.dotColour));
    title_->setText(toQString(m.title));
    refresh_->setVisible(m.showsRefreshButton);
    // While refreshing, the spinner stands in for both the text and the symbol, so both are
    // emptied. updateGeometry below asks the layout to measure the button again.
    refresh_->setText(m.isRefreshing ? QString() : toQString(m.refreshText));
    refresh_->setSpinning(m.isRefreshing);
    refresh_->setSymbol(m.isRefreshing ? QString() : QStringLiteral("arrow.clockwise"));
    refresh_->setEnabled(m.refreshEnabled);
    refresh_->updateGeometry();
    statusPill_->setVisible(!m.showsRefreshButton);
    statusPill_->setContent(toQString(m.statusPillText), toQColor(ZentoGlassTokens::textSecondary()),
                            toQColor(ZentoGlassTokens::surface2()));

    signedIn_->setVisible(m.signedInLayout);
    signedOut_->setVisible(!m.signedInLayout);
    if (m.signedInLayout) {
        balance_->setModel(m.balance);
    }
    topUp_->setText(toQString(m.topUpText));
    spending_->setText(toQString(m.spendingText));
    signOut_->setText(toQString(m.signOutText));
    for (auto* button : {topUp_, spending_, signOut_}) {
        button->updateGeometry();
    }
    summaryDivider_->setVisible(m.showsBudgetSummary);
    summary_->setVisible(m.showsBudgetSummary);
    if (m.showsBudgetSummary) {
        summary_->setContent(snapshot.currentAppName, snapshot.currentAppBudget, snapshot.budgetWarnings, language_);
    }
    editorToggle_->setContent(toQString(m.editorChevron), toQString(m.editorToggleText));
    // The flag is applied even when signed out; the editor then stays unseen because its parent
    // signedIn_ is hidden.
    editor_->setVisible(showBudgetEditor_);
    editor_->setLanguage(language_);

    explanation_->setText(toQString(m.explanation));
    auth_->setLanguage(language_);

    error_->setVisible(m.errorText.has_value());
    // With no error the banner is hidden and gets an empty message, so an old text does not stay
    // in it.
    error_->setMessage(toQString(m.errorText.value_or("")));
}

} // namespace zentokit
