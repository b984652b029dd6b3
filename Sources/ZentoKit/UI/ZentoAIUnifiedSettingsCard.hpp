#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "ZentoKit/Cloud/ZentoAIConfig.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/UI/ZentoAIUnifiedSettingsModel.hpp"
#include "ZentoKit/UI/ZentoAPIKeyStoreAnswer.hpp"
#include "ZentoKit/UI/ZentoUnifiedModelRowItem.hpp"

class QAbstractButton;
class QGridLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zentokit {

class ZentoCapsuleLabel;
class ZentoAICatalogStoreAdapter;
class ZentoAIDisclosureCard;
class ZentoAIModelListArea;
class ZentoAIPlainButton;
class ZentoAISearchBar;
class ZentoAIUnifiedSettingsUIState;
class ZentoCreditsAndBudgetSection;
class ZentoCreditsStoreAdapter;
class ZentoIconTextButton;
class ZentoStyledButton;
class ZentoSymbol;

// The host's AI configuration as the card sees it: read afresh whenever the
// card draws, and replaced as a whole value on every choice. The card keeps
// no configuration of its own.
struct ZentoAIConfigBinding {
    std::function<ZentoAIConfig()> get;
    std::function<void(const ZentoAIConfig&)> set;
};

// The kit's settings card for a host's AI features, in one column: the
// credits account and this application's budget, four quick picks, the
// searchable list of every managed, catalog and locally installed model, the
// provider tiles with the own API key, and the catalog status with a manual
// endpoint and model. Coming on screen it refreshes the credits account when
// stale, then the catalog with local discovery; leaving the screen drops
// what is left of that refresh.
class ZentoAIUnifiedSettingsCard : public QWidget {
    Q_OBJECT

public:
    // The host's answer: what its keyring did. Called once, from any thread;
    // the card shows it on the GUI thread.
    using APIKeyStoreReply = std::function<void(ZentoAPIKeyStoreAnswer)>;
    // The host stores the key away from the GUI thread (its keyring may first
    // ask the person for a password, for as long as they take) and replies ...
    using SaveAPIKey = std::function<void(const std::string& key, APIKeyStoreReply reply)>;
    // ... and removes it, replying the same way; empty: no Clear button.
    using ClearAPIKey = std::function<void(APIKeyStoreReply reply)>;

    ZentoAIUnifiedSettingsCard(ZentoAIConfigBinding config, bool hasSavedAPIKey, SaveAPIKey onSaveAPIKey,
                               ClearAPIKey onClearAPIKey, std::function<void()> onConnectZentoQoral,
                               QColor accentColor, std::optional<ZentoLanguage> language,
                               std::shared_ptr<ZentoCreditsStoreAdapter> creditsStore,
                               std::shared_ptr<ZentoAICatalogStoreAdapter> catalogStore, QWidget* parent = nullptr);
    ~ZentoAIUnifiedSettingsCard() override;

    // The host's key store changed.
    void setHasSavedAPIKey(bool hasSavedAPIKey);
    // The host changed its configuration outside the card.
    void configurationDidChange();

    ZentoLanguage language() const;
    // The merged model list, built afresh on every call.
    std::vector<ZentoUnifiedModelRowItem> allRows() const;
    ZentoAIUnifiedSettingsUIState& uiState() const { return *uiState_; }

    bool isRowSelected(const ZentoUnifiedModelRowItem& row) const;
    void applyModelSelection(const ZentoUnifiedModelRowItem& row);
    void selectProvider(ZentoAIProvider provider);
    // Both hand the work to the host and show that the keyring is being
    // waited for; neither starts while the other is still waiting.
    void saveAPIKey();
    void clearAPIKey();

    // The sections, for hosts' tests and the gallery.
    ZentoCreditsAndBudgetSection& creditsSection() const { return *creditsSection_; }
    QLabel& quickPicksTitle() const { return *quickTitle_; }
    ZentoCapsuleLabel& activeBadge() const { return *activeBadge_; }
    std::vector<ZentoAIPlainButton*> quickPickTiles() const;
    ZentoAIDisclosureCard& allModelsSection() const { return *allModels_; }
    ZentoAIDisclosureCard& ownKeySection() const { return *ownKey_; }
    ZentoAIDisclosureCard& advancedSection() const { return *advanced_; }

