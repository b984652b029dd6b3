#include "ZentoKitUI/Support/UiTestSupport.hpp"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QTest>

#include "Support/XvfbServer.hpp"
#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/UI/ZentoQtMainThread.hpp"

namespace zentotest {

namespace {

constexpr int kGoldenChannelTolerance = 3;
constexpr const char* kXvfbScreen = "1280x800x24";
constexpr double kGoldenDifferingShare = 0.002;
// A window manager on a machine busy with every other test may take seconds
// to map a window; a window that never shows fails after this long.
constexpr int kExposeWait = 30000;

std::filesystem::path artifactsFolder() {
    const char* configured = std::getenv("ZENTO_TEST_ARTIFACTS");
    std::filesystem::path folder = configured != nullptr ? configured : ZENTO_TEST_ARTIFACTS_DIR;
    std::filesystem::create_directories(folder);
    return folder;
}

bool channelsNear(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

void fail(const std::source_location& where, const std::string& message) {
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << message;
}

} // namespace

int runUiTests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        // Listing needs no window system.
        return RUN_ALL_TESTS();
    }
    QApplication application(argc, argv);
    zentokit::ZentoFont::usePinnedFamilies();
    zentokit::ZentoQtMainThread mainThread;
    return RUN_ALL_TESTS();
}

QImage grabImage(QWidget& widget) {
    QPixmap pixmap = widget.grab();
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    image.setDevicePixelRatio(1.0);
    return image;
}

QImage grabOnBlack(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.setDevicePixelRatio(1.0);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void expectPixelNear(const QImage& image, int x, int y, const QColor& expected, int tolerance,
                     std::source_location where) {
    if (!image.valid(x, y)) {
        fail(where, "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside the " +
                        std::to_string(image.width()) + " x " + std::to_string(image.height()) + " image");
        return;
    }
    const QColor actual = image.pixelColor(x, y);
    if (std::abs(actual.red() - expected.red()) > tolerance || std::abs(actual.green() - expected.green()) > tolerance ||
        std::abs(actual.blue() - expected.blue()) > tolerance) {
        fail(where, "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is rgb(" +
                        std::to_string(actual.red()) + ", " + std::to_string(actual.green()) + ", " +
                        std::to_string(actual.blue()) + "), expected rgb(" + std::to_string(expected.red()) + ", " +
                        std::to_string(expected.green()) + ", " + std::to_string(expected.blue()) + ") within " +
                        std::to_string(tolerance));
    }
}

void expectMatchesGolden(const QImage& image, const std::string& name, std::source_location where) {
    const std::filesystem::path golden = std::filesystem::path(ZENTO_TESTS_DIR) / "ZentoKitUI" / "Goldens" /
                                         (name + ".png");
    const QImage actual = image.convertToFormat(QImage::Format_ARGB32);
    const char* update = std::getenv("ZENTO_UPDATE_GOLDENS");
    if (update != nullptr && std::string(update) == "1") {
        if (!actual.save(QString::fromStdString(golden.string()), "PNG")) {
            fail(where, "could not write golden " + golden.string());
        }
        return;
    }
    QImage expected(QString::fromStdString(golden.string()));
    if (expected.isNull()) {
        fail(where, "golden " + golden.string() + " is missing (run with ZENTO_UPDATE_GOLDENS=1 to create it)");
        return;
    }
    expected = expected.convertToFormat(QImage::Format_ARGB32);
    if (expected.size() != actual.size()) {
        fail(where, "golden " + name + " is " + std::to_string(expected.width()) + " x " +
                        std::to_string(expected.height()) + ", the image is " + std::to_string(actual.width()) +
                        " x " + std::to_string(actual.height()));
        actual.save(QString::fromStdString((artifactsFolder() / (name + ".actual.png")).string()), "PNG");
        return;
    }
    QImage difference(actual.size(), QImage::Format_ARGB32);
    difference.fill(Qt::black);
    long differing = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            if (!channelsNear(actual.pixel(x, y), expected.pixel(x, y), kGoldenChannelTolerance)) {
                ++differing;
                difference.setPixel(x, y, qRgb(255, 0, 255));
            }
        }
    }
    const long allowed = static_cast<long>(kGoldenDifferingShare * actual.width() * actual.height());
    if (differing > allowed) {
        const std::filesystem::path folder = artifactsFolder();
        actual.save(QString::fromStdString((folder / (name + ".actual.png")).string()), "PNG");
        difference.save(QString::fromStdString((folder / (name + ".diff.png")).string()), "PNG");
        fail(where, "image differs from golden " + name + " in " + std::to_string(differing) +
                        " pixels (at most " + std::to_string(allowed) + " allowed); see " + folder.string());
    }
}

BlackStage::BlackStage(QWidget* parent) : QWidget(parent) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
}

namespace {

bool listsTests(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--gtest_list_tests") {
            return true;
        }
    }
    return false;
}

void execUnderXvfb(int argc, char** argv) {
    ::setenv("ZENTO_XVFB_STARTED", "1", 1);
    std::string serverArguments = std::string("-screen 0 ") + kXvfbScreen;
    std::vector<char*> arguments{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                 serverArguments.data()};
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(argv[i]);
    }
    arguments.push_back(nullptr);
    ::execvp("xvfb-run", arguments.data());
    std::perror("xvfb-run");
    std::exit(127);
}

} // namespace

void runUnderXvfbWhenNoDisplay(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if ((display != nullptr && *display != '\0') || std::getenv("ZENTO_XVFB_STARTED") != nullptr ||
        listsTests(argc, argv)) {
        return;
    }
    execUnderXvfb(argc, argv);
}

bool runUnderOwnXvfb(int argc, char** argv) {
    if (listsTests(argc, argv)) {
        return false;
    }
    // A server of the run's own, on the display number Xvfb itself finds free
    // and reports (`-displayfd`): runs side by side never meet on one display,
    // as they can with the lowest free number `xvfb-run -a` guesses, where one
    // run's ending server takes the socket of another's new one. It lives as
    // long as the program.
    static std::unique_ptr<XvfbServer> server;
    std::string whyNot;
    server = XvfbServer::start(whyNot, kXvfbScreen);
    if (!server) {
        std::fprintf(stderr, "no X server of this run's own: %s\n", whyNot.c_str());
        std::exit(1);
    }
    return true;
}

void showAndWait(QWidget& widget) {
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget, kExposeWait)) {
        ADD_FAILURE() << "the window was never exposed";
    }
}

} // namespace zentotest
