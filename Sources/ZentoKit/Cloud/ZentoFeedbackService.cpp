#include "ZentoKit/Cloud/ZentoFeedbackService.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/HTTPClient.hpp"
#include "Platform/ProcessName.hpp"
#include "Platform/URLComponents.hpp"
#include "Platform/URLOpener.hpp"
#include "Platform/URLText.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "Platform/UserDefaults.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"
#include "ZentoKit/Utilities/ZentoByteFormatter.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <sys/utsname.h>

namespace zentokit {

namespace {

// The host the network-failure text names: the maker's site, whatever base is in use.
constexpr std::string_view kSiteHost = "kelvane.com";
constexpr std::string_view kBoundaryPrefix = "ZentoFeedback-";
constexpr std::string_view kSource = "desktop_app";
constexpr std::string_view kFallbackReference = "ZENTO-FB-OK";
constexpr std::string_view kNotHTTPDetail = "Invalid HTTP response";
constexpr std::size_t kMinimumEmailLength = 5;
constexpr std::size_t kMinimumMessageLength = 10;
constexpr std::size_t kMinimumSubjectLength = 3;

std::string withoutLineBreaks(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != '\r' && c != '\n') {
            out += c;
        }
    }
    return out;
}

// Characters kept as they are in a query name or value: the unreserved ones
// and the sub-delimiters that do not split a query ("&", "=", "+" are encoded,
// "#" too), so "(" and ")" stay and a space is "%20".
bool keptInQuery(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("-._~!$'()*,;:@/?").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string queryEncoded(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (keptInQuery(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::optional<std::string> trimmedSource(const std::optional<std::string>& value) {
    const auto trimmed = platform::nonBlankTrimmed(value);
    if (!trimmed) {
        return std::nullopt;
    }
    return std::string(platform::trimmedOf(*trimmed, "/"));
}

void append(platform::Bytes& body, std::string_view text) { body.insert(body.end(), text.begin(), text.end()); }

ZentoFeedbackReceipt receiptFrom(const platform::HTTPResponse& response, std::size_t screenshotCount,
                                 ZentoLanguage language) {
    ZentoFeedbackReceipt receipt{std::string(kFallbackReference), static_cast<std::int64_t>(screenshotCount),
                                 zentoText("Thank you! Your feedback has been received.",
                                           "Teşekkürler! Geri bildiriminiz bize ulaştı.", language)};
    const auto json = nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return receipt;
    }
    if (auto it = json.find("reference_code"); it != json.end() && it->is_string()) {
        receipt.referenceCode = it->get<std::string>();
    }
    if (auto it = json.find("attachments_count"); it != json.end() && it->is_number_integer()) {
        receipt.attachmentsCount = it->get<std::int64_t>();
    }
    if (auto it = json.find("message"); it != json.end() && it->is_string()) {
        receipt.message = it->get<std::string>();
    }
    return receipt;
}

ZentoFeedbackError rejectionFrom(const platform::HTTPResponse& response) {
    const auto json = nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
    if (!json.is_discarded() && json.is_object()) {
        if (auto it = json.find("message"); it != json.end() && it->is_string() && !it->get<std::string>().empty()) {
            return ZentoFeedbackError::serverRejected(it->get<std::string>());
        }
    }
    return ZentoFeedbackError::serverRejected("HTTP " + std::to_string(response.status));
}

} // namespace

const std::array<ZentoFeedbackKind, 4>& allFeedbackKinds() {
    static const std::array<ZentoFeedbackKind, 4> kinds = {ZentoFeedbackKind::bug, ZentoFeedbackKind::feature,
                                                           ZentoFeedbackKind::newApp, ZentoFeedbackKind::general};
    return kinds;
}

std::string_view rawValue(ZentoFeedbackKind kind) {
    switch (kind) {
    case ZentoFeedbackKind::bug:
        return "bug";
    case ZentoFeedbackKind::feature:
        return "feature";
    case ZentoFeedbackKind::newApp:
        return "new_app";
    case ZentoFeedbackKind::general:
        return "general";
    }
    return "general";
}

std::optional<ZentoFeedbackKind> feedbackKindFromRawValue(std::string_view raw) {
    for (auto kind : allFeedbackKinds()) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string_view symbolName(ZentoFeedbackKind kind) {
    switch (kind) {
    case ZentoFeedbackKind::bug:
        return "ladybug.fill";
    case ZentoFeedbackKind::feature:
        return "sparkles";
    case ZentoFeedbackKind::newApp:
        return "lightbulb.fill";
    case ZentoFeedbackKind::general:
        return "bubble.left.and.bubble.right.fill";
    }
    return "";
}

std::string title(ZentoFeedbackKind kind, ZentoLanguage language) {
    switch (kind) {
    case ZentoFeedbackKind::bug:
        return zentoText("Bug Report", "Hata Bildirimi", language);
    case ZentoFeedbackKind::feature:
        return zentoText("Feature & Improvement", "Özellik & İyileştirme", language);
    case ZentoFeedbackKind::newApp:
        return zentoText("New App Idea", "Yeni Program Fikri", language);
    case ZentoFeedbackKind::general:
        break;
    }
    return zentoText("General Feedback", "Genel Görüş", language);
}

std::string ZentoFeedbackScreenshot::formattedSize() const {
    return ZentoByteFormatter::format(static_cast<std::int64_t>(data.size()));
}

ZentoFeedbackError::ZentoFeedbackError(Kind kind, int limit, std::string text)
    : std::runtime_error(descriptionOf(kind, limit, text, ZentoLanguage::current())), kind_(kind), limit_(limit),
      text_(std::move(text)) {}

std::string ZentoFeedbackError::describe(ZentoLanguage language) const {
    return descriptionOf(kind_, limit_, text_, language);
}

std::string ZentoFeedbackError::descriptionOf(Kind kind, int limit, const std::string& text, ZentoLanguage language) {
    const std::string number = std::to_string(limit);
    const std::string host(kSiteHost);
    switch (kind) {
    case Kind::tooManyScreenshots:
        return zentoText("You can attach up to " + number + " screenshots.",
                         "En fazla " + number + " ekran görüntüsü ekleyebilirsiniz.", language);
    case Kind::screenshotTooLarge:
        return zentoText("Each screenshot must be smaller than " + number + " MB.",
                         "Her ekran görüntüsü en fazla " + number + " MB olabilir.", language);
    case Kind::serverRejected:
        return text;
    case Kind::networkFailure:
        return zentoText("Could not reach " + host + " (" + text +
                             "). You can open the feedback page in your browser instead.",
                         host + " adresine ulaşılamadı (" + text +
                             "). Dilerseniz tarayıcıdan göndermeyi deneyebilirsiniz.",
                         language);
    case Kind::invalidEndpoint:
        return zentoText("Feedback server address could not be resolved.",
                         "Geri bildirim sunucu adresi çözümlenemedi.", language);
    case Kind::invalidEmail:
        return zentoText("Please enter a valid email address.", "Lütfen geçerli bir e-posta adresi girin.", language);
    case Kind::messageTooShort:
        break;
    }
    return zentoText("Please write a bit more detail (at least 10 characters).",
                     "Lütfen en az 10 karakterlik kısa bir açıklama yazın.", language);
}

std::string ZentoFeedbackService::resolvedBaseURL(const std::optional<std::string>& override) {
    if (auto value = trimmedSource(override)) {
        return *value;
    }
    const char* environment = std::getenv(std::string(baseURLEnvironmentVariable).c_str());
    if (auto value = trimmedSource(environment ? std::optional<std::string>(environment) : std::nullopt)) {
        return *value;
    }
    if (auto value = trimmedSource(platform::UserDefaults::standard().string(std::string(baseURLDefaultsKey)))) {
        return *value;
    }
    return std::string(defaultBaseURL);
}

std::string ZentoFeedbackService::resolvedCurrentAppName(const platform::Bundle& bundle, const std::string& fallback) {
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        if (auto value = bundle.infoValue(key); value && value->is_string()) {
            if (auto name = platform::trimmed(value->get<std::string>()); !name.empty()) {
                return name;
            }
        }
    }
    if (auto name = platform::trimmed(platform::currentProcessName()); !name.empty()) {
        return name;
    }
    return fallback;
}

std::string ZentoFeedbackService::normalizedAppSlug(std::string_view appName) {
    return platform::lowercasedLettersMarksAndNumbers(appName);
}

std::string ZentoFeedbackService::currentOSDescription() {
    struct utsname name {};
    if (::uname(&name) != 0) {
        return "Linux 0.0.0 (unknown)";
    }
    // "6.1.0-18-amd64" gives 6, 1 and 0; missing numbers are 0.
    int numbers[3] = {0, 0, 0};
    const std::string_view release(name.release);
    std::size_t at = 0;
    for (int& number : numbers) {
        if (at >= release.size() || release[at] < '0' || release[at] > '9') {
            break;
        }
        while (at < release.size() && release[at] >= '0' && release[at] <= '9') {
            number = number * 10 + (release[at] - '0');
            ++at;
        }
        if (at < release.size() && release[at] == '.') {
            ++at;
        } else {
            break;
        }
    }
    return "Linux " + std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
           std::to_string(numbers[2]) + " (" + name.machine + ")";
}

platform::Bytes ZentoFeedbackService::buildMultipartBody(const std::string& boundary, const FormFields& fields,
                                                         const std::vector<ZentoFeedbackScreenshot>& screenshots) {
    platform::Bytes body;
    for (const auto& [name, value] : fields) {
        if (value.empty()) {
            continue;
        }
        append(body, "--" + boundary + "\r\n");
        append(body, "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n");
        append(body, value);
        append(body, "\r\n");
    }
    for (const auto& screenshot : screenshots) {
        std::string safeName;
        for (char c : screenshot.filename) {
            if (c != '"' && c != '\r' && c != '\n') {
                safeName += c;
            }
        }
        append(body, "--" + boundary + "\r\n");
        append(body, "Content-Disposition: form-data; name=\"screenshots[]\"; filename=\"" + safeName + "\"\r\n");
        append(body, "Content-Type: " + screenshot.mimeType + "\r\n\r\n");
        body.insert(body.end(), screenshot.data.begin(), screenshot.data.end());
        append(body, "\r\n");
    }
    append(body, "--" + boundary + "--\r\n");
    return body;
}

asio::awaitable<ZentoFeedbackReceipt>
ZentoFeedbackService::submit(std::string appName, ZentoAppVersion version, ZentoFeedbackKind kind, std::string email,
                             std::string senderName, std::string subject, std::string message,
                             std::vector<ZentoFeedbackScreenshot> screenshots, ZentoLanguage language,
                             std::optional<std::string> baseURL, platform::HTTPClient& session) {
    const std::string trimmedEmail = platform::trimmed(email);
    if (trimmedEmail.find('@') == std::string::npos || trimmedEmail.find('.') == std::string::npos ||
        platform::graphemeCount(trimmedEmail) < kMinimumEmailLength) {
        throw ZentoFeedbackError::invalidEmail();
    }
    const std::string trimmedMessage = platform::trimmed(message);
    if (platform::graphemeCount(trimmedMessage) < kMinimumMessageLength) {
        throw ZentoFeedbackError::messageTooShort();
    }
    if (screenshots.size() > static_cast<std::size_t>(maxScreenshots)) {
        throw ZentoFeedbackError::tooManyScreenshots(maxScreenshots);
    }
    for (const auto& screenshot : screenshots) {
        if (screenshot.data.size() > maxScreenshotBytes) {
            throw ZentoFeedbackError::screenshotTooLarge(static_cast<int>(maxScreenshotBytes / (1024 * 1024)));
        }
    }
    const std::string endpoint = resolvedBaseURL(baseURL) + std::string(submissionPath);
    if (!platform::parseURLComponents(endpoint)) {
        throw ZentoFeedbackError::invalidEndpoint();
    }
    const std::string boundary = std::string(kBoundaryPrefix) + platform::UUID().string();

    std::string trimmedSubject = platform::trimmed(subject);
    if (platform::graphemeCount(trimmedSubject) < kMinimumSubjectLength) {
        trimmedSubject = appName + " \u2014 " + title(kind, language);
    }
    const FormFields fields = {
        {"type", std::string(rawValue(kind))},
        {"program_slug", kind == ZentoFeedbackKind::newApp ? std::string("new_app") : normalizedAppSlug(appName)},
        {"program_name", appName},
        {"email", trimmedEmail},
        {"sender_name", platform::trimmed(senderName)},
        {"subject", trimmedSubject},
        {"message", trimmedMessage},
        {"app_version", version.shortVersion},
        {"os_info", currentOSDescription()},
        {"locale", std::string(language.rawValue())},
        {"source", std::string(kSource)},
    };

    platform::HTTPRequest request;
    request.method = "POST";
    request.url = endpoint;
    // The application name is sent as it is, but it may not start a header line of its own.
    request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                       {"Accept", "application/json"},
                       {"User-Agent", "Kelvane/" + withoutLineBreaks(appName) + " ZentoKit"}};
    request.body = buildMultipartBody(boundary, fields, screenshots);
    request.idleTimeout = requestTimeout;
    request.connectTimeout = requestTimeout;

    platform::HTTPResponse response;
    try {
        response = co_await session.send(std::move(request));
    } catch (const platform::HTTPClientError& failure) {
        if (failure.kind() == platform::HTTPClientError::Kind::unsupportedScheme) {
            throw ZentoFeedbackError::networkFailure(std::string(kNotHTTPDetail));
        }
        throw ZentoFeedbackError::networkFailure(failure.what());
    }
    if (response.status >= 200 && response.status <= 299) {
        co_return receiptFrom(response, screenshots.size(), language);
    }
    throw rejectionFrom(response);
}

std::optional<std::string> ZentoFeedbackService::webFeedbackURL(const std::string& appName,
                                                                const ZentoAppVersion& version, ZentoFeedbackKind kind,
                                                                ZentoLanguage language,
                                                                const std::optional<std::string>& baseURL) {
    return webFeedbackURL(appName, version, kind, language, baseURL, currentOSDescription());
}

std::optional<std::string> ZentoFeedbackService::webFeedbackURL(const std::string& appName,
                                                                const ZentoAppVersion& version, ZentoFeedbackKind kind,
                                                                ZentoLanguage language,
                                                                const std::optional<std::string>& baseURL,
                                                                const std::string& osDescription) {
    const std::string path =
        language == ZentoLanguage::tr ? "/tr/geri-bildirim" : "/" + std::string(language.rawValue()) + "/feedback";
    const std::string address = resolvedBaseURL(baseURL) + path;

    std::vector<std::pair<std::string, std::string>> items = {
        {"type", std::string(rawValue(kind))}, {"source", std::string(kSource)}, {"os", osDescription}};
    if (auto slug = normalizedAppSlug(appName); !slug.empty()) {
        items.emplace_back("app", slug);
    }
    if (!version.shortVersion.empty()) {
        items.emplace_back("version", version.shortVersion);
    }
    std::string query;
    for (const auto& [name, value] : items) {
        if (!query.empty()) {
            query += "&";
        }
        query += queryEncoded(name) + "=" + queryEncoded(value);
    }
    // The items replace whatever query the base carried.
    return platform::replacingURLQuery(address, query);
}

void ZentoFeedbackService::openInBrowser(const std::string& appName, const ZentoAppVersion& version,
                                         ZentoFeedbackKind kind, ZentoLanguage language,
                                         const std::optional<std::string>& baseURL) {
    const auto url = webFeedbackURL(appName, version, kind, language, baseURL);
    if (!url) {
        return;
    }
    // The base may come from the environment or the defaults file: only a web
    // address goes to the desktop, never a file or another program's scheme.
    const auto components = platform::parseURLComponents(*url);
    if (!components || (components->scheme != "http" && components->scheme != "https")) {
        return;
    }
    // Whether the opener started is not reported, as the platform's call is not.
    platform::openURL(*url);
}

} // namespace zentokit