    // Parts of the open sections; null while their section is collapsed.
    struct AllModelsParts {
        ZentoAISearchBar* searchBar = nullptr;
        std::vector<ZentoAIPlainButton*> chips; // in category order
        ZentoAIModelListArea* list = nullptr;
        QLabel* emptyText = nullptr;
        // Every row the filter lets through; `rows` holds those built so far,
        // in list order: rows are built as they scroll into view.
        std::size_t visibleRowCount = 0;
        std::vector<ZentoAIPlainButton*> rows;
    };
    struct OwnKeyParts {
        QLabel* intro = nullptr;
        ZentoIconTextButton* connectButton = nullptr; // null without its callback
        std::vector<ZentoAIPlainButton*> providerTiles; // credits, own key, Ollama
        QWidget* keyBlock = nullptr;
        QWidget* savedBadge = nullptr;
        QLineEdit* keyField = nullptr;
        ZentoStyledButton* saveButton = nullptr;
        ZentoStyledButton* clearButton = nullptr;
        // The field and the buttons: one row, or two where the placeholder needs it.
        QWidget* inputRow = nullptr;
        QLabel* feedback = nullptr;
        QWidget* signInHint = nullptr;
        ZentoSymbol* signInSymbol = nullptr;
        QLabel* signInText = nullptr;
    };
    struct AdvancedParts {
        QLabel* statusLine = nullptr;
        ZentoIconTextButton* updateButton = nullptr;
        QLineEdit* endpointField = nullptr;
        QLineEdit* modelField = nullptr;
    };
    const AllModelsParts& allModelsParts() const { return allModelsParts_; }
    const OwnKeyParts& ownKeyParts() const { return ownKeyParts_; }
    const AdvancedParts& advancedParts() const { return advancedParts_; }

signals:
    // The host answered a save or clear of the key: it tells the card with
    // `setHasSavedAPIKey` what its key store holds now.
    void apiKeyStoreChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct RefreshTicket;

    APIKeyStoreReply replyFor(bool whileClearing);
    void keyStoreAnswered(bool whileClearing, const ZentoAPIKeyStoreAnswer& answer);
    ZentoLanguage drawingLanguage() const;
    std::string t(std::string_view en, std::string_view tr) const;
    void writeConfig(const ZentoAIConfig& config);
    void render();
    void renderQuickPicks(const std::vector<ZentoUnifiedModelRowItem>& rows, const ZentoAIConfig& config);
    void renderAllModels(const std::vector<ZentoUnifiedModelRowItem>& rows);
    void renderOwnKey(const ZentoAIConfig& config);
    void renderAdvanced(const std::vector<ZentoUnifiedModelRowItem>& rows, const ZentoAIConfig& config);
    QWidget* buildAllModels();
    // Builds list rows until `atLeast` exist and the rows reach past the view.
    void buildListRows(std::size_t atLeast);
    QWidget* buildOwnKey();
    QWidget* buildAdvanced();
    ZentoAIPlainButton* makeQuickPickTile(const ZentoQuickPickTileModel& tile);
    ZentoAIPlainButton* makeModelRow(const ZentoUnifiedModelRowItem& row);

    ZentoAIConfigBinding config_;
    bool hasSavedAPIKey_;
    SaveAPIKey onSaveAPIKey_;
    ClearAPIKey onClearAPIKey_;
    std::function<void()> onConnectZentoQoral_;
    QColor accentColor_;
    std::optional<ZentoLanguage> languageOverride_;
    std::shared_ptr<ZentoCreditsStoreAdapter> creditsStore_;
    std::shared_ptr<ZentoAICatalogStoreAdapter> catalogStore_;
    ZentoAIUnifiedSettingsUIState* uiState_;
    std::shared_ptr<RefreshTicket> refreshTicket_;
    bool rendering_ = false;
    bool renderAgain_ = false;
    std::optional<ZentoLanguage> renderingLanguage_;

    ZentoCreditsAndBudgetSection* creditsSection_;
    QLabel* quickTitle_;
    QLabel* quickSubtitle_;
    ZentoCapsuleLabel* activeBadge_;
    QGridLayout* quickGrid_;
    std::vector<ZentoAIPlainButton*> quickTiles_;
    std::vector<ZentoQuickPickTileModel> quickTileModels_;
    ZentoAIDisclosureCard* allModels_;
    ZentoAIDisclosureCard* ownKey_;
    ZentoAIDisclosureCard* advanced_;
    AllModelsParts allModelsParts_;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<ZentoUnifiedModelRowItem> listRows_;
    std::string listQuery_;
    ZentoAIModelFilterCategory listCategory_ = ZentoAIModelFilterCategory::all;
    ZentoAIConfig listConfig_;
    ZentoLanguage listLanguage_ = ZentoLanguage::en;
    int builtRowsHeight_ = 0;
    OwnKeyParts ownKeyParts_;
    AdvancedParts advancedParts_;
};

} // namespace zentokit
