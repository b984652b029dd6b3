#include "ZentoKit/UI/ZentoAIUnifiedSettingsCard.hpp"

#include <algorithm>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Platform/MainExecutor.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"
#include "ZentoKit/Design/ZentoElidedLabel.hpp"
#include "ZentoKit/Design/ZentoFlowLayout.hpp"
#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassButtonStyle.hpp"
#include "ZentoKit/Design/ZentoGlassCard.hpp"
#include "ZentoKit/Design/ZentoGlassInputField.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoPrimaryButtonStyle.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoStyledButton.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"
#include "ZentoKit/Design/ZentoSymbolButton.hpp"
#include "ZentoKit/Design/ZentoViewBuilding.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"
#include "ZentoKit/UI/ZentoAICatalogStoreAdapter.hpp"
#include "ZentoKit/UI/ZentoAISettingsViewParts.hpp"
#include "ZentoKit/UI/ZentoAIUnifiedSettingsUIState.hpp"
#include "ZentoKit/UI/ZentoCreditsAndBudgetSection.hpp"
#include "ZentoKit/UI/ZentoCreditsStoreAdapter.hpp"
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"
#include "ZentoKit/UI/ZentoUiTask.hpp"
#include "ZentoKit/UI/ZentoUnifiedCatalogBuilder.hpp"

namespace zentokit {

namespace {

constexpr int kUnifiedColumnSpacing = 12;
constexpr double kSectionPadding = 16;
constexpr double kSectionRadius = 14;
constexpr double kUnifiedCapsuleRadius = 1000;
constexpr int kFieldLabelWidth = 72;
constexpr std::string_view kOpenAIKeyPlaceholder = "sk-…";

void retire(QWidget* widget) {
    // Possibly inside the widget's own click: deleted once the event is done.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void syncText(QLineEdit& field, const std::string& text) {
    const QString wanted = toQString(text);
    if (field.text() != wanted) {
        field.setText(wanted);
    }
}

void styleManualField(QLineEdit& field) {
    field.setFont(ZentoFont::system(12, ZentoFontWeight::regular, ZentoFontDesign::monospaced));
}

// Both steps of the refresh on showing, one after the other; a hidden card
// drops whatever has not started yet.
asio::awaitable<void> refreshOnShowing(std::shared_ptr<ZentoCreditsStoreAdapter> credits,
                                       std::shared_ptr<ZentoAICatalogStoreAdapter> catalog,
                                       std::shared_ptr<bool> cancelled) {
    if (*cancelled) {
        co_return;
    }
    co_await credits->refreshIfStale(zentoCreditsViewRefreshMaxAgeSeconds);
    if (*cancelled) {
        co_return;
    }
    co_await catalog->refresh(false, true);
}

// The update button's refresh: never cancelled, its outcome reaches the card
// through the store.
asio::awaitable<void> forcedCatalogRefresh(std::shared_ptr<ZentoAICatalogStoreAdapter> catalog) {
    co_await catalog->refresh(true, true);
}

// The key field with Save and Clear beside it; where the field could not
// show its whole placeholder there (a long wording in a narrow window), the
// buttons move to a row of their own under the field, at its trailing end.
class KeyInputRow : public QWidget {
public:
    KeyInputRow(QWidget* field, QLineEdit& text, QWidget* save, QWidget* clear, int fieldPadding)
        : field_(field), text_(text), save_(save), clear_(clear), fieldPadding_(fieldPadding) {
        setAttribute(Qt::WA_TranslucentBackground);
        grid_ = new QGridLayout(this);
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setSpacing(kSpacing);
        grid_->setColumnStretch(0, 1);
        place(true);
    }

    // Called after the placeholder or the buttons changed, and on each resize.
    void arrange() {
        const int clear = clear_->isVisibleTo(this) ? kSpacing + clear_->sizeHint().width() : 0;
        const int buttons = save_->sizeHint().width() + clear;
        const int needed = text_.fontMetrics().horizontalAdvance(text_.placeholderText()) + fieldPadding_;
        const bool oneRow = text_.placeholderText().isEmpty() || width() - buttons - kSpacing >= needed;
        if (oneRow != oneRow_) place(oneRow);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        arrange();
    }

private:
    static constexpr int kSpacing = 8;

    void place(bool oneRow) {
        oneRow_ = oneRow;
        for (QWidget* widget : {field_, save_, clear_}) grid_->removeWidget(widget);
        if (oneRow) {
            grid_->addWidget(field_, 0, 0);
            grid_->addWidget(save_, 0, 1);
            grid_->addWidget(clear_, 0, 2);
        } else {
            grid_->addWidget(field_, 0, 0, 1, 3);
            grid_->addWidget(save_, 1, 1);
            grid_->addWidget(clear_, 1, 2);
        }
    }

