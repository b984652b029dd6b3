#include "ZentoKit/UI/ZentoLanguageAwareUIState.hpp"

#include <QMetaType>
#include <QTimer>

#include "ZentoKit/UI/ZentoLanguageSignal.hpp"

namespace zentokit {

ZentoLanguageAwareUIState::ZentoLanguageAwareUIState(QObject* parent)
    : QObject(parent), languageSignal_(new ZentoLanguageSignal(this)) {
    qRegisterMetaType<ZentoLanguage>();
    connect(languageSignal_, &ZentoLanguageSignal::languageChanged, this, &ZentoLanguageAwareUIState::languageDidChange,
            Qt::QueuedConnection);
}

// The signal object is a child: it stops listening before the state goes.
ZentoLanguageAwareUIState::~ZentoLanguageAwareUIState() = default;

void ZentoLanguageAwareUIState::languageDidChange() {
    // The payload is not read: owners resolve the language afresh. Deliveries
    // are never merged, and a timer bound to this object dies with it.
    QTimer::singleShot(0, this, [this] {
        ++languageRevision_;
        emit languageRevisionChanged(languageRevision_);
    });
}

void ZentoCreditsHeaderPillUIState::setPopoverPresented(bool presented) {
    if (presented == isPopoverPresented_) {
        return;
    }
    isPopoverPresented_ = presented;
    emit popoverPresentedChanged(presented);
}

} // namespace zentokit
