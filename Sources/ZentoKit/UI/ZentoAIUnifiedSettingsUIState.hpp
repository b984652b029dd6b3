#pragma once

#include <optional>
#include <string>

#include "ZentoKit/UI/ZentoAPIKeyStoreAnswer.hpp"
#include "ZentoKit/UI/ZentoLanguageAwareUIState.hpp"
#include "ZentoKit/UI/ZentoUnifiedModelRowItem.hpp"

namespace zentokit {

// The AI settings card's transient state: the model search, the category
// chip, the typed API key and the last key message, and which sections are
// open. Nothing of it is kept: a new card starts collapsed with an empty
// search on "All". Every setter announces a change through `changed()` (none
// when the value stays the same).
class ZentoAIUnifiedSettingsUIState final : public ZentoLanguageAwareUIState {
    Q_OBJECT

public:
    // A save or clear of the key that the host's keyring did not do: shown
    // in place of the last key message until the next save, clear or
    // provider choice, worded in whatever language the card draws in.
    struct APIKeyFailure {
        bool whileClearing = false;
        ZentoAPIKeyStoreAnswer answer;
        bool operator==(const APIKeyFailure&) const = default;
    };

    // A save or clear the host's keyring is still working on; it may be
    // asking the person for a password. Shown in place of the last key
    // message until the host answers.
    enum class APIKeyOperation { saving, clearing };

    using ZentoLanguageAwareUIState::ZentoLanguageAwareUIState;

    const std::string& searchQuery() const { return searchQuery_; }
    void setSearchQuery(std::string query);
    ZentoAIModelFilterCategory selectedCategory() const { return selectedCategory_; }
    void setSelectedCategory(ZentoAIModelFilterCategory category);
    const std::string& apiKeyInput() const { return apiKeyInput_; }
    void setAPIKeyInput(std::string input);
    const std::optional<std::string>& apiKeyFeedback() const { return apiKeyFeedback_; }
    void setAPIKeyFeedback(std::optional<std::string> feedback);
    const std::optional<APIKeyFailure>& apiKeyFailure() const { return apiKeyFailure_; }
    void setAPIKeyFailure(std::optional<APIKeyFailure> failure);
    const std::optional<APIKeyOperation>& apiKeyPending() const { return apiKeyPending_; }
    void setAPIKeyPending(std::optional<APIKeyOperation> operation);
    bool showBudgetEditor() const { return showBudgetEditor_; }
    void setShowBudgetEditor(bool show);
    bool showAllModels() const { return showAllModels_; }
    void setShowAllModels(bool show);
    bool showOwnKeySection() const { return showOwnKeySection_; }
    void setShowOwnKeySection(bool show);
    bool showAdvancedSettings() const { return showAdvancedSettings_; }
    void setShowAdvancedSettings(bool show);

signals:
    void changed();

private:
    template <typename T>
    void assign(T& field, T value);

    std::string searchQuery_;
    ZentoAIModelFilterCategory selectedCategory_ = ZentoAIModelFilterCategory::all;
    std::string apiKeyInput_;
    std::optional<std::string> apiKeyFeedback_;
    std::optional<APIKeyFailure> apiKeyFailure_;
    std::optional<APIKeyOperation> apiKeyPending_;
    bool showBudgetEditor_ = false;
    bool showAllModels_ = false;
    bool showOwnKeySection_ = false;
    bool showAdvancedSettings_ = false;
};

} // namespace zentokit
