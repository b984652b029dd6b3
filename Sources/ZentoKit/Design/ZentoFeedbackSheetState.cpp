/*
 * Holds the state behind a feedback form and turns it into a submission. Setters and the two
 * screenshot entry points store their result and then call changed(), which lets a listener redraw
 * from the current fields. submitFeedback() copies those fields into a note and starts a
 * coroutine, whose outcome comes back through finishSubmission() as either a receipt or an error
 * text. Clipboard, file chooser and sender are injected through Services. The object must be owned
 * by a shared_ptr, which make() provides, because submitting calls shared_from_this().
 */
#include "ZentoKit/Design/ZentoFeedbackSheetState.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include "Platform/HTTPClient.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"
#include "ZentoKit/UI/ZentoUiTask.hpp"

namespace zentokit {

namespace {

const std::size_t kMaxBytes = ZentoFeedbackService::maxScreenshotBytes;
const int kMaxCount = ZentoFeedbackService::maxScreenshots;
// Used only in the error text. Integer division drops any part of a megabyte, so a limit of 2.5 MB
// would read as 2.
const int kMaxMB = static_cast<int>(kMaxBytes / (1024 * 1024));

// The caller passes over skipped silently but reports tooLarge to the user.
enum class FileRead { ok, skipped, tooLarge };

// The size is taken before anything is read, so a huge file is never read;
// the read stops one byte past the limit in case the file grew meanwhile.
FileRead readScreenshotFile(const std::filesystem::path& file, platform::Bytes& bytes) {
    // The error_code overloads report failure through their result, so a missing file or a denied
    // path ends as skipped instead of throwing.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return FileRead::skipped;
    }
    const auto size = std::filesystem::file_size(file, error);
    if (error) {
        return FileRead::skipped;
    }
    if (size > kMaxBytes) {
        return FileRead::tooLarge;
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return FileRead::skipped;
    }
    bytes.resize(kMaxBytes + 1);
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Only bad() is tested here: a file shorter than the buffer sets eofbit and failbit on a
    // normal read, so testing fail() would reject nearly every valid file.
    if (stream.bad()) {
        return FileRead::skipped;
    }
    // Trims the buffer to what was really read. A file of exactly kMaxBytes passes, while one
    // extra byte gives kMaxBytes + 1 and is refused below.
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    if (bytes.empty()) {
        return FileRead::skipped;
    }
    return bytes.size() > kMaxBytes ? FileRead::tooLarge : FileRead::ok;
}

std::string lowercased(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // non-ASCII bytes become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

ZentoFeedbackSheetState::ZentoFeedbackSheetState(std::string appName, ZentoAppVersion version, ZentoLanguage language,
                                                 std::optional<std::string> baseURL, Services services)
    : appName_(std::move(appName)), version_(std::move(version)), language_(language), baseURL_(std::move(baseURL)),
      services_(std::move(services)) {}

std::shared_ptr<ZentoFeedbackSheetState> ZentoFeedbackSheetState::make(std::string appName, ZentoAppVersion version,
                                                                       ZentoLanguage language,
                                                                       std::optional<std::string> baseURL,
                                                                       Services services) {
    // Only submit gets a default here, so submitFeedback() can call it unchecked. readClipboard
    // and filePicker may stay empty and are tested where they are used.
    if (!services.submit) {
        services.submit = liveSubmitter();
    }
    return std::shared_ptr<ZentoFeedbackSheetState>(new ZentoFeedbackSheetState(
        std::move(appName), std::move(version), language, std::move(baseURL), std::move(services)));
}

ZentoFeedbackSheetState::Submitter ZentoFeedbackSheetState::liveSubmitter() {
    // The lambda captures nothing and takes the note by value, so the suspended coroutine owns its
    // data and doesn't depend on the lambda object staying alive.
    return [](ZentoFeedbackSubmission note) -> asio::awaitable<ZentoFeedbackReceipt> {
        // Built before it is awaited: GCC 12 may destroy temporaries of a co_await expression twice.
        auto sending = ZentoFeedbackService::submit(
            std::move(note.appName), std::move(note.version), note.kind, std::move(note.email),
            std::move(note.senderName), std::move(note.subject), std::move(note.message), std::move(note.screenshots),
            note.language, std::move(note.baseURL), platform::HTTPClient::shared());
        co_return co_await std::move(sending);
    };
}

// Runs the listener synchronously, so fields must be consistent before the call. The setters
// notify even when the value is unchanged; a listener that always writes back through one would
// recurse.
void ZentoFeedbackSheetState::changed() {
    if (onChange_) {
        onChange_();
    }
}

void ZentoFeedbackSheetState::selectKind(ZentoFeedbackKind kind) {
    kind_ = kind;
    changed();
}

void ZentoFeedbackSheetState::setEmail(std::string email) {
    email_ = std::move(email);
    changed();
}

void ZentoFeedbackSheetState::setSenderName(std::string senderName) {
    senderName_ = std::move(senderName);
    changed();
}

void ZentoFeedbackSheetState::setSubject(std::string subject) {
    subject_ = std::move(subject);
    changed();
}

void ZentoFeedbackSheetState::setMessage(std::string message) {
    message_ = std::move(message);
    changed();
}

void ZentoFeedbackSheetState::pasteFromClipboard() {
    errorMessage_.reset();
    // Checked before the clipboard is read, so a full list gives the count error whatever the
    // clipboard holds.
    if (static_cast<int>(screenshots_.size()) >= kMaxCount) {
        errorMessage_ = ZentoFeedbackError::tooManyScreenshots(kMaxCount).errorDescription();
        changed();
        return;
    }
    auto screenshot = services_.readClipboard ? services_.readClipboard() : std::nullopt;
    if (!screenshot) {
        // An empty clipboard is a hint, not an error, so errorMessage_ stays clear.
        statusHint_ = zentoText("No image found on the clipboard right now. Take a screenshot first, then click Paste.",
                                "Panoda görsel bulunamadı. Önce ekran görüntüsü alıp ardından Panodan Yapıştır'a tıklayın.",
                                language_);
        changed();
        return;
    }
    if (screenshot->data.size() > kMaxBytes) {
        errorMessage_ = ZentoFeedbackError::screenshotTooLarge(kMaxMB).errorDescription();
        changed();
        return;
    }
    screenshots_.push_back(std::move(*screenshot));
    statusHint_ = zentoText("Screenshot pasted from clipboard.", "Panodaki ekran görüntüsü eklendi.", language_);
    changed();
}

void ZentoFeedbackSheetState::pickScreenshotsFromDisk() {
    errorMessage_.reset();
    // Redraws before the chooser opens, so an old error is gone even if the user cancels; that is
    // why the cancel path returns without notifying again.
    changed();
    const auto files = services_.filePicker ? services_.filePicker->chooseFiles() : std::nullopt;
    if (!files) {
        return;
    }
    for (const auto& file : *files) {
        // Tested for each file, so a selection can be accepted in part. With one place left and
        // three readable files within the size limit, the first is added and the second sets the
        // error and ends the loop.
        if (static_cast<int>(screenshots_.size()) >= kMaxCount) {
            errorMessage_ = ZentoFeedbackError::tooManyScreenshots(kMaxCount).errorDescription();
            break;
        }
        platform::Bytes bytes;
        switch (readScreenshotFile(file, bytes)) {
        case FileRead::skipped:
            // Unreadable and empty files are passed over without a word.
            continue;
        case FileRead::tooLarge:
            errorMessage_ = ZentoFeedbackError::screenshotTooLarge(kMaxMB).errorDescription();
            // Moves on to the next file, so one oversized file doesn't block the rest; the error
            // stays unless a later one replaces it.
            continue;
        case FileRead::ok:
            screenshots_.push_back(
                ZentoFeedbackScreenshot{platform::UUID(), file.filename().string(), mimeTypeForFile(file), std::move(bytes)});
            break;
        }
    }
    changed();
}

void ZentoFeedbackSheetState::removeScreenshot(const platform::UUID& id) {
    std::erase_if(screenshots_, [&](const ZentoFeedbackScreenshot& screenshot) { return screenshot.id == id; });
    changed();
}

void ZentoFeedbackSheetState::submitFeedback() {
    if (isSubmitting_) {
        return;
    }
    errorMessage_.reset();
    // Set before changed() and before the task starts, so a second call returns at the guard
    // above.
    isSubmitting_ = true;
    // The note is a copy: edits made while sending don't affect it, and the form keeps its
    // contents if sending fails. The initializers are positional, so neighbouring strings swapped
    // by mistake would still compile.
    ZentoFeedbackSubmission note{appName_, version_, kind_,     email_,    senderName_,
                                 subject_, message_, screenshots_, language_, baseURL_};
    changed();
    ZentoUiTask::start(shared_from_this(), services_.submit(std::move(note)),
                       [](ZentoFeedbackSheetState& state, ZentoUiOutcome<ZentoFeedbackReceipt> outcome) {
                           state.finishSubmission(std::move(outcome.value), outcome.error);
                       });
}

// A receipt means success. Without one, error must be non-null, since rethrowing a null
// exception_ptr is undefined.
void ZentoFeedbackSheetState::finishSubmission(std::optional<ZentoFeedbackReceipt> receipt, std::exception_ptr error) {
    isSubmitting_ = false;
    if (receipt) {
        receipt_ = std::move(receipt);
    } else {
        try {
            std::rethrow_exception(error);
        } catch (const ZentoFeedbackError& failure) {
            errorMessage_ = failure.errorDescription();
        } catch (const std::exception& failure) {
            errorMessage_ = failure.what();
        } catch (...) {
            errorMessage_ = ZentoFeedbackError::networkFailure("unknown error").errorDescription();
        }
    }
    changed();
}

// Clears the receipt and what belongs to one note, but keeps kind, e-mail and sender name for the
// next.
void ZentoFeedbackSheetState::sendAnother() {
    receipt_.reset();
    subject_.clear();
    message_.clear();
    screenshots_.clear();
    errorMessage_.reset();
    changed();
}

// Passes on the selected kind but none of the typed text or screenshots.
void ZentoFeedbackSheetState::openInBrowser() const {
    ZentoFeedbackService::openInBrowser(appName_, version_, kind_, language_, baseURL_);
}

// Judges by extension alone, ignoring case: "shot.JPG" gives image/jpeg. Any other or missing
// extension falls through to image/png.
std::string ZentoFeedbackSheetState::mimeTypeForFile(const std::filesystem::path& file) {
    const std::string extension = lowercased(file.extension().string());
    if (extension == ".jpg" || extension == ".jpeg") {
        return "image/jpeg";
    }
    if (extension == ".webp") {
        return "image/webp";
    }
    if (extension == ".gif") {
        return "image/gif";
    }
    return "image/png";
}

std::string ZentoFeedbackSheetState::submitText() const {
    return isSubmitting_ ? zentoText("Sending…", "Gönderiliyor…", language_)
                         : zentoText("Send Feedback", "Geri Bildirimi Gönder", language_);
}

} // namespace zentokit