    QWidget* field_;
    QLineEdit& text_;
    QWidget* save_;
    QWidget* clear_;
    int fieldPadding_;
    QGridLayout* grid_ = nullptr;
    bool oneRow_ = true;
};

} // namespace

struct ZentoAIUnifiedSettingsCard::RefreshTicket {
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
};

ZentoAIUnifiedSettingsCard::ZentoAIUnifiedSettingsCard(ZentoAIConfigBinding config, bool hasSavedAPIKey,
                                                       SaveAPIKey onSaveAPIKey, ClearAPIKey onClearAPIKey,
                                                       std::function<void()> onConnectZentoQoral, QColor accentColor,
                                                       std::optional<ZentoLanguage> language,
                                                       std::shared_ptr<ZentoCreditsStoreAdapter> creditsStore,
                                                       std::shared_ptr<ZentoAICatalogStoreAdapter> catalogStore,
                                                       QWidget* parent)
    : QWidget(parent), config_(std::move(config)), hasSavedAPIKey_(hasSavedAPIKey),
      onSaveAPIKey_(std::move(onSaveAPIKey)), onClearAPIKey_(std::move(onClearAPIKey)),
      onConnectZentoQoral_(std::move(onConnectZentoQoral)), accentColor_(accentColor), languageOverride_(language),
      creditsStore_(std::move(creditsStore)), catalogStore_(std::move(catalogStore)),
      uiState_(new ZentoAIUnifiedSettingsUIState(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kUnifiedColumnSpacing);

    // 1. Credits and budget.
    creditsSection_ = new ZentoCreditsAndBudgetSection(creditsStore_, uiState_->showBudgetEditor(), accentColor_,
                                                       this->language());
    connect(creditsSection_, &ZentoCreditsAndBudgetSection::showBudgetEditorChanged, uiState_,
            &ZentoAIUnifiedSettingsUIState::setShowBudgetEditor);
    column->addWidget(new ZentoGlassCard(creditsSection_, kSectionPadding, kSectionRadius));

    // 2. Quick picks.
    auto* quick = zentoTransparentWidget();
    auto* quickStack = new QVBoxLayout(quick);
    quickStack->setContentsMargins(0, 0, 0, 0);
    quickStack->setSpacing(11);
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(2);
    quickTitle_ = zentoCreditsLabel(QString(), ZentoFont::system(13.5, ZentoFontWeight::bold),
                                    toQColor(ZentoGlassTokens::textPrimary()), true);
    quickSubtitle_ = zentoCreditsLabel(QString(), ZentoFont::system(11.5), toQColor(ZentoGlassTokens::textSecondary()), true);
    headerTexts->addWidget(quickTitle_);
    headerTexts->addWidget(quickSubtitle_);
    header->addLayout(headerTexts, 1);
    header->addSpacing(6);
    activeBadge_ =
        new ZentoCapsuleLabel(ZentoFont::system(11, ZentoFontWeight::semibold), 9, 4, ZentoCapsuleLabel::capsule);
    header->addWidget(activeBadge_, 0, Qt::AlignTop);
    quickStack->addLayout(header);
    quickGrid_ = new QGridLayout;
    quickGrid_->setContentsMargins(0, 0, 0, 0);
    quickGrid_->setHorizontalSpacing(8);
    quickGrid_->setVerticalSpacing(8);
    quickGrid_->setColumnStretch(0, 1);
    quickGrid_->setColumnStretch(1, 1);
    quickGrid_->setColumnMinimumWidth(0, 10);
    quickGrid_->setColumnMinimumWidth(1, 10);
    quickStack->addLayout(quickGrid_);
    column->addWidget(new ZentoGlassCard(quick, kSectionPadding, kSectionRadius));

    // 3-5. The collapsible sections.
    allModels_ = new ZentoAIDisclosureCard;
    ownKey_ = new ZentoAIDisclosureCard;
    advanced_ = new ZentoAIDisclosureCard;
    connect(allModels_, &ZentoAIDisclosureCard::headerClicked, this,
            [this] { uiState_->setShowAllModels(!uiState_->showAllModels()); });
    connect(ownKey_, &ZentoAIDisclosureCard::headerClicked, this,
            [this] { uiState_->setShowOwnKeySection(!uiState_->showOwnKeySection()); });
    connect(advanced_, &ZentoAIDisclosureCard::headerClicked, this,
            [this] { uiState_->setShowAdvancedSettings(!uiState_->showAdvancedSettings()); });
    column->addWidget(allModels_);
    column->addWidget(ownKey_);
    column->addWidget(advanced_);
    column->addStretch();

    connect(creditsStore_.get(), &ZentoCreditsStoreAdapter::changed, this, &ZentoAIUnifiedSettingsCard::render);
    connect(catalogStore_.get(), &ZentoAICatalogStoreAdapter::changed, this, &ZentoAIUnifiedSettingsCard::render);
    connect(uiState_, &ZentoAIUnifiedSettingsUIState::changed, this, &ZentoAIUnifiedSettingsCard::render);
    connect(uiState_, &ZentoLanguageAwareUIState::languageRevisionChanged, this, &ZentoAIUnifiedSettingsCard::render);
    render();
}

ZentoAIUnifiedSettingsCard::~ZentoAIUnifiedSettingsCard() {
    if (refreshTicket_) {
        *refreshTicket_->cancelled = true;
    }
}

void ZentoAIUnifiedSettingsCard::setHasSavedAPIKey(bool hasSavedAPIKey) {
    hasSavedAPIKey_ = hasSavedAPIKey;
    render();
}

void ZentoAIUnifiedSettingsCard::configurationDidChange() { render(); }

ZentoLanguage ZentoAIUnifiedSettingsCard::language() const {
    return languageOverride_ ? *languageOverride_ : ZentoLanguage::current();
}

ZentoLanguage ZentoAIUnifiedSettingsCard::drawingLanguage() const {
    return renderingLanguage_ ? *renderingLanguage_ : language();
}

std::string ZentoAIUnifiedSettingsCard::t(std::string_view en, std::string_view tr) const {
    return zentoText(en, tr, drawingLanguage());
}

std::vector<ZentoUnifiedModelRowItem> ZentoAIUnifiedSettingsCard::allRows() const {
    return ZentoUnifiedCatalogBuilder::buildRows(catalogStore_->document(), catalogStore_->discoveredLocalModels(),
                                                 language());
}

std::vector<ZentoAIPlainButton*> ZentoAIUnifiedSettingsCard::quickPickTiles() const { return quickTiles_; }

bool ZentoAIUnifiedSettingsCard::isRowSelected(const ZentoUnifiedModelRowItem& row) const {
    return ZentoAIModelSelection::isRowSelected(row, config_.get());
}

void ZentoAIUnifiedSettingsCard::applyModelSelection(const ZentoUnifiedModelRowItem& row) {
    writeConfig(ZentoAIModelSelection::applyModelSelection(row, config_.get(), catalogStore_->document(),
                                                           ZentoCreditsAccountManager::resolvedGatewayURL(std::nullopt)));
}

void ZentoAIUnifiedSettingsCard::selectProvider(ZentoAIProvider provider) {
    writeConfig(ZentoAIModelSelection::providerDefaults(provider));
    uiState_->setAPIKeyFeedback(std::nullopt);
    uiState_->setAPIKeyFailure(std::nullopt);
    uiState_->setSelectedCategory(
        ZentoAIModelSelection::categoryAfterChoosing(provider, !catalogStore_->discoveredLocalModels().empty()));
}

void ZentoAIUnifiedSettingsCard::saveAPIKey() {
    const std::string key = platform::trimmed(uiState_->apiKeyInput());
    if (key.empty() || !onSaveAPIKey_ || uiState_->apiKeyPending()) {
        return;
    }
    uiState_->setAPIKeyFeedback(std::nullopt);
    uiState_->setAPIKeyFailure(std::nullopt);
    uiState_->setAPIKeyPending(ZentoAIUnifiedSettingsUIState::APIKeyOperation::saving);
    onSaveAPIKey_(key, replyFor(false));
}

void ZentoAIUnifiedSettingsCard::clearAPIKey() {
    if (!onClearAPIKey_ || uiState_->apiKeyPending()) {
        return;
    }
    uiState_->setAPIKeyFeedback(std::nullopt);
    uiState_->setAPIKeyFailure(std::nullopt);
    uiState_->setAPIKeyPending(ZentoAIUnifiedSettingsUIState::APIKeyOperation::clearing);
    onClearAPIKey_(replyFor(true));
}

ZentoAIUnifiedSettingsCard::APIKeyStoreReply ZentoAIUnifiedSettingsCard::replyFor(bool whileClearing) {
    // The answer may come after the card has gone: it then reaches nothing.
    auto card = std::make_shared<QPointer<ZentoAIUnifiedSettingsCard>>(this);
    return ZentoUiTask::callback<ZentoAPIKeyStoreAnswer>(
        card, [whileClearing](QPointer<ZentoAIUnifiedSettingsCard>& target, ZentoAPIKeyStoreAnswer answer) {
            if (target) target->keyStoreAnswered(whileClearing, answer);
        });
}

void ZentoAIUnifiedSettingsCard::keyStoreAnswered(bool whileClearing, const ZentoAPIKeyStoreAnswer& answer) {
    uiState_->setAPIKeyPending(std::nullopt);
    emit apiKeyStoreChanged();
    // Only a key the host really stored empties the field and says so; a
    // refused one stays typed, and the card says why it was not kept.
    if (!answer.succeeded()) {
        uiState_->setAPIKeyFeedback(std::nullopt);
        uiState_->setAPIKeyFailure(ZentoAIUnifiedSettingsUIState::APIKeyFailure{whileClearing, answer});
        return;
    }
    uiState_->setAPIKeyFailure(std::nullopt);
    uiState_->setAPIKeyInput("");
    uiState_->setAPIKeyFeedback(whileClearing ? t("API key removed.", "API anahtarı silindi.")
                                              : t("API key saved.", "API anahtarı kaydedildi."));
}

void ZentoAIUnifiedSettingsCard::writeConfig(const ZentoAIConfig& config) {
    config_.set(config);
    render();
}

void ZentoAIUnifiedSettingsCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) {
        return; // the window system restoring a window is no new showing
    }
    if (refreshTicket_) {
        *refreshTicket_->cancelled = true;
    }
    refreshTicket_ = std::make_shared<RefreshTicket>();
    asio::co_spawn(platform::MainExecutor::shared().executor(),
                   refreshOnShowing(creditsStore_, catalogStore_, refreshTicket_->cancelled), asio::detached);
}

void ZentoAIUnifiedSettingsCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) {
        return;
    }
    if (refreshTicket_) {
        *refreshTicket_->cancelled = true;
        refreshTicket_.reset();
    }
}

// --- Drawing ---------------------------------------------------------------------------------------

void ZentoAIUnifiedSettingsCard::render() {
    if (rendering_) {
        renderAgain_ = true;
        return;
    }
    rendering_ = true;
    do {
        renderAgain_ = false;
        // Resolved once per drawing: the interface language is read from the user's settings.
        const ZentoLanguage lang = language();
        renderingLanguage_ = lang;
        const std::vector<ZentoUnifiedModelRowItem> rows = ZentoUnifiedCatalogBuilder::buildRows(
            catalogStore_->document(), catalogStore_->discoveredLocalModels(), lang);
        const ZentoAIConfig config = config_.get();
        if (creditsSection_->language() != lang) {
            creditsSection_->setLanguage(lang);
        }
        if (creditsSection_->showBudgetEditor() != uiState_->showBudgetEditor()) {
            creditsSection_->setShowBudgetEditor(uiState_->showBudgetEditor());
        }
        renderQuickPicks(rows, config);
        renderAllModels(rows);
        renderOwnKey(config);
        renderAdvanced(rows, config);
    } while (renderAgain_);
    renderingLanguage_.reset();
    rendering_ = false;
}

void ZentoAIUnifiedSettingsCard::renderQuickPicks(const std::vector<ZentoUnifiedModelRowItem>& rows,
                                                  const ZentoAIConfig& config) {
    const ZentoQuickPicksModel model = ZentoQuickPicksModel::of(rows, config, drawingLanguage());
    quickTitle_->setText(toQString(model.title));
    quickSubtitle_->setText(toQString(model.subtitle));
    activeBadge_->setContent(toQString(model.activeBadge), accentColor_,
                             scaledOpacity(accentColor_, 0.14), scaledOpacity(accentColor_, 0.35));
    if (model.tiles == quickTileModels_ && !quickTiles_.empty()) {
        return; // the same tiles: a store change that moved none of them
    }
    quickTileModels_ = model.tiles;
    for (ZentoAIPlainButton* tile : quickTiles_) {
        quickGrid_->removeWidget(tile);
        retire(tile);
    }
    quickTiles_.clear();
    int index = 0;
    for (const ZentoQuickPickTileModel& tile : model.tiles) {
        ZentoAIPlainButton* button = makeQuickPickTile(tile);
        quickGrid_->addWidget(button, index / 2, index % 2);
        quickTiles_.push_back(button);
        ++index;
    }
}

