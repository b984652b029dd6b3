#pragma once

#include <optional>
#include <string>

#include <QAbstractButton>

#include "ZentoKit/Cloud/ZentoFeedbackService.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/Utilities/ZentoAppVersion.hpp"

namespace zentokit {

// The two looks of the feedback button: a round icon-only capsule for tight
// places, and a labelled glass pill.
enum class ZentoFeedbackButtonStyle { compactIcon, labeledPill };

// Opens the maker's web feedback page for an application, version, kind and
// language in the default browser. Keeps no state besides its inputs.
class ZentoFeedbackButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr const char* kSymbolName = "bubble.left.and.exclamationmark.bubble.right";

    ZentoFeedbackButton(std::string appName, ZentoAppVersion version, ZentoFeedbackKind kind, ZentoLanguage language,
                        ZentoFeedbackButtonStyle style, std::optional<std::string> baseURL,
                        QWidget* parent = nullptr);

    ZentoFeedbackButtonStyle buttonStyle() const { return style_; }
    // The labelled look's text; empty for the icon-only look.
    QString labelText() const { return text(); }

    static std::string labelText(ZentoLanguage language);
    static std::string helpText(ZentoLanguage language);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openPage() const;

    std::string appName_;
    ZentoAppVersion version_;
    ZentoFeedbackKind kind_;
    ZentoLanguage language_;
    ZentoFeedbackButtonStyle style_;
    std::optional<std::string> baseURL_;
};

} // namespace zentokit
