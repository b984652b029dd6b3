/*
 * Turns a credits error's kind, status and message into text for people. The constructor and
 * `describe()` share one static function, so the English text in `what()` and the text for the
 * interface language come from the same cases. The available balance is carried for callers and
 * does not appear in the wording.
 */
#include "ZentoKit/Cloud/ZentoCreditsError.hpp"

#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentokit {

// The base is initialised before the members, so the text is built from `message` before
// `message_` takes its contents. The function is static because the members do not exist yet at
// that point.
ZentoCreditsError::ZentoCreditsError(Kind kind, std::optional<std::int64_t> availableMicros, int status,
                                     std::string message)
    : std::runtime_error(descriptionOf(kind, status, message, ZentoLanguage::en)), kind_(kind),
      availableMicros_(availableMicros), status_(status), message_(std::move(message)) {}

std::string ZentoCreditsError::describe(ZentoLanguage language) const {
    return descriptionOf(kind_, status_, message_, language);
}

// `status` matters only for `serverError`: status 503 with message "busy" reads "HTTP 503: busy".
// `message` is also used by `signInFailed` and `accountNotSaved`; the other kinds ignore both.
std::string ZentoCreditsError::descriptionOf(Kind kind, int status, const std::string& message,
                                             ZentoLanguage language) {
    const std::string portal = ZentoCreditsAccountManager::portalHost();
    switch (kind) {
    case Kind::insufficientCredits:
        return zentoText("Insufficient Kelvane Credits. Top up at " + portal +
                             " or switch to your own API key / local Ollama.",
                         "Kelvane Krediniz yetersiz. " + portal +
                             " üzerinden kredi yükleyebilir veya kendi API anahtarınıza / yerel Ollama'ya geçebilirsiniz.",
                         language);
    case Kind::serverError:
        // Carries the server's own words: never translated.
        return "HTTP " + std::to_string(status) + ": " + message;
    // Returned unchanged whatever the language, so the caller has to supply text that is already
    // translated.
    case Kind::signInFailed:
        return message;
    case Kind::invalidGatewayURL:
        return zentoText("Invalid Kelvane API gateway URL.", "Geçersiz Kelvane API geçit adresi.", language);
    case Kind::notSignedIn:
        return zentoText("Connect your " + portal + " account first to use Kelvane Credits.",
                         "Kelvane Kredisi kullanmak için önce " + portal + " hesabınızı bağlayın.", language);
    case Kind::unauthorized:
        return zentoText("Your Kelvane session expired. Please reconnect your " + portal + " account.",
                         "Kelvane oturumunuzun süresi doldu. Lütfen " + portal + " hesabınızı yeniden bağlayın.",
                         language);
    case Kind::signInTimedOut:
        return zentoText("Browser sign-in timed out. Please try connecting again.",
                         "Tarayıcı bağlantısı zaman aşımına uğradı. Lütfen yeniden bağlanmayı deneyin.", language);
    case Kind::accountNotSaved:
        return zentoText("Could not save the Kelvane account token in " + message + ".",
                         "Kelvane hesap jetonu kaydedilemedi: " + message + ".", language);
    // Leaves the switch for the return below, which also gives the function a result for a value
    // outside the enumeration.
    case Kind::signInCancelled:
        break;
    }
    return zentoText("Sign-in was cancelled.", "Hesap bağlantısı iptal edildi.", language);
}

} // namespace zentokit