ZentoAIPlainButton* ZentoAIUnifiedSettingsCard::makeQuickPickTile(const ZentoQuickPickTileModel& tile) {
    auto* button = new ZentoAIPlainButton;
    button->setText(toQString(tile.title));
    button->setCheckable(false);
    button->setProperty("selected", tile.isSelected);
    button->setLook(tile.isSelected ? scaledOpacity(accentColor_, 0.16)
                                    : toQColor(ZentoGlassTokens::surface1()),
                    tile.isSelected ? scaledOpacity(accentColor_, 0.8)
                                    : toQColor(ZentoGlassTokens::borderSubtle()),
                    11);
    button->setMinimumHeight(84);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(button);
    stack->setContentsMargins(11, 11, 11, 11);
    stack->setSpacing(5);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* title = new ZentoElidedLabel(Qt::ElideRight, ZentoFont::system(12.5, ZentoFontWeight::semibold),
                                         toQColor(ZentoGlassTokens::textPrimary()));
    title->setFullText(toQString(tile.title));
    titleRow->addWidget(title, 1);
    titleRow->addSpacing(4);
    const QColor tint = zentoAITintColour(tile.badgeTint, accentColor_);
    auto* badge = new ZentoCapsuleLabel(ZentoFont::system(10, ZentoFontWeight::semibold), 6.5, 2, kUnifiedCapsuleRadius);
    badge->setObjectName(QStringLiteral("badge"));
    badge->setContent(toQString(tile.badge), tint, scaledOpacity(tint, 0.15));
    titleRow->addWidget(badge);
    stack->addLayout(titleRow);
    QLabel* description = zentoAIWrappingLabel(ZentoFont::system(11), toQColor(ZentoGlassTokens::textSecondary()), 2);
    description->setText(toQString(tile.description));
    stack->addWidget(description);
    auto* name = new ZentoElidedLabel(Qt::ElideRight, ZentoFont::system(10.5, ZentoFontWeight::medium),
                                        toQColor(ZentoGlassTokens::textMuted()));
    name->setObjectName(QStringLiteral("modelName"));
    name->setFullText(toQString(tile.row.displayName));
    stack->addWidget(name);
    stack->addStretch();
    button->passClicksThroughChildren();
    connect(button, &QAbstractButton::clicked, this, [this, row = tile.row] { applyModelSelection(row); });
    return button;
}

void ZentoAIUnifiedSettingsCard::renderAllModels(const std::vector<ZentoUnifiedModelRowItem>& rows) {
    const ZentoLanguage lang = drawingLanguage();
    allModels_->setTitle(toQString(zentoAIAllModelsTitle(rows.size(), lang)));
    allModels_->setExpanded(uiState_->showAllModels(), [this] { return buildAllModels(); });
    if (allModels_->content() == nullptr) {
        allModelsParts_ = {};
        rowsLayout_ = nullptr;
        return;
    }
    AllModelsParts& parts = allModelsParts_;
    QLineEdit& search = parts.searchBar->field();
    search.setPlaceholderText(toQString(
        t("Search models (ChatGPT, Claude, Gemini, free…)", "Model ara (ChatGPT, Claude, Gemini, ücretsiz…)")));
    syncText(search, uiState_->searchQuery());
    parts.searchBar->clearButton().setVisible(!uiState_->searchQuery().empty());

    for (std::size_t i = 0; i < parts.chips.size(); ++i) {
        const ZentoAIModelFilterCategory category = allAIModelFilterCategories[i];
        const bool selected = category == uiState_->selectedCategory();
        ZentoAIPlainButton* chip = parts.chips[i];
        chip->setProperty("selected", selected);
        chip->setLook(selected ? accentColor_ : toQColor(ZentoGlassTokens::surface2()),
                      selected ? QColor(Qt::transparent) : toQColor(ZentoGlassTokens::borderSubtle()), kUnifiedCapsuleRadius);
        auto* label = chip->findChild<QLabel*>();
        label->setText(toQString(title(category, lang)));
        label->setFont(ZentoFont::system(11, selected ? ZentoFontWeight::semibold : ZentoFontWeight::medium));
        zentoSetLabelColour(*label, selected ? QColor::fromRgbF(0, 0, 0, 0.9f) : toQColor(ZentoGlassTokens::textPrimary()));
        chip->updateGeometry();
    }

    // Only the rows that scroll into view are built: a new filter starts at
    // the top with a screenful, a redraw with the same filter rebuilds as many
    // rows as were built before, so the place in the list is kept.
    const bool sameFilter = listQuery_ == uiState_->searchQuery() && listCategory_ == uiState_->selectedCategory();
    listQuery_ = uiState_->searchQuery();
    listCategory_ = uiState_->selectedCategory();
    std::vector<ZentoUnifiedModelRowItem> visible;
    for (const ZentoUnifiedModelRowItem& row : rows) {
        if (row.matches(uiState_->selectedCategory(), uiState_->searchQuery())) {
            visible.push_back(row);
        }
    }
    parts.visibleRowCount = visible.size();
    // The built rows stay when nothing they show changed (a store change
    // that touched neither the list, the selection nor the language).
    const ZentoAIConfig config = config_.get();
    const bool sameRows = sameFilter && !parts.rows.empty() && visible == listRows_ && config == listConfig_ &&
                          lang == listLanguage_;
    listConfig_ = config;
    listLanguage_ = lang;
    if (!sameRows) {
        const std::size_t rebuild = sameFilter ? parts.rows.size() : 0;
        for (ZentoAIPlainButton* row : parts.rows) {
            rowsLayout_->removeWidget(row);
            retire(row);
        }
        parts.rows.clear();
        builtRowsHeight_ = 0;
        listRows_ = std::move(visible);
        if (!sameFilter) {
            parts.list->verticalScrollBar()->setValue(0);
        }
        buildListRows(rebuild);
    }
    const bool any = !listRows_.empty();
    parts.list->setVisible(any);
    parts.emptyText->setVisible(!any);
    parts.emptyText->setText(toQString(t("No models match this filter.", "Bu filtreyle eşleşen model bulunamadı.")));
    parts.list->updateGeometry();
}

