#pragma once

#include <cstdint>

#include <QObject>

namespace zentokit {

class ZentoLanguageSignal;

// The view state of the credits views that redraw on a language change: it
// counts the interface-language changes it has seen. Each change adds exactly
// 1, from the event-loop turn after it reached the GUI thread; the owning
// widget re-resolves its texts on `languageRevisionChanged`. Once the state is
// gone nothing more reaches it.
class ZentoLanguageAwareUIState : public QObject {
    Q_OBJECT

public:
    explicit ZentoLanguageAwareUIState(QObject* parent = nullptr);
    ~ZentoLanguageAwareUIState() override;

    std::int64_t languageRevision() const { return languageRevision_; }

signals:
    void languageRevisionChanged(qint64 revision);

private:
    void languageDidChange();

    std::int64_t languageRevision_ = 0;
    ZentoLanguageSignal* languageSignal_;
};

// The credits header pill's state: whether its wallet popover is shown.
class ZentoCreditsHeaderPillUIState final : public ZentoLanguageAwareUIState {
    Q_OBJECT

public:
    using ZentoLanguageAwareUIState::ZentoLanguageAwareUIState;

    bool isPopoverPresented() const { return isPopoverPresented_; }
    void setPopoverPresented(bool presented);

signals:
    void popoverPresentedChanged(bool presented);

private:
    bool isPopoverPresented_ = false;
};

// The wallet popover's state: the language revision only.
class ZentoCreditsWalletPopoverUIState final : public ZentoLanguageAwareUIState {
    Q_OBJECT

public:
    using ZentoLanguageAwareUIState::ZentoLanguageAwareUIState;
};

} // namespace zentokit
