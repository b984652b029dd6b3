/*
 * Tests the feedback sheet from its state object up to the widgets: attaching screenshots from the
 * clipboard and the file chooser, sending a note, reading clipboard images, and opening the
 * feedback page from a button. Clipboard, chooser and submission reach the state as injected
 * services, so fakes can take their place. Sending runs as a coroutine that advances with the Qt
 * event loop, which is why tests spin the loop until a receipt, an error or a held completion
 * appears. A held submission lets a test edit the form or close the sheet halfway.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Platform/HTTPClient.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/Design/ZentoBrandMark.hpp"
#include "ZentoKit/Design/ZentoFeedbackButton.hpp"
#include "ZentoKit/Design/ZentoFeedbackSheet.hpp"
#include "ZentoKit/UI/ZentoClipboardScreenshotReader.hpp"
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"
#include "ZentoKitUI/Support/UiTestSupport.hpp"

namespace zentokit {
namespace {

using zentotest::TempDir;

const ZentoAppVersion kVersion{"1.2.0", "7"};
// A screenshot of exactly this size is still accepted and one byte more is refused; the cases
// below check both sides.
constexpr std::size_t kLimit = ZentoFeedbackService::maxScreenshotBytes;

std::string tooMany() { return ZentoFeedbackError::tooManyScreenshots(5).errorDescription(); }
std::string tooLarge() { return ZentoFeedbackError::screenshotTooLarge(5).errorDescription(); }

// Encodes a small image of one colour in memory. If Qt has no writer for the format, save() fails
// and the result is empty.
QByteArray encoded(const char* format) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(QColor(30, 140, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The bytes are filler and do not decode as an image, which is enough where names, counts and
// sizes matter. Each call makes a new id, which removal goes by.
ZentoFeedbackScreenshot shot(const std::string& name, std::size_t size = 16) {
    return {platform::UUID(), name, "image/png", platform::Bytes(size, 7)};
}

// A submission that waits until the test lets it finish, then reports the
// note it was handed as it is at that moment.
struct PendingSubmission {
    // Null until the submission has started to wait, so a test can spin until it is set.
    // complete() empties it again.
    std::unique_ptr<platform::detail::Completion<ZentoFeedbackReceipt>> completion;
    std::optional<ZentoFeedbackSubmission> sent;
    bool finished = false;

    // The returned function shares ownership of this object and so keeps it alive. A lambda's
    // captures stay in the lambda and are not copied into the coroutine's frame, so the function
    // must outlive the submission it started.
    ZentoFeedbackSheetState::Submitter submitter(std::shared_ptr<PendingSubmission> self) {
        return [self](ZentoFeedbackSubmission note) -> asio::awaitable<ZentoFeedbackReceipt> {
            // Named first: GCC 12 destroys lambda temporaries of a co_await expression twice.
            auto keep = [self](auto handed) { self->completion = std::move(handed); };
            auto ignoreCancel = [] {};
            auto waiting = platform::detail::awaitCompletion<ZentoFeedbackReceipt>(keep, ignoreCancel);
            // Suspends until the test calls complete(). By then the keep callback has handed the
            // completion over.
            auto receipt = co_await std::move(waiting);
            self->sent = note;
            self->finished = true;
            co_return receipt;
        };
    }

    void complete(ZentoFeedbackReceipt receipt) {
        // The assertion leaves the function when nothing is waiting. As the completion is moved
        // out below, a second call also ends here instead of finishing the same submission twice.
        ASSERT_TRUE(completion);
        auto taken = std::move(completion);
        taken->complete(nullptr, std::move(receipt));
    }
};

bool spinUntil(const std::function<bool()>& done) {
    // Works off pending events in at most 500 rounds, since coroutine steps and state changes
    // arrive through the event loop. The condition is read once more at the end, so success in the
    // last round counts and running out of rounds gives false.
    for (int i = 0; i < 500 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

struct FakePicker final : ZentoScreenshotFilePicker {
    // No value means that the chooser was cancelled.
    std::optional<std::vector<std::filesystem::path>> files;
    std::optional<std::vector<std::filesystem::path>> chooseFiles() override { return files; }
};

// Builds a state whose services read the members below. The clipboard lambda looks at the member
// when it is called, so a test sets clipboard to decide what the next paste finds, and sets the
// picker's files in the same way.
class FeedbackSheetStateTest : public ::testing::Test {
protected:
    std::shared_ptr<ZentoFeedbackSheetState> make() {
        ZentoFeedbackSheetState::Services services;
        services.readClipboard = [this] { return clipboard; };
        services.filePicker = picker;
        services.submit = pending->submitter(pending);
        return ZentoFeedbackSheetState::make("Zento Quarn", kVersion, ZentoLanguage::en, "http://127.0.0.1:9",
                                             std::move(services));
    }

    std::filesystem::path file(const std::string& name, std::uintmax_t size) {
        const auto path = dir / name;
        zentotest::writeFile(path, "");
        // Sets the length without writing contents, so even a file of several gigabytes needs no
        // such amount of data in memory.
        std::filesystem::resize_file(path, size);
        return path;
    }

    void attach(ZentoFeedbackSheetState& state, int count) {
        // Goes through the real paste path, so a count above five leaves five attached and the
        // error set. It overwrites clipboard, so a test has to set its own value afterwards.
        for (int i = 0; i < count; ++i) {
            clipboard = shot("clipboard-" + std::to_string(i) + ".png");
            state.pasteFromClipboard();
        }
    }

    TempDir dir;
    std::optional<ZentoFeedbackScreenshot> clipboard;
    std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
    std::shared_ptr<PendingSubmission> pending = std::make_shared<PendingSubmission>();
};

TEST_F(FeedbackSheetStateTest, PastingFollowsTheLimitsAndTheStatusLine) {
    const std::string pasted = "Screenshot pasted from clipboard.";
    const std::string noImage = "No image found on the clipboard right now. Take a screenshot first, then click Paste.";
    struct Case {
        const char* name;
        int attached;
        std::optional<std::string> earlierError;
        std::optional<ZentoFeedbackScreenshot> clipboard;
        std::optional<std::string> error;
        std::optional<std::string> status;
        std::size_t count;
    };
    // The status text of a row that expects an error is not compared: the check below uses the
    // earlier hint instead, as a refused paste must leave it alone.
    const Case cases[] = {
        {"five attached", 5, std::nullopt, shot("sixth.png"), tooMany(), pasted, 5},
        {"no image after an error", 0, tooMany(), std::nullopt, std::nullopt, noImage, 0},
        {"image over the limit", 1, std::nullopt, shot("huge.png", kLimit + 1), tooLarge(), pasted, 1},
        {"image at the limit", 0, std::nullopt, shot("exact.png", kLimit), std::nullopt, pasted, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto state = make();
        attach(*state, test.attached);
        if (test.earlierError) {
            attach(*state, 6); // the sixth leaves the error row set
            ASSERT_EQ(state->errorMessage(), test.earlierError);
            // Walks over a copy, because removeScreenshot changes the list. The paste under test
            // then starts from an empty list.
            for (auto copy = state->screenshots(); const auto& attached : copy) {
                state->removeScreenshot(attached.id);
            }
        }
        // Taken after the preparation, since attach() pastes and so changes the hint itself.
        const auto statusBefore = state->statusHint();
        clipboard = test.clipboard;
        state->pasteFromClipboard();
        EXPECT_EQ(state->errorMessage(), test.error);
        EXPECT_EQ(state->statusHint(), test.error ? statusBefore : test.status);
        EXPECT_EQ(state->screenshots().size(), test.count);
    }
}

TEST_F(FeedbackSheetStateTest, PickingAddsReadableFilesInOrderAndStopsAtTheLimit) {
    zentotest::writeFile(dir / "a.png", "first");
    zentotest::writeFile(dir / "b.png", "second");
    zentotest::writeFile(dir / "Shot.JPG", "jpeg bytes");
    zentotest::writeFile(dir / "noext", "png bytes");
    zentotest::writeFile(dir / "empty.png", "");
    // Far larger than memory would like: only its size may be looked at.
    const auto huge = file("huge.png", std::uintmax_t{8} << 30);
    const auto justOver = file("over.webp", kLimit + 1);

    {
        SCOPED_TRACE("four attached, three chosen");
        auto state = make();
        // Leaves one free place: a.png takes it, b.png meets the limit and ends the loop, and the
        // third file is not reached.
        attach(*state, 4);
        // Were the third file looked at, the error would speak of its size.
        picker->files = std::vector<std::filesystem::path>{dir / "a.png", dir / "b.png", justOver};
        state->pickScreenshotsFromDisk();
        ASSERT_EQ(state->screenshots().size(), 5u);
        EXPECT_EQ(state->screenshots().back().filename, "a.png");
        EXPECT_EQ(state->errorMessage(), tooMany());
    }
    {
        SCOPED_TRACE("over-size, upper-case extension, no extension");
        auto state = make();
        // The over-size file sets the error and is passed over, the missing and the empty one add
        // nothing, and the last two are still attached. Unlike the limit on the count, a bad file
        // does not end the loop.
        picker->files = std::vector<std::filesystem::path>{huge, dir / "missing.png", dir / "empty.png", dir / "Shot.JPG", dir / "noext"};
        state->pickScreenshotsFromDisk();
        ASSERT_EQ(state->screenshots().size(), 2u);
        EXPECT_EQ(state->screenshots()[0].filename, "Shot.JPG");
        EXPECT_EQ(state->screenshots()[0].mimeType, "image/jpeg");
        EXPECT_EQ(state->screenshots()[0].data, platform::Bytes({'j', 'p', 'e', 'g', ' ', 'b', 'y', 't', 'e', 's'}));
        EXPECT_EQ(state->screenshots()[1].mimeType, "image/png");
        // The error from the first file survives the later successes.
        EXPECT_EQ(state->errorMessage(), tooLarge());
        EXPECT_FALSE(state->statusHint());
    }
    {
        SCOPED_TRACE("cancelled chooser");
        auto state = make();
        // The sixth paste leaves an error set. A cancelled chooser must clear it and keep the five
        // attachments.
        attach(*state, 6);
        picker->files.reset();
        state->pickScreenshotsFromDisk();
        EXPECT_FALSE(state->errorMessage());
        EXPECT_EQ(state->screenshots().size(), 5u);
    }
    // The extension is matched without regard to case, and one without a mapping of its own, here
    // .tiff, falls back to image/png.
    for (const auto& [name, type] : {std::pair{"x.jpeg", "image/jpeg"}, {"x.WebP", "image/webp"}, {"x.gif", "image/gif"},
                                     {"x.tiff", "image/png"}, {"x.png", "image/png"}}) {
        EXPECT_EQ(ZentoFeedbackSheetState::mimeTypeForFile(name), type) << name;
    }
}

TEST_F(FeedbackSheetStateTest, RemovingKeepsTheOthersInOrder) {
    auto state = make();
    attach(*state, 3);
    // These are copies of the names, as the list they come from changes with the removal.
    const auto first = state->screenshots()[0].filename;
    const auto third = state->screenshots()[2].filename;
    state->removeScreenshot(state->screenshots()[1].id);
    ASSERT_EQ(state->screenshots().size(), 2u);
    EXPECT_EQ(state->screenshots()[0].filename, first);
    EXPECT_EQ(state->screenshots()[1].filename, third);
}

TEST_F(FeedbackSheetStateTest, ASubmissionSendsTheFormAsItWasAndAnotherNoteKeepsTheSender) {
    auto state = make();
    state->selectKind(ZentoFeedbackKind::bug);
    state->setEmail("ada@example.com");
    state->setSenderName("Ada");
    state->setSubject("Sites vanish");
    state->setMessage("After a restart the parked folders are gone.");
    attach(*state, 1);
    int changes = 0;
    // Registered after the form is filled, so the count covers the submission and what follows,
    // not the setup.
    state->setOnChange([&] { ++changes; });

    state->submitFeedback();
    // The flag and the button text change within the call itself, before the event loop has run.
    EXPECT_TRUE(state->isSubmitting());
    EXPECT_EQ(state->submitText(), "Sending…");
    // From here on the submission is suspended with its note. The edits that follow are those of a
    // user who keeps typing during the sending.
    ASSERT_TRUE(spinUntil([&] { return pending->completion != nullptr; }));
    state->selectKind(ZentoFeedbackKind::general);
    state->setEmail("other@example.com");
    state->setSubject("Changed");
    state->setMessage("Typed while sending.");
    attach(*state, 1);

    pending->complete({"ABC-1", 1, "Thanks"});
    ASSERT_TRUE(spinUntil([&] { return state->receipt().has_value(); }));
    ASSERT_TRUE(pending->sent);
    // These are the values from before submitFeedback, with one screenshot although two are
    // attached by now: later edits must not reach a note that is already on its way.
    EXPECT_EQ(pending->sent->kind, ZentoFeedbackKind::bug);
    EXPECT_EQ(pending->sent->email, "ada@example.com");
    EXPECT_EQ(pending->sent->senderName, "Ada");
    EXPECT_EQ(pending->sent->subject, "Sites vanish");
    EXPECT_EQ(pending->sent->message, "After a restart the parked folders are gone.");
    EXPECT_EQ(pending->sent->screenshots.size(), 1u);
    EXPECT_EQ(pending->sent->baseURL, "http://127.0.0.1:9");
    EXPECT_FALSE(state->isSubmitting());
    EXPECT_GT(changes, 0);

    const auto status = state->statusHint();
    // Clears the receipt, subject, message, attachments and error. Kind, email and name stay as
    // last entered, and so does the status hint.
    state->sendAnother();
    EXPECT_FALSE(state->receipt());
    EXPECT_EQ(state->kind(), ZentoFeedbackKind::general);
    EXPECT_EQ(state->email(), "other@example.com");
    EXPECT_EQ(state->senderName(), "Ada");
    EXPECT_EQ(state->statusHint(), status);
    EXPECT_EQ(state->subject(), "");
    EXPECT_EQ(state->message(), "");
    EXPECT_TRUE(state->screenshots().empty());
    EXPECT_FALSE(state->errorMessage());
}

TEST_F(FeedbackSheetStateTest, AFailedSubmissionShowsItsTextAndKeepsTheForm) {
    ZentoFeedbackSheetState::Services services;
    services.submit = [](ZentoFeedbackSubmission) -> asio::awaitable<ZentoFeedbackReceipt> {
        // The co_return below is not reached, yet it is what makes this lambda a coroutine, so the
        // exception comes out of awaiting the result and not out of the call.
        throw ZentoFeedbackError::messageTooShort();
        co_return ZentoFeedbackReceipt{};
    };
    auto state = ZentoFeedbackSheetState::make("App", kVersion, ZentoLanguage::en, std::nullopt, std::move(services));
    state->setMessage("short");
    state->submitFeedback();
    // A failure brings no receipt, so the end of the submission is the sign to wait for.
    ASSERT_TRUE(spinUntil([&] { return !state->isSubmitting(); }));
    EXPECT_EQ(state->errorMessage(), ZentoFeedbackError::messageTooShort().errorDescription());
    EXPECT_EQ(state->message(), "short");
    EXPECT_FALSE(state->receipt());
}

TEST_F(FeedbackSheetStateTest, ASheetClosedDuringASubmissionIsNeverWrittenTo) {
    // A weak pointer lets the test see when the state is freed without keeping it alive itself.
    std::weak_ptr<ZentoFeedbackSheetState> held;
    {
        // The sheet is destroyed at the end of this block while its submission still waits, which
        // leaves the state to the running submission.
        ZentoFeedbackSheetState::Services services;
        services.submit = pending->submitter(pending);
        auto sheet = std::make_unique<ZentoFeedbackSheet>("App", kVersion, ZentoProductPalette::deepEmerald,
                                                          ZentoLanguage::en, std::nullopt, [] {}, std::move(services));
        held = sheet->state();
        sheet->state()->submitFeedback();
        ASSERT_TRUE(spinUntil([&] { return pending->completion != nullptr; }));
    }
    ASSERT_FALSE(held.expired()); // the submission still holds the state
    pending->complete({"LATE-1", 0, "late"});
    // The end of the submission lets go of the state. The finished flag then shows that the
    // coroutine ran to its end and was not dropped with the sheet.
    ASSERT_TRUE(spinUntil([&] { return held.expired(); }));
    EXPECT_TRUE(pending->finished);
}

// --- Clipboard reader ------------------------------------------------------------------------

TEST(ClipboardScreenshotReaderTests, TakesPNGThenTIFFThenAnyImage) {
    const auto clock = [] {
        // 900 milliseconds past the second: the file name below carries 1700000000, so the time is
        // cut to whole seconds and not rounded up.
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'900));
    };
    const QByteArray png = encoded("PNG");
    const QByteArray tiff = encoded("TIFF");
    // An empty result here would turn the TIFF cases below into tests of empty data.
    ASSERT_FALSE(tiff.isEmpty());

    QMimeData both;
    both.setData("image/png", png);
    both.setData("image/tiff", tiff);
    const auto fromBoth = ZentoClipboardScreenshotReader::read(&both, clock);
    ASSERT_TRUE(fromBoth);
    // PNG data is passed on byte for byte and not encoded again, even with a TIFF beside it.
    EXPECT_EQ(fromBoth->data, platform::Bytes(png.begin(), png.end()));
    EXPECT_EQ(fromBoth->filename, "clipboard-1700000000.png");
    EXPECT_EQ(fromBoth->mimeType, "image/png");

    QMimeData emptyPNG;
    // A PNG entry that is present but empty counts as missing, so the reader moves on to the TIFF
    // and converts it to PNG.
    emptyPNG.setData("image/png", QByteArray());
    emptyPNG.setData("image/tiff", tiff);
    const auto converted = ZentoClipboardScreenshotReader::read(&emptyPNG, clock);
    ASSERT_TRUE(converted);
    const QImage decoded = QImage::fromData(QByteArray(reinterpret_cast<const char*>(converted->data.data()),
                                                       static_cast<qsizetype>(converted->data.size())),
                                            "PNG");
    EXPECT_EQ(decoded.size(), QSize(8, 6));
    EXPECT_EQ(QColor(decoded.pixel(3, 3)), QColor(30, 140, 90));

    TempDir dir;
    const QByteArray jpeg = encoded("JPEG");
    zentotest::writeFile(dir / "shot.jpg", std::string(jpeg.begin(), jpeg.end()));
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "shot.jpg").string()))});
    const auto fromFile = ZentoClipboardScreenshotReader::read(&file, clock);
    ASSERT_TRUE(fromFile);
    // P and N follow the first byte of the PNG signature, so the JPEG file was encoded anew. Its
    // pixels are not compared, as JPEG is lossy.
    EXPECT_TRUE(fromFile->data.size() > 8 && fromFile->data[1] == 'P' && fromFile->data[2] == 'N');

    QMimeData text;
    text.setText("just words");
    EXPECT_FALSE(ZentoClipboardScreenshotReader::read(&text, clock));
    QMimeData notAnImage;
    // The type alone is not enough: data that does not decode gives no screenshot, just as plain
    // text does.
    notAnImage.setData("image/tiff", "not a tiff");
    EXPECT_FALSE(ZentoClipboardScreenshotReader::read(&notAnImage, clock));
}

// --- Widgets ---------------------------------------------------------------------------------

TEST(FeedbackButtonTests, TheLabelledLookOpensTheLocalizedPage) {
    TempDir dir;
    const auto record = dir / "opened.txt";
    // A fake xdg-open that writes its first argument to a temporary name and then renames it. The
    // record thus appears complete, and the loop below can take its existence as the sign to read
    // it.
    zentotest::writeFile(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"" + record.string() +
                                                   ".tmp\"\nmv \"" + record.string() + ".tmp\" \"" + record.string() +
                                                   "\"\n");
    std::filesystem::permissions(dir / "bin/xdg-open", std::filesystem::perms::owner_all);
    // The fake's directory goes first, so it is found before a real xdg-open. The old value is
    // kept because the script needs mv.
    zentotest::ScopedEnvironment path({{"PATH", (dir / "bin").string() + ":" + std::getenv("PATH")}});

    ZentoFeedbackButton button("Zento Quarn", kVersion, ZentoFeedbackKind::feature, ZentoLanguage::tr,
                               ZentoFeedbackButtonStyle::labeledPill, "http://127.0.0.1:9");
    EXPECT_EQ(button.labelText(), QStringLiteral("Geri Bildirim & Fikir Gönder"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Sizi dinliyoruz — Hata bildir veya fikir paylaş"));
    zentotest::showAndWait(button);
    QTest::mouseClick(&button, Qt::LeftButton);
    // Waits up to 200 * 50 ms = 10 seconds, since the script runs in a process of its own.
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string opened = zentotest::readFile(record);
    // Checked in two parts, because the value of os between them depends on the machine. In the
    // second part the app name is in lower case and without its space.
    EXPECT_TRUE(opened.starts_with("http://127.0.0.1:9/tr/geri-bildirim?type=feature&source=desktop_app&os=")) << opened;
    EXPECT_NE(opened.find("&app=zentoquarn&version=1.2.0"), std::string::npos) << opened;
}

TEST(FeedbackButtonTests, TheCompactLookKeepsItsSize) {
    QWidget container;
    auto* row = new QHBoxLayout(&container);
    auto* button = new ZentoFeedbackButton("App", kVersion, ZentoFeedbackKind::feature, ZentoLanguage::en,
                                           ZentoFeedbackButtonStyle::compactIcon, std::nullopt);
    // The layout gives the button the container as its parent, which then deletes it.
    row->addWidget(button);
    container.resize(120, 40);
    zentotest::showAndWait(container);
    const QSize before = button->size();
    // Far more room than before: a button that stretched with the layout would change its size.
    // The layout acts on the new size when events run.
    container.resize(640, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(button->size(), before);
    EXPECT_EQ(button->size(), button->sizeHint());
    // The compact look has no text, so the help text serves as the accessible name for screen
    // readers.
    EXPECT_TRUE(button->labelText().isEmpty());
    EXPECT_EQ(button->accessibleName().toStdString(), ZentoFeedbackButton::helpText(ZentoLanguage::en));
}

class FeedbackSheetTest : public ::testing::Test {
protected:
    // An empty onClose builds a sheet without close buttons. The submission finishes without
    // waiting and returns the receipt member, which a test sets beforehand.
    std::unique_ptr<ZentoFeedbackSheet> sheet(std::function<void()> onClose, ZentoLanguage language = ZentoLanguage::en) {
        ZentoFeedbackSheetState::Services services;
        services.readClipboard = [this] { return clipboard; };
        services.filePicker = std::make_shared<FakePicker>();
        services.submit = [this](ZentoFeedbackSubmission) -> asio::awaitable<ZentoFeedbackReceipt> { co_return receipt; };
        return std::make_unique<ZentoFeedbackSheet>("Zento Quarn", kVersion, ZentoProductPalette::deepEmerald, language,
                                                    std::nullopt, std::move(onClose), std::move(services));
    }

    std::optional<ZentoFeedbackScreenshot> clipboard;
    ZentoFeedbackReceipt receipt;
};

TEST_F(FeedbackSheetTest, TheReceiptShowsTheReferenceAndTheAttachmentCount) {
    for (const auto& [count, shown] : {std::pair{3, true}, {0, false}}) {
        receipt = {"ABC-1", count, "Thank you! Your feedback has been received."};
        auto view = sheet([] {});
        // isVisible() is false for a child of a hidden window, so the sheet must be on screen
        // before the checks below.
        zentotest::showAndWait(*view);
        view->state()->submitFeedback();
        ASSERT_TRUE(spinUntil([&] { return view->state()->receipt().has_value(); }));
        auto* pill = view->findChild<ZentoCapsuleLabel*>("referencePill");
        ASSERT_NE(pill, nullptr);
        EXPECT_EQ(pill->text(), QStringLiteral("Reference: ABC-1"));
        EXPECT_TRUE(pill->isVisible());
        auto* attachments = view->findChild<QLabel*>("attachmentCount");
        ASSERT_NE(attachments, nullptr);
        // With a count of 0 the label still exists but is hidden, hence the separate null check
        // before this one.
        EXPECT_EQ(attachments->isVisible(), shown) << count;
        if (shown) {
            EXPECT_EQ(attachments->text(), QStringLiteral("\U0001F4CE 3"));
        }
        // The form's button is hidden rather than deleted, so the lookup still finds it. The done
        // button is there because onClose was given.
        EXPECT_FALSE(view->findChild<QWidget*>("submitButton")->isVisible());
        EXPECT_NE(view->findChild<QWidget*>("doneButton"), nullptr);
    }
}

TEST_F(FeedbackSheetTest, AThumbnailShowsItsImageOnlyWhenTheDataIsOne) {
    auto view = sheet([] {});
    const QByteArray png = encoded("PNG");
    clipboard = ZentoFeedbackScreenshot{platform::UUID(), "a.png", "image/png", platform::Bytes(png.begin(), png.end())};
    view->state()->pasteFromClipboard();
    // Claims to be image/png but does not decode: the thumbnail must go by the data, not by the
    // type or the file name.
    clipboard = ZentoFeedbackScreenshot{platform::UUID(), "b.png", "image/png", platform::Bytes{'n', 'o', 'p', 'e'}};
    view->state()->pasteFromClipboard();
    const auto thumbnails = view->findChildren<QWidget*>("thumbnail");
    ASSERT_EQ(thumbnails.size(), 2);
    EXPECT_TRUE(thumbnails[0]->property("hasImage").toBool());
    EXPECT_FALSE(thumbnails[1]->property("hasImage").toBool());
    EXPECT_EQ(thumbnails[1]->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 2); // size and remove
    view->findChildren<QAbstractButton*>("removeScreenshot")[0]->click();
    // No events are processed after the click, so the removed thumbnail must be gone from the tree
    // at once and not at some later turn of the loop.
    ASSERT_EQ(view->findChildren<QWidget*>("thumbnail").size(), 1);
    EXPECT_EQ(view->state()->screenshots()[0].filename, "b.png");
}

TEST_F(FeedbackSheetTest, EscapeAndTheCloseButtonsNeedOnClose) {
    {
        SCOPED_TRACE("without onClose");
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto view = sheet({});
        // Ownership passes to the dialog, which becomes the sheet's parent when the layout takes
        // it.
        auto* raw = view.release();
        layout->addWidget(raw);
        zentotest::showAndWait(dialog);
        EXPECT_EQ(raw->findChild<QWidget*>("closeButton"), nullptr);
        EXPECT_EQ(raw->findChild<QWidget*>("doneButton"), nullptr);
        EXPECT_GE(raw->minimumWidth(), 560);
        EXPECT_GE(raw->minimumHeight(), 540);
        raw->activateWindow();
        raw->setFocus();
        // A QDialog closes on an Escape that reaches it. Without onClose the sheet has to keep the
        // key to itself, so that the dialog around it stays open.
        QTest::keyClick(raw, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog.isVisible());
    }
    {
        SCOPED_TRACE("with onClose");
        int closed = 0;
        auto view = sheet([&] { ++closed; });
        zentotest::showAndWait(*view);
        view->setFocus();
        // Escape and the close button lead to the same callback, once each, so the count goes to 1
        // and then to 2.
        QTest::keyClick(view.get(), Qt::Key_Escape);
        EXPECT_EQ(closed, 1);
        view->findChild<QAbstractButton*>("closeButton")->click();
        EXPECT_EQ(closed, 2);
    }
}

TEST_F(FeedbackSheetTest, ArabicLaysTheSheetOutRightToLeft) {
    auto arabic = sheet({}, ZentoLanguage::ar);
    arabic->resize(600, 700);
    zentotest::showAndWait(*arabic);
    EXPECT_EQ(arabic->layoutDirection(), Qt::RightToLeft);
    auto* mark = arabic->findChild<ZentoBrandMark*>();
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->layoutDirection(), Qt::RightToLeft);
    // mapTo gives the mark's left edge in the sheet's coordinates, which lies past the middle when
    // the layout is mirrored. The English sheet below has the same size and needs the mark in its
    // left half, so a mark with a fixed place cannot pass both checks.
    EXPECT_GT(mark->mapTo(arabic.get(), QPoint(0, 0)).x(), arabic->width() / 2);

    auto english = sheet({});
    english->resize(600, 700);
    zentotest::showAndWait(*english);
    EXPECT_EQ(english->layoutDirection(), Qt::LeftToRight);
    EXPECT_LT(english->findChild<ZentoBrandMark*>()->mapTo(english.get(), QPoint(0, 0)).x(), english->width() / 2);
}

} // namespace
} // namespace zentokit