void ZentoAIUnifiedSettingsCard::buildListRows(std::size_t atLeast) {
    AllModelsParts& parts = allModelsParts_;
    if (parts.list == nullptr) {
        return;
    }
    // Rows are built down to one region's height past the visible end, so a
    // scroll never shows a gap; their height depends on the width (summaries
    // wrap), read from the viewport once it is laid out.
    constexpr int kNarrowestRowWidth = 200;
    const int width = std::max(parts.list->viewport()->width(), kNarrowestRowWidth);
    const int wanted = parts.list->verticalScrollBar()->value() + 2 * ZentoAIModelListArea::kMaximumHeight;
    while (parts.rows.size() < listRows_.size() && (parts.rows.size() < atLeast || builtRowsHeight_ < wanted)) {
        ZentoAIPlainButton* widget = makeModelRow(listRows_[parts.rows.size()]);
        rowsLayout_->insertWidget(static_cast<int>(parts.rows.size()), widget);
        // Shown now, not on the layout's later pass: the list's next layout
        // then counts it, so a rebuilt list keeps its height and its place.
        widget->show();
        parts.rows.push_back(widget);
        builtRowsHeight_ += (widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height()) +
                            rowsLayout_->spacing();
    }
}

QWidget* ZentoAIUnifiedSettingsCard::buildAllModels() {
    auto* root = zentoTransparentWidget();
    auto* stack = new QVBoxLayout(root);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    AllModelsParts parts;

    parts.searchBar = new ZentoAISearchBar;
    connect(&parts.searchBar->field(), &QLineEdit::textEdited, this,
            [this](const QString& text) { uiState_->setSearchQuery(text.toStdString()); });
    connect(&parts.searchBar->clearButton(), &QAbstractButton::clicked, this, [this] { uiState_->setSearchQuery(""); });
    stack->addWidget(parts.searchBar);

    auto* chips = new ZentoFlowRow(6, 6);
    for (ZentoAIModelFilterCategory category : allAIModelFilterCategories) {
        auto* chip = new ZentoAIPlainButton;
        auto* layout = new QHBoxLayout(chip);
        layout->setContentsMargins(10, 4, 10, 5);
        auto* label = new QLabel;
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        chip->passClicksThroughChildren();
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(chip, &QAbstractButton::clicked, this, [this, category] { uiState_->setSelectedCategory(category); });
        chips->add(chip);
        parts.chips.push_back(chip);
    }
    stack->addWidget(chips);

    parts.list = new ZentoAIModelListArea;
    connect(parts.list, &ZentoAIModelListArea::viewMoved, this, [this] { buildListRows(0); });
    auto* holder = new ZentoAIModelListRows;
    rowsLayout_ = new QVBoxLayout(holder);
    rowsLayout_->setContentsMargins(0, 2, 0, 2);
    rowsLayout_->setSpacing(6);
    rowsLayout_->addStretch();
    parts.list->setWidget(holder);
    // setWidget turned the background on: with it the rows' holder counts as
    // opaque while it paints nothing, so a scroll would move the old pixels
    // and repaint only the uncovered strip without the card behind it.
    holder->setAutoFillBackground(false);
    stack->addWidget(parts.list);

    parts.emptyText = zentoCreditsLabel(QString(), ZentoFont::system(11.5), toQColor(ZentoGlassTokens::textMuted()));
    parts.emptyText->setContentsMargins(0, 12, 0, 12);
    stack->addWidget(parts.emptyText);
    allModelsParts_ = parts;
    return root;
}

ZentoAIPlainButton* ZentoAIUnifiedSettingsCard::makeModelRow(const ZentoUnifiedModelRowItem& row) {
    const ZentoModelRowModel model = ZentoModelRowModel::of(row, isRowSelected(row), drawingLanguage());
    auto* button = new ZentoAIPlainButton;
    button->setText(toQString(row.displayName));
    button->setProperty("selected", model.isSelected);
    button->setProperty("rowId", toQString(row.id));
    button->setLook(
        toQColor(model.isSelected ? ZentoGlassTokens::surface3() : ZentoGlassTokens::surface1()),
        model.isSelected ? scaledOpacity(accentColor_, 0.8)
                         : toQColor(ZentoGlassTokens::borderSubtle()),
        9);
    auto* stack = new QVBoxLayout(button);
    stack->setContentsMargins(10, 8, 10, 8);
    stack->setSpacing(5);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* name = new ZentoElidedLabel(Qt::ElideRight, ZentoFont::system(12, ZentoFontWeight::semibold),
                                        toQColor(ZentoGlassTokens::textPrimary()));
    name->setFullText(toQString(model.title));
    titleRow->addWidget(name);
    if (model.recommendedChip) {
        titleRow->addWidget(zentoAIChip(toQString(*model.recommendedChip), accentColor_));
    }
    if (model.readyChip) {
        titleRow->addWidget(
            zentoAIChip(toQString(*model.readyChip), toQColor(ZentoGlassTokens::success())));
    }
    titleRow->addSpacing(4);
    titleRow->addStretch(1);
    titleRow->addWidget(zentoCreditsLabel(toQString(model.vendor), ZentoFont::system(10.5, ZentoFontWeight::medium),
                                          toQColor(ZentoGlassTokens::textMuted())));
    if (model.isSelected) {
        titleRow->addWidget(new ZentoSymbol(QStringLiteral("checkmark.circle.fill"), accentColor_, 13));
    }
    stack->addLayout(titleRow);

    if (!model.summary.empty()) {
        QLabel* summary = zentoAIWrappingLabel(ZentoFont::system(11), toQColor(ZentoGlassTokens::textSecondary()), 2);
        summary->setText(toQString(model.summary));
        stack->addWidget(summary);
    }
    auto* chips = new ZentoFlowRow(5, 4);
    for (const ZentoAIChipModel& chip : model.chips) {
        chips->add(zentoAIChip(toQString(chip.text), zentoAITintColour(chip.tint, accentColor_)));
    }
    stack->addWidget(chips);
    button->passClicksThroughChildren();
    connect(button, &QAbstractButton::clicked, this, [this, row] { applyModelSelection(row); });
    return button;
}

