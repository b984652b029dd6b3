#include "ZentoKit/UI/ZentoLanguageSignal.hpp"

#include <any>
#include <string>

#include "ZentoKit/UI/ZentoGuiRelay.hpp"

namespace zentokit {

ZentoLanguageSignal::ZentoLanguageSignal(QObject* parent) : QObject(parent), relay_(ZentoGuiRelay::make(this)) {
    observation_ = platform::NotificationCenter::defaultCenter().addObserver(
        std::string(zentoLanguageDidChange), [relay = relay_, this](const platform::Notification& notification) {
            const auto* posted = std::any_cast<ZentoLanguage>(&notification.object);
            const ZentoLanguage language = posted != nullptr ? *posted : ZentoLanguage::current();
            relay->post([this, language] { emit languageChanged(language); });
        });
}

ZentoLanguageSignal::~ZentoLanguageSignal() {
    observation_.reset();
    relay_->detach();
}

} // namespace zentokit
