#pragma once

#include <memory>
#include <string>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "ZentoKit/Design/ZentoProductPalette.hpp"
#include "ZentoKit/Design/ZentoVersionAndLogsView.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/Utilities/ZentoAppLogger.hpp"
#include "ZentoKit/Utilities/ZentoAppVersion.hpp"

class QAbstractButton;

namespace zentokit {

// The small version capsule a host shows in its window: clicking it opens the
// version-and-logs sheet (a window-modal dialog holding a fresh view each
// time); beside it an optional round feedback button opens the web form.
class ZentoVersionBadgeButton : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSheetMinimumWidth = 720;
    static constexpr int kSheetMinimumHeight = 560;

    // Without a logger the process-wide logger of `appName` is used.
    ZentoVersionBadgeButton(std::string appName, ZentoAppVersion version, std::shared_ptr<ZentoAppLogger> logger,
                            ZentoProductPalette palette, ZentoLanguage language, bool showBuild,
                            bool showFeedbackButton, QWidget* parent = nullptr);

    const std::shared_ptr<ZentoAppLogger>& logger() const { return logger_; }
    QAbstractButton& badgeButton() const { return *badge_; }
    // The open sheet, if any.
    QDialog* sheet() const { return sheet_.data(); }
    ZentoVersionAndLogsView* sheetView() const { return sheetView_.data(); }
    bool isPresented() const;

    static std::string tooltipText(const ZentoAppVersion& version, ZentoLanguage language);

    void openSheet();

private:
    std::string appName_;
    ZentoAppVersion version_;
    std::shared_ptr<ZentoAppLogger> logger_;
    ZentoProductPalette palette_;
    ZentoLanguage language_;
    QAbstractButton* badge_;
    QPointer<QDialog> sheet_;
    QPointer<ZentoVersionAndLogsView> sheetView_;
};

} // namespace zentokit