void ZentoAIUnifiedSettingsCard::renderOwnKey(const ZentoAIConfig& config) {
    ownKey_->setTitle(toQString(
        t("Use my own API key / provider (Optional)", "Kendi API anahtarımı kullanmak istiyorum (İsteğe bağlı)")));
    ownKey_->setExpanded(uiState_->showOwnKeySection(), [this] { return buildOwnKey(); });
    if (ownKey_->content() == nullptr) {
        ownKeyParts_ = {};
        return;
    }
    OwnKeyParts& parts = ownKeyParts_;
    parts.intro->setText(toQString(t("Choose whether to use Kelvane Credits, your own API key, or local Ollama.",
                                     "Kelvane kredisi yerine kendi API anahtarınızı veya yerel Ollama motorunu "
                                     "seçebilirsiniz.")));
    if (parts.connectButton != nullptr) {
        parts.connectButton->setText(toQString(t("Connect ZentoQoral", "ZentoQoral Bağla")));
        parts.connectButton->updateGeometry();
    }

    struct TileText {
        ZentoAIProvider provider;
        std::string title;
        std::string subtitle;
    };
    const TileText texts[] = {
        {ZentoAIProvider::kelvaneCredits, t("Kelvane Credits", "Kelvane Kredisi"), ZentoCreditsAccountManager::portalHost()},
        {ZentoAIProvider::openAI, t("Own API Key", "Kendi Anahtarım"), t("OpenAI / Compatible", "OpenAI / Uyumlu")},
        {ZentoAIProvider::ollamaLocal, t("Local Ollama", "Yerel Ollama"), t("Free · Offline", "Ücretsiz · Çevrimdışı")},
    };
    for (std::size_t i = 0; i < parts.providerTiles.size(); ++i) {
        ZentoAIPlainButton* tile = parts.providerTiles[i];
        const bool selected = config.provider == texts[i].provider;
        tile->setProperty("selected", selected);
        tile->setLook(toQColor(selected ? ZentoGlassTokens::surface3() : ZentoGlassTokens::surface1()),
                      selected ? scaledOpacity(accentColor_, 0.85) : toQColor(ZentoGlassTokens::borderSubtle()), 10);
        tile->findChild<ZentoSymbol*>(QStringLiteral("icon"))
            ->setColour(selected ? accentColor_ : toQColor(ZentoGlassTokens::textSecondary()));
        tile->findChild<ZentoSymbol*>(QStringLiteral("check"))->setVisible(selected);
        tile->findChild<ZentoElidedLabel*>(QStringLiteral("title"))->setFullText(toQString(texts[i].title));
        tile->findChild<ZentoElidedLabel*>(QStringLiteral("subtitle"))->setFullText(toQString(texts[i].subtitle));
        tile->setText(toQString(texts[i].title));
    }

    const bool ownKey = config.provider == ZentoAIProvider::openAI;
    parts.keyBlock->setVisible(ownKey);
    parts.keyBlock->parentWidget()->findChild<ZentoDivider*>(QStringLiteral("keyDivider"))->setVisible(ownKey);
    parts.keyBlock->findChild<QLabel*>(QStringLiteral("keyHeader"))
        ->setText(toQString(zentoText(zentoSystemWording({"API Key (macOS Keychain)", "API Anahtarı (macOS Keychain)"},
                                                         {"API Key (desktop keyring)", "API Anahtarı (masaüstü anahtarlığı)"}),
                                      drawingLanguage())));
    parts.savedBadge->setVisible(hasSavedAPIKey_);
    parts.savedBadge->findChild<QLabel*>()->setText(toQString(t("Saved securely", "Güvenle kayıtlı")));
    parts.keyField->setPlaceholderText(
        toQString(hasSavedAPIKey_
                      ? zentoText(zentoSystemWording({"Saved in Keychain — enter a new key to replace…",
                                                      "Keychain'de kayıtlı — değiştirmek için yeni anahtar girin…"},
                                                     {"Saved in the desktop keyring — enter a new key to replace…",
                                                      "Masaüstü anahtarlığında kayıtlı — değiştirmek için yeni anahtar "
                                                      "girin…"}),
                                  drawingLanguage())
                      : std::string(kOpenAIKeyPlaceholder)));
    syncText(*parts.keyField, uiState_->apiKeyInput());
    // While the keyring works the typed key stays as it was handed over.
    const bool waiting = uiState_->apiKeyPending().has_value();
    parts.keyField->setReadOnly(waiting);
    parts.saveButton->setText(toQString(t("Save Key", "Kaydet")));
    parts.saveButton->setEnabled(!waiting && !platform::trimmed(uiState_->apiKeyInput()).empty());
    parts.clearButton->setText(toQString(t("Clear", "Temizle")));
    parts.clearButton->setVisible(hasSavedAPIKey_ && static_cast<bool>(onClearAPIKey_));
    parts.clearButton->setEnabled(!waiting);
    static_cast<KeyInputRow*>(parts.inputRow)->arrange();
    if (waiting) {
        parts.feedback->setVisible(true);
        parts.feedback->setText(toQString(zentoAIKeyWaitingText(drawingLanguage())));
        zentoSetLabelColour(*parts.feedback, toQColor(ZentoGlassTokens::textSecondary()));
    } else if (const auto& failure = uiState_->apiKeyFailure()) {
        parts.feedback->setVisible(true);
        parts.feedback->setText(
            toQString(zentoAIKeyFailureText(failure->whileClearing, failure->answer, drawingLanguage())));
        zentoSetLabelColour(*parts.feedback, toQColor(ZentoGlassTokens::danger()));
    } else {
        parts.feedback->setVisible(uiState_->apiKeyFeedback().has_value());
        parts.feedback->setText(toQString(uiState_->apiKeyFeedback().value_or("")));
        zentoSetLabelColour(*parts.feedback, toQColor(ZentoGlassTokens::success()));
    }

    const bool credits = config.provider == ZentoAIProvider::kelvaneCredits;
    parts.signInHint->setVisible(credits);
    const bool signedIn = creditsStore_->snapshot().isSignedIn;
    parts.signInSymbol->setSymbolName(signedIn ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("info.circle"));
    parts.signInSymbol->setColour(signedIn ? toQColor(ZentoGlassTokens::success()) : accentColor_);
    parts.signInText->setText(toQString(
        signedIn ? t("Connected automatically with your Kelvane account.", "Kelvane hesabınızla otomatik olarak çalışır.")
                 : t("Sign in to Kelvane above — no separate API key needed.",
                     "Yukarıdan Kelvane hesabınıza giriş yapın — ayrıca API anahtarı gerekmez.")));
}

