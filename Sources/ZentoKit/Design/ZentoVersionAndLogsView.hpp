#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "ZentoKit/Design/ZentoProductPalette.hpp"
#include "ZentoKit/Design/ZentoVersionLogsViewState.hpp"
#include "ZentoKit/Utilities/ZentoAppVersion.hpp"

class QAbstractButton;
class QButtonGroup;
class QVBoxLayout;

class QScrollArea;

namespace zentokit {

class ZentoIconTextButton;

// The sheet about the running build: version and build, the release history
// bundled with the program and the newest lines of the application's log,
// with a level filter and buttons to refresh, copy, reveal and clear the log.
// With `onClose` it has a title row with a close button (Escape too) and draws
// its own ground; without, it is the three cards alone, for a settings page.
class ZentoVersionAndLogsView : public QWidget {
    Q_OBJECT

public:
    ZentoVersionAndLogsView(std::string appName, ZentoAppVersion version, std::shared_ptr<ZentoAppLogger> logger,
                            ZentoProductPalette palette, ZentoLanguage language,
                            std::vector<ZentoReleaseLogRecord> fallbackReleases, std::function<void()> onClose,
                            ZentoVersionLogsViewState::ReleaseSource releaseSource = {}, QWidget* parent = nullptr);
    ~ZentoVersionAndLogsView() override;

    ZentoVersionLogsViewState& state() { return state_; }
    // "<appName> · Version & Logs"
    static std::string titleText(const std::string& appName, ZentoLanguage language);

    QButtonGroup& levelFilter() const { return *levelGroup_; }
    QAbstractButton& copyButton() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildTitleRow();
    QWidget* buildVersionCard();
    QWidget* buildReleaseCard();
    QWidget* buildLogCard();
    void render();
    void renderReleases();
    void renderEntries();
    // Never narrower than the widest row: no part of it, the close button
    // included, is cut off or hidden under the scroll bar.
    void fitWidthToContent();

    std::string appName_;
    ZentoAppVersion version_;
    ZentoProductPalette palette_;
    ZentoLanguage language_;
    std::function<void()> onClose_;
    ZentoVersionLogsViewState state_;

    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* releaseList_ = nullptr;
    QVBoxLayout* entryList_ = nullptr;
    QButtonGroup* levelGroup_ = nullptr;
    ZentoIconTextButton* copy_ = nullptr;
};

} // namespace zentokit
