/*
 * Words the AI client's failures in English or Turkish from one kind plus a few shared fields. The
 * constructor runs descriptionOf once in English to fill what(), then stores the same fields, so
 * localizedDescription can run it again later for whichever language is asked. Since the fields
 * carry different things for different kinds, the switch in descriptionOf has to agree with what
 * the header's factory functions put in them.
 */
#include "ZentoKit/Cloud/ZentoAIClientError.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentokit {

namespace {

// " (detail)" for a detail that is not blank.
std::string detailSuffix(const std::optional<std::string>& detail) {
    // An absent detail and one made only of blanks both come out as no suffix at all, so a message
    // never ends in empty brackets; " quota " becomes " (quota)".
    const std::string trimmed = platform::trimmed(detail.value_or(""));
    return trimmed.empty() ? std::string() : " (" + trimmed + ")";
}

} // namespace

// The base class is initialised before the members, so descriptionOf reads app, detail and message
// while they still hold their text. The moves into the members come afterwards; moving any of them
// earlier would leave what() with blank parts.
ZentoAIClientError::ZentoAIClientError(Kind kind, std::optional<std::string> app, std::optional<std::string> detail,
                                       int statusCode, std::string message)
    : std::runtime_error(descriptionOf(kind, app, detail, statusCode, message, ZentoLanguage::en)), kind_(kind),
      app_(std::move(app)), detail_(std::move(detail)), statusCode_(statusCode), message_(std::move(message)) {}

std::string ZentoAIClientError::localizedDescription(ZentoLanguage language) const {
    // Built afresh from the stored fields on each call, so a change of interface language shows on
    // an error that already exists.
    return descriptionOf(kind_, app_, detail_, statusCode_, message_, language);
}

std::string ZentoAIClientError::descriptionOf(Kind kind, const std::optional<std::string>& appName,
                                              const std::optional<std::string>& detail, int statusCode,
                                              const std::string& message, ZentoLanguage language) {
    const std::string portal = ZentoCreditsAccountManager::portalHost();
    switch (kind) {
    case Kind::invalidEndpoint:
        return zentoText("Invalid AI endpoint URL.", "Geçersiz AI uç noktası adresi.", language);
    case Kind::missingAPIKey:
        return zentoText("API key or Kelvane credit token is required for this provider.",
                         "Bu sağlayıcı için API anahtarı veya Kelvane kredi jetonu gereklidir.", language);
    case Kind::emptyResponse:
        return zentoText("Provider returned an empty response.", "Sağlayıcı boş yanıt döndürdü.", language);
    case Kind::insufficientCredits:
        return zentoText("Insufficient Kelvane Credits. Top up at " + portal +
                             "/en/credits or switch to your own API key / local Ollama.",
                         "Kelvane Krediniz yetersiz. " + portal +
                             "/kredi üzerinden kredi yükleyebilir veya kendi API anahtarınıza / yerel Ollama'ya "
                             "geçebilirsiniz.",
                         language) +
               detailSuffix(detail);
    // The app's name opens the sentence in both languages. A missing or blank name is replaced by
    // a general subject, so the sentence still reads whole.
    case Kind::appBudgetExceeded: {
        const std::string app = platform::trimmed(appName.value_or(""));
        const std::string en = app.empty() ? "This app" : app;
        const std::string tr = app.empty() ? "Bu uygulama" : app;
        return zentoText(en + " reached its Kelvane credit spending limit. Increase or remove the limit from the "
                              "Credits menu or " +
                             portal + "/en/usage, or switch to your own API key / local Ollama.",
                         tr + " için belirlediğiniz Kelvane kredi harcama limitine ulaşıldı. Üst çubuktaki Kredi "
                              "menüsünden veya " +
                             portal +
                             "/kullanim sayfasından limiti artırabilir ya da kendi API anahtarınıza / yerel "
                             "Ollama'ya geçebilirsiniz.",
                         language) +
               detailSuffix(detail);
    }
    // This kind borrows two general fields: message holds the endpoint's origin and detail the
    // gateway's. That is why detail is used inside the sentence here and not added as a bracketed
    // suffix.
    case Kind::accountTokenNotForEndpoint: {
        const std::string& endpoint = message;
        const std::string gateway = detail.value_or("");
        return zentoText("Your Kelvane credit token is sent only to the Kelvane gateway (" + gateway +
                             "), and this endpoint is " + endpoint + ". Use the gateway's endpoint, or enter an API "
                             "key for " + endpoint + ".",
                         "Kelvane kredi jetonunuz yalnızca Kelvane ağ geçidine (" + gateway +
                             ") gönderilir; bu uç nokta ise " + endpoint +
                             ". Ağ geçidinin uç noktasını kullanın ya da " + endpoint +
                             " için bir API anahtarı girin.",
                         language);
    }
    case Kind::incompleteResponse:
        return zentoText("The provider's answer was cut off before it was complete.",
                         "Sağlayıcının yanıtı tamamlanmadan kesildi.", language) +
               detailSuffix(detail);
    // The one kind that leaves the switch; the others return inside their case. A status of 503
    // with the message "busy" gives "HTTP 503: busy" in either language.
    case Kind::httpError:
        break;
    }
    // Carries the server's own words: never translated.
    return "HTTP " + std::to_string(statusCode) + ": " + message;
}

} // namespace zentokit
