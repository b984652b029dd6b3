/*
 * Builds the pictures of the feedback button and sheet, the version badge button, and the version
 * and logs view. The sheet runs on in-memory services, a clipboard that returns generated images
 * and a submit coroutine that returns a fixed receipt, so its pictures need neither a network nor
 * the desktop's clipboard. The receipt picture also has to run the event loop, because the receipt
 * arrives asynchronously. The badge and log pictures share a logger fixture that writes to a
 * temporary folder.
 */
#include <QBuffer>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "Gallery/GalleryScene.hpp"
#include "ZentoKit/Design/ZentoFeedbackButton.hpp"
#include "ZentoKit/Design/ZentoFeedbackSheet.hpp"
#include "ZentoKit/Design/ZentoVersionAndLogsView.hpp"
#include "ZentoKit/Design/ZentoVersionBadgeButton.hpp"

namespace zentogallery {
namespace {

using namespace zentokit;

// sampleReleases repeats this version and build as 2.4.0 and 118 for its newest record; keep the
// two in step.
const ZentoAppVersion kVersion{"2.4.0", "118"};

// A small made-up screenshot: a gradient with a few bars, as PNG.
platform::Bytes samplePNG(QColor from, QColor to) {
    QImage image(320, 200, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 320, 200);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    // A new QImage starts with undefined pixels. This fill covers them all, provided both gradient
    // colours are opaque, as they are in the calls below.
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(20, 20, 280, 24), QColor(255, 255, 255, 200));
    painter.fillRect(QRect(20, 60, 180, 14), QColor(255, 255, 255, 140));
    painter.fillRect(QRect(20, 84, 220, 14), QColor(255, 255, 255, 140));
    // Painting has to end before the image is saved, because the painter is still in scope at that
    // point.
    painter.end();
    QByteArray png;
    // The buffer writes straight into png, so the array is declared first and outlives it, and the
    // bytes are there as soon as save returns.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return platform::Bytes(png.begin(), png.end());
}

ZentoFeedbackSheetState::Services stillServices() {
    ZentoFeedbackSheetState::Services services;
    // The counter sits behind a shared pointer because the lambda's call operator is const, and
    // because copies of the lambda must go on counting together. The first call returns the blue
    // image, each later call the red one.
    services.readClipboard = [count = std::make_shared<int>(0)] {
        ++*count;
        return std::optional<ZentoFeedbackScreenshot>(ZentoFeedbackScreenshot{
            platform::UUID(), "clipboard-1700000000.png", "image/png",
            *count == 1 ? samplePNG(QColor(40, 120, 200), QColor(20, 40, 90)) : samplePNG(QColor(200, 90, 60), QColor(60, 20, 80))});
    };
    // The coroutine finishes without waiting for anything. It takes the note by value, so the note
    // lives in the coroutine's own frame. The receipt carries the number of screenshots, which is
    // 2 when both images pasted in sheet are attached.
    services.submit = [](ZentoFeedbackSubmission note) -> asio::awaitable<ZentoFeedbackReceipt> {
        co_return ZentoFeedbackReceipt{"ZQ-FB-2048", static_cast<std::int64_t>(note.screenshots.size()),
                                       "Thank you! Your feedback has been received."};
    };
    return services;
}

std::unique_ptr<QWidget> sheet(ZentoLanguage language, bool withReceipt) {
    auto view = std::make_unique<ZentoFeedbackSheet>("ZentoQuarn", kVersion, kGalleryPalette, language, std::nullopt,
                                                     [] {}, stillServices());
    auto& state = *view->state();
    state.selectKind(ZentoFeedbackKind::bug);
    state.setEmail("ada@example.com");
    state.setSenderName("Ada");
    // Only the subject depends on the language here. The Arabic picture therefore has
    // right-to-left text in one field and the same left-to-right message in the other.
    state.setSubject(language == ZentoLanguage::ar ? "لا تظهر المواقع بعد إعادة التشغيل" : "Sites vanish after a restart");
    state.setMessage("After restarting the host, the parked folders no longer answer under .test until I run park again.");
    // Pasting twice attaches two images that look different, since the clipboard service changes
    // its image after the first call.
    state.pasteFromClipboard();
    state.pasteFromClipboard();
    if (withReceipt) {
        // The receipt is not expected right after this call; it turns up while events are
        // processed. The loop stops as soon as there is one. Each round takes at most 10 ms and
        // returns early when nothing is pending, so 200 rounds are a ceiling of about two seconds
        // and not a fixed wait. If they run out, the sheet is returned as it stands, without a
        // receipt.
        state.submitFeedback();
        for (int i = 0; i < 200 && !state.receipt(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    view->resize(620, withReceipt ? 560 : 800);
    return view;
}

std::unique_ptr<QWidget> feedbackButtons() {
    auto window = groundWindow();
    auto* outer = new QVBoxLayout(window.get());
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(14);
    outer->addWidget(caption(QStringLiteral("Feedback button")));
    // One row for each language, with the icon and the pill style of the same button side by side.
    for (ZentoLanguage language : {ZentoLanguage::en, ZentoLanguage::tr}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(caption(QString::fromUtf8(language.rawValue().data(), static_cast<int>(language.rawValue().size())),
                               ZentoTextStyle::subheadline, 0.72));
        row->addWidget(new ZentoFeedbackButton("ZentoQuarn", kVersion, ZentoFeedbackKind::feature, language,
                                               ZentoFeedbackButtonStyle::compactIcon, std::nullopt));
        row->addWidget(new ZentoFeedbackButton("ZentoQuarn", kVersion, ZentoFeedbackKind::feature, language,
                                               ZentoFeedbackButtonStyle::labeledPill, std::nullopt));
        row->addStretch();
        outer->addLayout(row);
    }
    outer->addStretch();
    window->resize(420, 150);
    return window;
}

// A log of a few days' work in a folder of its own.
std::shared_ptr<ZentoAppLogger> sampleLogger() {
    // The folder is static so that it outlives the views: a local one would delete its files on
    // return, while a view still holds the logger. It is removed when the program exits normally.
    static QTemporaryDir folder;
    auto logger = std::make_shared<ZentoAppLogger>("ZentoQuarn", std::filesystem::path(folder.path().toStdString()) / "logs",
                                                   ZentoAppLogger::sharedMaxFileBytes, 2,
                                                   [] { return kVersion; });
    // Two scenes call this function, and their loggers write to the same path. Clearing first
    // keeps the lines of an earlier call out of the later picture.
    logger->clear();
    // The six lines use all four level methods, info, debug, warn and error, and several
    // categories, so the log view has different kinds of entry to show.
    logger->info("Host started: DNS 127.0.0.1:5353, HTTP 127.0.0.1:8080, HTTPS 127.0.0.1:8443", "host");
    logger->debug("Routing table rebuilt with 12 sites", "router");
    logger->warn("Site shop.test points at a missing folder ~/Sites/shop/public", "registry");
    logger->info("Certificate issued for shop.test, valid 397 days", "tls");
    logger->error("PHP worker exited with status 255 while serving blog.test/index.php; restarting it", "php");
    logger->info("Registry reloaded after a change to sites.json", "registry");
    return logger;
}

// The records are returned newest first. The older one leaves its summary unset and has details
// only, so the list shows both kinds of record.
std::vector<ZentoReleaseLogRecord> sampleReleases() {
    ZentoReleaseLogRecord newest;
    newest.timestamp = "2026-12-10T09:15:42Z";
    newest.app = "ZentoQuarn";
    newest.toVersion = "2.4.0";
    newest.toBuild = 118;
    newest.bumpKind = "minor";
    newest.section = "ui";
    newest.summary = "Version badge opens the release history and the runtime log.";
    newest.details = {"Level filter for the runtime log", "Copy, reveal and clear from the sheet"};
    ZentoReleaseLogRecord older;
    older.timestamp = "2026-11-02T16:40:00Z";
    older.app = "ZentoQuarn";
    older.toVersion = "2.3.1";
    older.toBuild = 112;
    older.bumpKind = "patch";
    older.section = "fix";
    older.details = {"Parked folders are watched again after a reload"};
    return {newest, older};
}

std::unique_ptr<QWidget> versionAndLogs() {
    // The last callback answers every request with an empty list, so the release records in the
    // picture come from sampleReleases.
    auto view = std::make_unique<ZentoVersionAndLogsView>(
        "ZentoQuarn", kVersion, sampleLogger(), kGalleryPalette, ZentoLanguage::en, sampleReleases(), [] {},
        [](const std::string&) { return std::vector<ZentoReleaseLogRecord>{}; });
    view->resize(760, 880);
    return view;
}

std::unique_ptr<QWidget> versionBadgeButton() {
    auto window = groundWindow();
    auto* outer = new QVBoxLayout(window.get());
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(14);
    outer->addWidget(caption(QStringLiteral("Version badge button")));
    // Both buttons share this logger. A second call to sampleLogger would clear the files the
    // first button's logger uses.
    const auto logger = sampleLogger();
    for (bool showBuild : {true, false}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(caption(showBuild ? QStringLiteral("With build and feedback") : QStringLiteral("Tag only"),
                               ZentoTextStyle::subheadline, 0.72));
        // The flag is passed for both trailing options, so a row shows the build number and the
        // feedback entry together or neither of them.
        row->addWidget(new ZentoVersionBadgeButton("ZentoQuarn", kVersion, logger, kGalleryPalette, ZentoLanguage::en,
                                                   showBuild, showBuild));
        row->addStretch();
        outer->addLayout(row);
    }
    outer->addStretch();
    window->resize(380, 130);
    return window;
}

const SceneRegistration buttonRegistration("feedback-button", feedbackButtons);
// sheet takes arguments while a scene's build function takes none, so a lambda fixes them for each
// picture.
const SceneRegistration feedbackSheetRegistration("feedback-sheet",
                                                  [] { return sheet(ZentoLanguage::en, false); });
const SceneRegistration receiptRegistration("feedback-sheet-receipt", [] { return sheet(ZentoLanguage::en, true); });
const SceneRegistration arabicRegistration("feedback-sheet-ar", [] { return sheet(ZentoLanguage::ar, false); });
const SceneRegistration badgeRegistration("version-badge-button", versionBadgeButton);
const SceneRegistration logsRegistration("version-and-logs", versionAndLogs);

} // namespace
} // namespace zentogallery
