#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/UUID.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/Utilities/ZentoAppVersion.hpp"

#include <asio/awaitable.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
class Bundle;
class HTTPClient;
} // namespace platform

namespace zentokit {

// What a feedback note is about.
enum class ZentoFeedbackKind { bug, feature, newApp, general };

const std::array<ZentoFeedbackKind, 4>& allFeedbackKinds();
// "bug", "feature", "new_app", "general"
std::string_view rawValue(ZentoFeedbackKind kind);
// Exactly the four raw values (case-sensitive).
std::optional<ZentoFeedbackKind> feedbackKindFromRawValue(std::string_view raw);
// The icon's symbol name ("ladybug.fill", ...).
std::string_view symbolName(ZentoFeedbackKind kind);
std::string title(ZentoFeedbackKind kind, ZentoLanguage language);

// One screenshot attached to a note, uploaded as it is.
struct ZentoFeedbackScreenshot {
    platform::UUID id;
    std::string filename;
    std::string mimeType;
    platform::Bytes data;

    // The size in decimal units ("1.5 KB").
    std::string formattedSize() const;
};

// What the web site answers to a note it accepted.
struct ZentoFeedbackReceipt {
    std::string referenceCode;
    std::int64_t attachmentsCount = 0;
    std::string message;

    bool operator==(const ZentoFeedbackReceipt&) const = default;
};

// Why a note was not sent or not accepted. `errorDescription()` is resolved in
// the interface language in force when it is read; `what()` holds the text of
// the language in force when the error was made.
class ZentoFeedbackError : public std::runtime_error {
public:
    enum class Kind {
        tooManyScreenshots, // limit: the maximum count
        screenshotTooLarge, // limit: the maximum size in MB
        serverRejected,     // text: the server's message or "HTTP <status>"
        networkFailure,     // text: the transport's description
        invalidEndpoint,
        invalidEmail,
        messageTooShort,
    };

    static ZentoFeedbackError tooManyScreenshots(int max) { return {Kind::tooManyScreenshots, max, {}}; }
    static ZentoFeedbackError screenshotTooLarge(int maxMB) { return {Kind::screenshotTooLarge, maxMB, {}}; }
    static ZentoFeedbackError serverRejected(std::string text) { return {Kind::serverRejected, 0, std::move(text)}; }
    static ZentoFeedbackError networkFailure(std::string detail) { return {Kind::networkFailure, 0, std::move(detail)}; }
    static ZentoFeedbackError invalidEndpoint() { return {Kind::invalidEndpoint, 0, {}}; }
    static ZentoFeedbackError invalidEmail() { return {Kind::invalidEmail, 0, {}}; }
    static ZentoFeedbackError messageTooShort() { return {Kind::messageTooShort, 0, {}}; }

    Kind kind() const { return kind_; }
    int limit() const { return limit_; }
    const std::string& text() const { return text_; }

    std::string errorDescription() const { return describe(ZentoLanguage::current()); }
    std::string describe(ZentoLanguage language) const;

    bool operator==(const ZentoFeedbackError& other) const {
        return kind_ == other.kind_ && limit_ == other.limit_ && text_ == other.text_;
    }

private:
    ZentoFeedbackError(Kind kind, int limit, std::string text);
    static std::string descriptionOf(Kind kind, int limit, const std::string& text, ZentoLanguage language);

    Kind kind_;
    int limit_;
    std::string text_;
};

// The kit's feedback client: sends a note with screenshots to the maker's web
// site, or opens the site's feedback page in the browser. Keeps no state.
struct ZentoFeedbackService {
    static constexpr std::string_view defaultBaseURL = "https://kelvane.com";
    static constexpr std::string_view baseURLDefaultsKey = "com.kelvane.feedbackBaseURL";
    static constexpr std::string_view baseURLEnvironmentVariable = "KELVANE_FEEDBACK_BASE_URL";
    static constexpr std::string_view submissionPath = "/api/v1/feedback";
    static constexpr int maxScreenshots = 5;
    static constexpr std::size_t maxScreenshotBytes = 5 * 1024 * 1024;
    // No byte for this long ends a submission.
    static constexpr std::chrono::seconds requestTimeout{25};

    using FormFields = std::vector<std::pair<std::string, std::string>>;

    // The first non-blank of: the override, $KELVANE_FEEDBACK_BASE_URL, the
    // user default; trimmed, then stripped of "/" at both ends. Else the default.
    static std::string resolvedBaseURL(const std::optional<std::string>& override);
    // The bundle's "CFBundleDisplayName", "CFBundleName", then the process
    // name: the first that is a non-blank string, trimmed; else the fallback as it is.
    static std::string resolvedCurrentAppName(const platform::Bundle& bundle, const std::string& fallback);
    // Lower-cased, keeping only letters, marks and digits of any script.
    static std::string normalizedAppSlug(std::string_view appName);
    // "Linux 6.1.0 (x86_64)": the kernel release's first three numbers and the machine.
    static std::string currentOSDescription();

    // Validates, then POSTs the note as multipart form data to
    // `<base>/api/v1/feedback`. Throws ZentoFeedbackError for every failure.
    static asio::awaitable<ZentoFeedbackReceipt>
    submit(std::string appName, ZentoAppVersion version, ZentoFeedbackKind kind, std::string email,
           std::string senderName, std::string subject, std::string message,
           std::vector<ZentoFeedbackScreenshot> screenshots, ZentoLanguage language,
           std::optional<std::string> baseURL, platform::HTTPClient& session);

    // Fields with an empty value are left out; file names lose '"', CR and LF.
    static platform::Bytes buildMultipartBody(const std::string& boundary, const FormFields& fields,
                                              const std::vector<ZentoFeedbackScreenshot>& screenshots);

    // The site's localized feedback page carrying the note's context; nothing
    // when the address does not parse.
    static std::optional<std::string> webFeedbackURL(const std::string& appName, const ZentoAppVersion& version,
                                                     ZentoFeedbackKind kind, ZentoLanguage language,
                                                     const std::optional<std::string>& baseURL);
    // The same with the system text given (what the page's "os" item carries).
    static std::optional<std::string> webFeedbackURL(const std::string& appName, const ZentoAppVersion& version,
                                                     ZentoFeedbackKind kind, ZentoLanguage language,
                                                     const std::optional<std::string>& baseURL,
                                                     const std::string& osDescription);
    // Opens the page in the default browser when it is an http(s) address.
    static void openInBrowser(const std::string& appName, const ZentoAppVersion& version, ZentoFeedbackKind kind,
                              ZentoLanguage language, const std::optional<std::string>& baseURL);

    // The clipboard's image as a PNG screenshot named "clipboard-<seconds>.png".
    // Defined with the desktop's share of the kit (zentokit_desktop), which
    // the clipboard's image codecs come with.
    static std::optional<ZentoFeedbackScreenshot> readScreenshotFromPasteboard();
};

} // namespace zentokit
