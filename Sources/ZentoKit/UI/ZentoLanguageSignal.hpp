#pragma once

#include <memory>

#include <QObject>

#include "Platform/NotificationCenter.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"

namespace zentokit {

class ZentoGuiRelay;

// Re-emits the in-process language-change notification on the GUI thread, so
// views redraw their texts without touching widgets from the posting thread.
class ZentoLanguageSignal : public QObject {
    Q_OBJECT

public:
    explicit ZentoLanguageSignal(QObject* parent = nullptr);
    ~ZentoLanguageSignal() override;

signals:
    void languageChanged(zentokit::ZentoLanguage language);

private:
    std::shared_ptr<ZentoGuiRelay> relay_;
    platform::NotificationCenter::Observation observation_;
};

} // namespace zentokit
