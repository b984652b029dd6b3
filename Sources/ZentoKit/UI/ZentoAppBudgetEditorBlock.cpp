#include "ZentoKit/UI/ZentoAppBudgetEditorBlock.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassButtonStyle.hpp"
#include "ZentoKit/Design/ZentoGlassInputField.hpp"
#include "ZentoKit/Design/ZentoFilledPanel.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoPrimaryButtonStyle.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoStyledButton.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"
#include "ZentoKit/UI/ZentoCreditsStoreAdapter.hpp"
#include "ZentoKit/UI/ZentoCreditsTasks.hpp"
#include "ZentoKit/UI/ZentoCreditsUIFormatter.hpp"
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"
#include "ZentoKit/UI/ZentoUiTask.hpp"

namespace zentokit {

namespace {

constexpr double kPanelRadius = 10;

QWidget* fieldColumn(QLabel*& label, QLineEdit*& field) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    label = zentoCreditsLabel(QString(), ZentoFont::system(10.5, ZentoFontWeight::medium),
                              toQColor(ZentoGlassTokens::textSecondary()));
    layout->addWidget(label);
    field = new QLineEdit;
    layout->addWidget(field);
    zentoGlassInputField(*field, 8, 8, 5);
    return column;
}

} // namespace

ZentoAppBudgetEditorBlock::ZentoAppBudgetEditorBlock(std::shared_ptr<ZentoCreditsStoreAdapter> store,
                                                     ZentoLanguage language, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), state_(std::make_shared<ZentoBudgetEditorUIState>()),
      language_(language) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    disclosure_ = new ZentoDisclosureRow({10, toQColor(ZentoGlassTokens::textSecondary()),
                                          ZentoFont::system(11.5, ZentoFontWeight::semibold),
                                          toQColor(ZentoGlassTokens::textPrimary()), 6,
                                          ZentoFont::system(11, ZentoFontWeight::medium),
                                          toQColor(ZentoGlassTokens::textSecondary())});
    connect(disclosure_, &QAbstractButton::clicked, this, &ZentoAppBudgetEditorBlock::toggleExpanded);
    column->addWidget(disclosure_);

    panel_ = new ZentoFilledPanel(toQColor(ZentoGlassTokens::surface1()), kPanelRadius,
                                  toQColor(ZentoGlassTokens::borderSubtle()));
    auto* panelColumn = new QVBoxLayout(panel_);
    panelColumn->setContentsMargins(10, 10, 10, 10);
    panelColumn->setSpacing(8);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(8);
    fields->addWidget(fieldColumn(dailyLabel_, dailyField_), 1);
    fields->addWidget(fieldColumn(monthlyLabel_, monthlyField_), 1);
    panelColumn->addLayout(fields);
    message_ = zentoCreditsLabel(QString(), ZentoFont::system(11), QColor(), true);
    panelColumn->addWidget(message_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    save_ = new ZentoIconTextButton(QString(), std::make_unique<ZentoPrimaryButtonStyle>(), Qt::black);
    clear_ = new ZentoStyledButton(QString(), ZentoGlassButtonStyle(false));
    buttons->addWidget(save_);
    buttons->addWidget(clear_);
    buttons->addStretch();
    panelColumn->addLayout(buttons);
    column->addWidget(panel_);

    connect(dailyField_, &QLineEdit::textEdited, this, [this](const QString& text) { state_->dailyLimitText = text.toStdString(); });
    connect(monthlyField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_->monthlyLimitText = text.toStdString(); });
    connect(save_, &QAbstractButton::clicked, this, &ZentoAppBudgetEditorBlock::saveCaps);
    connect(clear_, &QAbstractButton::clicked, this, &ZentoAppBudgetEditorBlock::clearCaps);
    connect(store_.get(), &ZentoCreditsStoreAdapter::changed, this, &ZentoAppBudgetEditorBlock::render);
    render();
}

