#pragma once

#include "ZentoQuarnDesktop/DesktopContext.hpp"

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <string>

class QVBoxLayout;

namespace zentokit {
class ZentoAIUnifiedSettingsCard;
}

namespace zentoquarn {

// The desktop's main window: a unified header bar (brand mark, name, language
// button, credits pill, version badge) over a scrolling column with the
// virtual-memory gauge card and the AI settings card. The AI configuration is
// kept as JSON in the program's user defaults, the own API key in the
// keyring.
class StudioWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* aiConfigKey = "com.kelvane.zentoquarn.aiConfig";
    static constexpr const char* apiKeyAccount = "aiAPIKey";

    explicit StudioWindow(DesktopContext context, QWidget* parent = nullptr);
    ~StudioWindow() override;

    // Redraws everything in the interface language of the moment (after a
    // language change), keeping the AI card's state.
    void rebuild();

    // Shown again after a close, the window takes the place and size it had.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildBody();
    void renderGauge();

    DesktopContext context_;
    QVBoxLayout* root_ = nullptr;
    QVBoxLayout* headerSlot_ = nullptr;
    QPointer<zentokit::ZentoAIUnifiedSettingsCard> aiCard_;
    QVBoxLayout* gaugeSlot_ = nullptr;
    bool watching_ = false;
    // Where the window was when it was last closed; empty before.
    QByteArray closedGeometry_;
};

} // namespace zentoquarn
