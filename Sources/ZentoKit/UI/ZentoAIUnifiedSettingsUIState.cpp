#include "ZentoKit/UI/ZentoAIUnifiedSettingsUIState.hpp"

#include <utility>

namespace zentokit {

template <typename T>
void ZentoAIUnifiedSettingsUIState::assign(T& field, T value) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    emit changed();
}

void ZentoAIUnifiedSettingsUIState::setSearchQuery(std::string query) { assign(searchQuery_, std::move(query)); }

void ZentoAIUnifiedSettingsUIState::setSelectedCategory(ZentoAIModelFilterCategory category) {
    assign(selectedCategory_, category);
}

void ZentoAIUnifiedSettingsUIState::setAPIKeyInput(std::string input) { assign(apiKeyInput_, std::move(input)); }

void ZentoAIUnifiedSettingsUIState::setAPIKeyFeedback(std::optional<std::string> feedback) {
    assign(apiKeyFeedback_, std::move(feedback));
}

void ZentoAIUnifiedSettingsUIState::setAPIKeyFailure(std::optional<APIKeyFailure> failure) {
    assign(apiKeyFailure_, std::move(failure));
}

void ZentoAIUnifiedSettingsUIState::setAPIKeyPending(std::optional<APIKeyOperation> operation) {
    assign(apiKeyPending_, operation);
}

void ZentoAIUnifiedSettingsUIState::setShowBudgetEditor(bool show) { assign(showBudgetEditor_, show); }

void ZentoAIUnifiedSettingsUIState::setShowAllModels(bool show) { assign(showAllModels_, show); }

void ZentoAIUnifiedSettingsUIState::setShowOwnKeySection(bool show) { assign(showOwnKeySection_, show); }

void ZentoAIUnifiedSettingsUIState::setShowAdvancedSettings(bool show) { assign(showAdvancedSettings_, show); }

} // namespace zentokit