void ZentoAppBudgetEditorBlock::setLanguage(ZentoLanguage language) {
    language_ = language;
    render();
}

void ZentoAppBudgetEditorBlock::toggleExpanded() {
    if (!state_->isExpanded) {
        // Opening fills the fields from the account and clears both messages.
        state_->hydrate(store_->snapshot().currentAppBudget);
        state_->savedNotice.reset();
    }
    state_->isExpanded = !state_->isExpanded;
    render();
}

void ZentoAppBudgetEditorBlock::saveCaps() {
    state_->validationError.reset();
    state_->savedNotice.reset();
    const ZentoLimitInput daily = ZentoCreditsUIFormatter::parseLimitInput(state_->dailyLimitText);
    const ZentoLimitInput monthly = ZentoCreditsUIFormatter::parseLimitInput(state_->monthlyLimitText);
    if (!daily.valid || !monthly.valid) {
        state_->validationError = zentoText("Enter valid non-negative numbers (or leave blank for unlimited).",
                                            "Geçerli, negatif olmayan sayılar girin (limitsiz için boş bırakın).",
                                            language_);
        render();
        return;
    }
    const std::string saved = zentoText("App limits updated.", "Uygulama limitleri güncellendi.", language_);
    ZentoUiTask::start(state_, zentoCreditsSaveCaps(store_, daily.value, monthly.value, language_),
                       [view = QPointer<ZentoAppBudgetEditorBlock>(this), saved](ZentoBudgetEditorUIState& state,
                                                                                  ZentoUiOutcome<bool> outcome) {
                           if (outcome.value && *outcome.value) {
                               state.savedNotice = saved;
                           }
                           if (view) {
                               view->render();
                           }
                       });
    render();
}

void ZentoAppBudgetEditorBlock::clearCaps() {
    const std::string cleared = zentoText("Caps removed.", "Limitler kaldırıldı.", language_);
    ZentoUiTask::start(state_, zentoCreditsDeleteAppBudget(store_),
                       [view = QPointer<ZentoAppBudgetEditorBlock>(this), cleared](ZentoBudgetEditorUIState& state,
                                                                                    ZentoUiOutcome<bool> outcome) {
                           if (outcome.value && *outcome.value) {
                               state.dailyLimitText.clear();
                               state.monthlyLimitText.clear();
                               state.validationError.reset();
                               state.savedNotice = cleared;
                           }
                           if (view) {
                               view->render();
                           }
                       });
}

void ZentoAppBudgetEditorBlock::render() {
    const ZentoBudgetEditorModel model = ZentoBudgetEditorModel::of(store_->snapshot(), *state_, language_);
    disclosure_->setContent(toQString(model.chevron), toQString(model.title), toQString(model.actionText));
    panel_->setVisible(state_->isExpanded);
    dailyLabel_->setText(toQString(model.dailyLabel));
    monthlyLabel_->setText(toQString(model.monthlyLabel));
    dailyField_->setPlaceholderText(toQString(model.placeholder));
    monthlyField_->setPlaceholderText(toQString(model.placeholder));
    // Only a hydrate or a clear changes the fields' text from here.
    if (dailyField_->text().toStdString() != state_->dailyLimitText) {
        dailyField_->setText(toQString(state_->dailyLimitText));
    }
    if (monthlyField_->text().toStdString() != state_->monthlyLimitText) {
        monthlyField_->setText(toQString(state_->monthlyLimitText));
    }
    message_->setText(toQString(model.message));
    zentoSetLabelColour(*message_, toQColor(model.messageColour));
    message_->setVisible(!model.message.empty());
    save_->setText(toQString(model.saveText));
    save_->setSpinning(model.showsSpinner);
    save_->setEnabled(model.buttonsEnabled);
    save_->updateGeometry();
    clear_->setText(toQString(model.clearText));
    clear_->setVisible(model.showsClear);
    clear_->setEnabled(model.buttonsEnabled);
    clear_->updateGeometry();
}

} // namespace zentokit
