#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "Platform/Desktop/X11WindowState.hpp"
#include "ZentoKit/Design/ZentoFloatingPanel.hpp"
#include "ZentoKit/Design/ZentoFloatingPanelController.hpp"
#include "ZentoKit/Design/ZentoGlassCard.hpp"
#include "ZentoKit/Design/ZentoGroundBackground.hpp"
#include "ZentoKit/Design/ZentoPrimaryButtonStyle.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoStyledButton.hpp"
#include "ZentoKit/UI/ZentoQtMainThread.hpp"
#include "ZentoKitUI/Support/UiTestSupport.hpp"

namespace zentokit {
namespace {

// What the X server itself shows of a window, read back from its framebuffer.
QImage grabFromServer(QWidget& window) {
    QScreen* screen = window.windowHandle()->screen();
    return screen->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(ZentoRealWindowTests, RunsOnTheXServer) {
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
}

TEST(ZentoRealWindowTests, AWindowOnTheGroundWithACardLooksTheSameOnTheServer) {
    QWidget window;
    window.setFixedSize(600, 600);
    ZentoGroundBackground::underlay(window, ZentoProductPalette::deepCobalt);
    auto* content = new QWidget;
    content->setFixedSize(100, 60);
    auto* card = new ZentoGlassCard(content, 10, 12, &window);
    card->move(250, 260);
    card->adjustSize();
    zentotest::showAndWait(window);
    QCoreApplication::processEvents();

    const QImage image = grabFromServer(window);
    ASSERT_EQ(image.size(), QSize(600, 600));
    const ZentoGroundStops stops = groundStops(ZentoProductPalette::deepCobalt);
    zentotest::expectPixelNear(image, 599, 599, toQColor(stops.bottomRight));

    // The card's fill is white at 0.06 over whatever ground lies beneath it.
    const QColor outside = image.pixelColor(card->x() - 1, card->y() + 40);
    const auto lighten = [](int channel) { return static_cast<int>(channel + (255 - channel) * 0.06 + 0.5); };
    zentotest::expectPixelNear(image, card->x() + 20, card->y() + 40,
                               QColor(lighten(outside.red()), lighten(outside.green()), lighten(outside.blue())),
                               4);
}

TEST(ZentoRealWindowTests, ClicksThroughTheServerReachTheButtonAboveTheGround) {
    QWidget window;
    window.resize(240, 120);
    auto* button = new ZentoStyledButton(QStringLiteral("Continue"), ZentoPrimaryButtonStyle(), &window);
    button->setGeometry(60, 40, 120, 30);
    ZentoGroundBackground::underlay(window, ZentoProductPalette::deepViolet)->raise();
    zentotest::showAndWait(window);
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(120, 55));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(ZentoRealWindowTests, TheFloatingPanelAsksForEveryDesktopAboveAllAndNoTaskBar) {
    ZentoFloatingPanelController controller(QSize(200, 120), false);
    const auto content = [] { return std::make_unique<QWidget>(); };
    for (int show = 0; show < 2; ++show) { // hidden panels lose their state: each show sets it again
        controller.show(true, std::nullopt, content);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.panel()));
        const auto window = static_cast<std::uint32_t>(controller.panel()->winId());
        std::vector<std::string> states = platform::X11WindowState::states(window);
        std::sort(states.begin(), states.end());
        states.erase(std::unique(states.begin(), states.end()), states.end());
        for (const char* wanted : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_SKIP_TASKBAR",
                                   "_NET_WM_STATE_STICKY"}) {
            EXPECT_TRUE(std::binary_search(states.begin(), states.end(), std::string(wanted))) << wanted;
        }
        EXPECT_EQ(platform::X11WindowState::desktop(window), 0xFFFFFFFFu) << "every desktop";
        controller.hide();
    }
}

TEST(ZentoRealWindowTests, TheMainThreadBridgeRunsOnTheXcbEventLoop) {
    bool ran = false;
    ZentoQtMainThread::post([&] { ran = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }));
}

} // namespace
} // namespace zentokit
