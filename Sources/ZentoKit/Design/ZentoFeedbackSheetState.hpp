#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "ZentoKit/Cloud/ZentoFeedbackService.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/Utilities/ZentoAppVersion.hpp"

namespace zentokit {

// Chooses image files for the sheet: several at once, files only, PNG, JPEG,
// WebP and GIF. Nothing when the person cancels.
class ZentoScreenshotFilePicker {
public:
    virtual ~ZentoScreenshotFilePicker() = default;
    virtual std::optional<std::vector<std::filesystem::path>> chooseFiles() = 0;
};

// One note exactly as it was when "Send Feedback" was pressed.
struct ZentoFeedbackSubmission {
    std::string appName;
    ZentoAppVersion version;
    ZentoFeedbackKind kind = ZentoFeedbackKind::feature;
    std::string email;
    std::string senderName;
    std::string subject;
    std::string message;
    std::vector<ZentoFeedbackScreenshot> screenshots;
    ZentoLanguage language = ZentoLanguage::en;
    std::optional<std::string> baseURL;
};

// The feedback sheet's form: what is typed and attached, the submission under
// way, the error row, the status line and the receipt, with every action of
// the sheet. GUI thread only. The state is owned through a shared pointer that
// a running submission holds too, so the result of a submission that outlives
// its sheet lands here and goes no further: the sheet detaches its change
// callback when it goes away.
class ZentoFeedbackSheetState : public std::enable_shared_from_this<ZentoFeedbackSheetState> {
public:
    using ClipboardReader = std::function<std::optional<ZentoFeedbackScreenshot>()>;
    using Submitter = std::function<asio::awaitable<ZentoFeedbackReceipt>(ZentoFeedbackSubmission)>;

    struct Services {
        ClipboardReader readClipboard;
        std::shared_ptr<ZentoScreenshotFilePicker> filePicker;
        // Sends a note; ZentoFeedbackService::submit over the shared HTTP client.
        Submitter submit;
    };

    static std::shared_ptr<ZentoFeedbackSheetState> make(std::string appName, ZentoAppVersion version,
                                                         ZentoLanguage language, std::optional<std::string> baseURL,
                                                         Services services);

    // What the live sheet sends through.
    static Submitter liveSubmitter();

    // Called after every change; the sheet redraws from the state.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    const std::string& appName() const { return appName_; }
    const ZentoAppVersion& version() const { return version_; }
    ZentoLanguage language() const { return language_; }
    const std::optional<std::string>& baseURL() const { return baseURL_; }

    ZentoFeedbackKind kind() const { return kind_; }
    const std::string& email() const { return email_; }
    const std::string& senderName() const { return senderName_; }
    const std::string& subject() const { return subject_; }
    const std::string& message() const { return message_; }
    const std::vector<ZentoFeedbackScreenshot>& screenshots() const { return screenshots_; }
    bool isSubmitting() const { return isSubmitting_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const std::optional<std::string>& statusHint() const { return statusHint_; }
    const std::optional<ZentoFeedbackReceipt>& receipt() const { return receipt_; }

    void selectKind(ZentoFeedbackKind kind);
    void setEmail(std::string email);
    void setSenderName(std::string senderName);
    void setSubject(std::string subject);
    void setMessage(std::string message);

    void pasteFromClipboard();
    void pickScreenshotsFromDisk();
    void removeScreenshot(const platform::UUID& id);
    // Starts a submission of the form as it is now; its end is written back
    // on the GUI thread.
    void submitFeedback();
    // Back to an empty note from the receipt: kind, e-mail, name and status line stay.
    void sendAnother();
    void openInBrowser() const;

    // "image/jpeg", "image/webp", "image/gif" by the extension (any case); else "image/png".
    static std::string mimeTypeForFile(const std::filesystem::path& file);
    // The submit button's text.
    std::string submitText() const;

private:
    ZentoFeedbackSheetState(std::string appName, ZentoAppVersion version, ZentoLanguage language,
                            std::optional<std::string> baseURL, Services services);
    void changed();
    void finishSubmission(std::optional<ZentoFeedbackReceipt> receipt, std::exception_ptr error);

    std::string appName_;
    ZentoAppVersion version_;
    ZentoLanguage language_;
    std::optional<std::string> baseURL_;
    Services services_;
    std::function<void()> onChange_;

    ZentoFeedbackKind kind_ = ZentoFeedbackKind::feature;
    std::string email_;
    std::string senderName_;
    std::string subject_;
    std::string message_;
    std::vector<ZentoFeedbackScreenshot> screenshots_;
    bool isSubmitting_ = false;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> statusHint_;
    std::optional<ZentoFeedbackReceipt> receipt_;
};

} // namespace zentokit