QWidget* ZentoAIUnifiedSettingsCard::buildOwnKey() {
    auto* root = zentoTransparentWidget();
    auto* stack = new QVBoxLayout(root);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(11);
    OwnKeyParts parts;
    const QColor secondary = toQColor(ZentoGlassTokens::textSecondary());

    auto* intro = new QHBoxLayout;
    parts.intro = zentoCreditsLabel(QString(), ZentoFont::system(11.5), secondary, true);
    intro->addWidget(parts.intro, 1);
    if (onConnectZentoQoral_) {
        parts.connectButton =
            new ZentoIconTextButton(QString(), std::make_unique<ZentoGlassButtonStyle>(false),
                                    toQColor(ZentoGlassTokens::textPrimary()), ZentoFont::system(11.5, ZentoFontWeight::semibold));
        parts.connectButton->setSymbol(QStringLiteral("bolt.fill"));
        connect(parts.connectButton, &QAbstractButton::clicked, this, [this] {
            if (onConnectZentoQoral_) {
                onConnectZentoQoral_();
            }
        });
        intro->addWidget(parts.connectButton, 0, Qt::AlignVCenter);
    }
    stack->addLayout(intro);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    const std::pair<ZentoAIProvider, const char*> tileIcons[] = {{ZentoAIProvider::kelvaneCredits, "sparkles"},
                                                                 {ZentoAIProvider::openAI, "key.fill"},
                                                                 {ZentoAIProvider::ollamaLocal, "desktopcomputer"}};
    for (const auto& [provider, icon] : tileIcons) {
        auto* tile = new ZentoAIPlainButton;
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* tileStack = new QVBoxLayout(tile);
        tileStack->setContentsMargins(10, 10, 10, 10);
        tileStack->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        auto* symbol = new ZentoSymbol(QString::fromLatin1(icon), secondary, 12);
        symbol->setObjectName(QStringLiteral("icon"));
        top->addWidget(symbol);
        top->addStretch(1);
        auto* check = new ZentoSymbol(QStringLiteral("checkmark.circle.fill"), accentColor_, 12);
        check->setObjectName(QStringLiteral("check"));
        top->addWidget(check);
        tileStack->addLayout(top);
        auto* title = new ZentoElidedLabel(Qt::ElideRight, ZentoFont::system(12, ZentoFontWeight::semibold),
                                             toQColor(ZentoGlassTokens::textPrimary()));
        title->setObjectName(QStringLiteral("title"));
        tileStack->addWidget(title);
        auto* subtitle = new ZentoElidedLabel(Qt::ElideRight, ZentoFont::system(10.5), secondary);
        subtitle->setObjectName(QStringLiteral("subtitle"));
        tileStack->addWidget(subtitle);
        tile->passClicksThroughChildren();
        connect(tile, &QAbstractButton::clicked, this, [this, provider] { selectProvider(provider); });
        tiles->addWidget(tile, 1);
        parts.providerTiles.push_back(tile);
    }
    stack->addLayout(tiles);

    auto* divider = new ZentoDivider;
    divider->setObjectName(QStringLiteral("keyDivider"));
    stack->addWidget(divider);

    parts.keyBlock = zentoTransparentWidget();
    auto* block = new QVBoxLayout(parts.keyBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(6);
    auto* keyHeader = new QHBoxLayout;
    QLabel* headerLabel = zentoCreditsLabel(QString(), ZentoFont::system(11.5, ZentoFontWeight::semibold), secondary);
    headerLabel->setObjectName(QStringLiteral("keyHeader"));
    keyHeader->addWidget(headerLabel);
    keyHeader->addStretch(1);
    parts.savedBadge = zentoTransparentWidget();
    auto* saved = new QHBoxLayout(parts.savedBadge);
    saved->setContentsMargins(0, 0, 0, 0);
    saved->setSpacing(4);
    const QColor success = toQColor(ZentoGlassTokens::success());
    saved->addWidget(new ZentoSymbol(QStringLiteral("checkmark.shield.fill"), success, 11));
    saved->addWidget(zentoCreditsLabel(QString(), ZentoFont::system(11, ZentoFontWeight::medium), success));
    keyHeader->addWidget(parts.savedBadge);
    block->addLayout(keyHeader);

    parts.keyField = new QLineEdit;
    parts.keyField->setEchoMode(QLineEdit::Password);
    QWidget* field = zentoGlassInputField(*parts.keyField, 9, 10, 7);
    connect(parts.keyField, &QLineEdit::textEdited, this,
            [this](const QString& text) { uiState_->setAPIKeyInput(text.toStdString()); });
    parts.saveButton = new ZentoStyledButton(QString(), ZentoPrimaryButtonStyle());
    connect(parts.saveButton, &QAbstractButton::clicked, this, &ZentoAIUnifiedSettingsCard::saveAPIKey);
    parts.clearButton = new ZentoStyledButton(QString(), ZentoGlassButtonStyle(false));
    connect(parts.clearButton, &QAbstractButton::clicked, this, &ZentoAIUnifiedSettingsCard::clearAPIKey);
    // The field's own margins and frame beside the 10 pt padding on each side.
    constexpr int fieldPadding = 2 * 10 + 12;
    auto* input = new KeyInputRow(field, *parts.keyField, parts.saveButton, parts.clearButton, fieldPadding);
    parts.inputRow = input;
    block->addWidget(input);
    parts.feedback = zentoCreditsLabel(QString(), ZentoFont::system(11), success, true);
    block->addWidget(parts.feedback);
    stack->addWidget(parts.keyBlock);

    parts.signInHint = zentoTransparentWidget();
    auto* hint = new QHBoxLayout(parts.signInHint);
    hint->setContentsMargins(0, 0, 0, 0);
    hint->setSpacing(6);
    parts.signInSymbol = new ZentoSymbol(QStringLiteral("info.circle"), accentColor_, 12);
    hint->addWidget(parts.signInSymbol, 0, Qt::AlignVCenter);
    parts.signInText = zentoCreditsLabel(QString(), ZentoFont::system(11.5), secondary, true);
    hint->addWidget(parts.signInText, 1);
    stack->addWidget(parts.signInHint);

    ownKeyParts_ = parts;
    return root;
}

void ZentoAIUnifiedSettingsCard::renderAdvanced(const std::vector<ZentoUnifiedModelRowItem>& rows,
                                                const ZentoAIConfig& config) {
    advanced_->setTitle(toQString(t("Advanced settings (Catalog sync & manual endpoint)",
                                    "Gelişmiş ayarlar (Katalog güncelleme ve özel uç nokta)")));
    advanced_->setExpanded(uiState_->showAdvancedSettings(), [this] { return buildAdvanced(); });
    if (advanced_->content() == nullptr) {
        advancedParts_ = {};
        return;
    }
    AdvancedParts& parts = advancedParts_;
    QWidget* root = advanced_->content();
    parts.statusLine->setText(toQString(zentoAICatalogStatusLine(catalogStore_->document().catalogVersion, rows.size(),
                                                                 catalogStore_->discoveredLocalModels().size(),
                                                                 drawingLanguage())));
    const bool syncing = catalogStore_->isSyncing();
    parts.updateButton->setEnabled(!syncing);
    parts.updateButton->setSpinning(syncing);
    parts.updateButton->setText(toQString(t("Update Model List", "Model Listesini Güncelle")));
    parts.updateButton->updateGeometry();
    root->findChild<QLabel*>(QStringLiteral("manualTitle"))
        ->setText(toQString(t("Manual Endpoint & Model Override", "Manuel Uç Nokta & Model Ayarı")));
    auto* endpointLabel = root->findChild<QLabel*>(QStringLiteral("endpointLabel"));
    auto* modelLabel = root->findChild<QLabel*>(QStringLiteral("modelLabel"));
    endpointLabel->setText(toQString(t("Endpoint", "Uç Nokta")));
    modelLabel->setText(toQString(t("Model ID", "Model Kimliği")));
    // The labels' column is 72 wide, or as wide as the longer label where a
    // language needs more, so no label is cut and both fields line up.
    const QFontMetrics metrics(endpointLabel->font());
    const int labelWidth = std::max({kFieldLabelWidth, metrics.horizontalAdvance(endpointLabel->text()) + 1,
                                     metrics.horizontalAdvance(modelLabel->text()) + 1});
    endpointLabel->setFixedWidth(labelWidth);
    modelLabel->setFixedWidth(labelWidth);
    parts.endpointField->setPlaceholderText(toQString(defaultEndpoint(config.provider)));
    parts.modelField->setPlaceholderText(toQString(defaultModel(config.provider)));
    syncText(*parts.endpointField, config.endpointURL);
    syncText(*parts.modelField, config.model);
}

QWidget* ZentoAIUnifiedSettingsCard::buildAdvanced() {
    auto* root = zentoTransparentWidget();
    auto* stack = new QVBoxLayout(root);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    AdvancedParts parts;
    const QColor secondary = toQColor(ZentoGlassTokens::textSecondary());

    auto* catalogLine = new QHBoxLayout;
    catalogLine->setSpacing(8);
    parts.statusLine = zentoCreditsLabel(QString(), ZentoFont::system(11), secondary);
    catalogLine->addWidget(parts.statusLine);
    catalogLine->addStretch(1);
    parts.updateButton = new ZentoIconTextButton(QString(), std::make_unique<ZentoGlassButtonStyle>(false),
                                                 toQColor(ZentoGlassTokens::textPrimary()));
    parts.updateButton->setSymbol(QStringLiteral("arrow.triangle.2.circlepath"));
    connect(parts.updateButton, &QAbstractButton::clicked, this, [this] {
        asio::co_spawn(platform::MainExecutor::shared().executor(), forcedCatalogRefresh(catalogStore_), asio::detached);
    });
    catalogLine->addWidget(parts.updateButton);
    stack->addLayout(catalogLine);
    stack->addWidget(new ZentoDivider);

    auto* manual = new QVBoxLayout;
    manual->setSpacing(8);
    QLabel* manualTitle = zentoCreditsLabel(QString(), ZentoFont::system(11, ZentoFontWeight::semibold), secondary);
    manualTitle->setObjectName(QStringLiteral("manualTitle"));
    manual->addWidget(manualTitle);
    auto addField = [&](const QString& labelName, QLineEdit*& field, auto write) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        QLabel* label = zentoCreditsLabel(QString(), ZentoFont::system(11.5, ZentoFontWeight::medium), secondary);
        label->setObjectName(labelName);
        label->setFixedWidth(kFieldLabelWidth);
        row->addWidget(label);
        field = new QLineEdit;
        QWidget* frame = zentoGlassInputField(*field, 8, 9, 6);
        styleManualField(*field);
        row->addWidget(frame, 1);
        // Written as typed: one field of the host's configuration, nothing trimmed or checked.
        connect(field, &QLineEdit::textEdited, this, [this, write](const QString& text) {
            ZentoAIConfig config = config_.get();
            write(config, text.toStdString());
            writeConfig(config);
        });
        manual->addLayout(row);
    };
    addField(QStringLiteral("endpointLabel"), parts.endpointField,
             [](ZentoAIConfig& config, std::string text) { config.endpointURL = std::move(text); });
    addField(QStringLiteral("modelLabel"), parts.modelField,
             [](ZentoAIConfig& config, std::string text) { config.model = std::move(text); });
    stack->addLayout(manual);
    advancedParts_ = parts;
    return root;
}

} // namespace zentokit
