#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QWindow>

#include "ZentoKit/Design/ZentoCustomDragTrackingView.hpp"
#include "ZentoKit/Design/ZentoDraggableFloatingPanel.hpp"
#include "ZentoKitUI/Support/UiTestSupport.hpp"

namespace zentokit {
namespace {

// A widget that follows drags itself.
class Canvas : public QWidget, public ZentoCustomDragTrackingView {
public:
    explicit Canvas(QWidget* parent) : QWidget(parent) {}
};

std::string text(QRect frame) {
    return std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " + std::to_string(frame.width()) + "x" +
           std::to_string(frame.height());
}

// A 600 x 600 panel at (100, 100) on the X server, whose pointer the test
// moves by hand: a button under the global point (500, 500) and the kinds of
// control that keep their own drags.
class DraggablePanelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        panel.setGeometry(100, 100, 600, 600);
        button = new QPushButton("Open", &panel);
        button->setGeometry(380, 380, 60, 40);
        field = new QLineEdit(&panel);
        field->setGeometry(20, 20, 200, 30);
        slider = new QSlider(Qt::Horizontal, &panel);
        slider->setGeometry(20, 80, 200, 30);
        auto* scrolled = new QScrollArea(&panel);
        scrolled->setGeometry(20, 140, 200, 120);
        auto* tall = new QWidget;
        tall->setFixedSize(180, 1000);
        scrolled->setWidget(tall);
        scrolled->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scrollBar = scrolled->verticalScrollBar();
        auto* canvas = new Canvas(&panel);
        canvas->setGeometry(20, 300, 200, 100);
        insideCanvas = new QWidget(canvas);
        insideCanvas->setGeometry(10, 10, 50, 50);

        panel.screenMouseLocationProvider = [this] { return pointer; };
        panel.onDragBegan = [this](QRect frame) { log.push_back("began " + text(frame)); };
        panel.onDragMoved = [this](QRect frame) { log.push_back("moved " + text(frame)); };
        panel.onDragEnded = [this](QPoint origin) {
            log.push_back("ended " + std::to_string(origin.x()) + "," + std::to_string(origin.y()));
        };
        panel.onDragCancelled = [this] { log.push_back("cancelled"); };
        panel.onEscapePressed = [this] { log.push_back("escape"); };
        zentotest::showAndWait(panel);
        ASSERT_EQ(panel.frameGeometry().topLeft(), QPoint(100, 100));
    }

    QWindow* window() { return panel.windowHandle(); }
    // Presses at a global point: the window-local position Qt delivers, and the pointer the panel reads.
    void pressAt(QPoint global) {
        pointer = global;
        QTest::mousePress(window(), Qt::LeftButton, {}, global - panel.pos());
    }
    void dragTo(QPoint global) {
        pointer = global;
        QTest::mouseMove(window(), global - panel.pos());
    }
    void releaseAt(QPoint global) {
        pointer = global;
        QTest::mouseRelease(window(), Qt::LeftButton, {}, global - panel.pos());
    }

    ZentoDraggableFloatingPanel panel;
    QPushButton* button = nullptr;
    QLineEdit* field = nullptr;
    QSlider* slider = nullptr;
    QScrollBar* scrollBar = nullptr;
    QWidget* insideCanvas = nullptr;
    QPointF pointer;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(DraggablePanelFixture, ASmallMoveIsAClickNotADrag) {
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    pressAt({500, 500});
    dragTo({503, 500});
    releaseAt({503, 500});
    EXPECT_EQ(log, Log{});
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(panel.pos(), QPoint(100, 100));
}

TEST_F(DraggablePanelFixture, ADragMovesTheWindowAndTheButtonUnderThePressDoesNotClick) {
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    pressAt({500, 500});
    dragTo({505, 500});
    EXPECT_EQ(log, (Log{"began 105,100 600x600", "moved 105,100 600x600"}));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    dragTo({510, 510});
    EXPECT_EQ(log.back(), "moved 110,110 600x600");
    releaseAt({510, 510});
    EXPECT_EQ(log.back(), "ended 110,110");
    EXPECT_EQ(log.size(), 4u);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_FALSE(button->isDown());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr); // pushed once, popped once
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.frameGeometry().topLeft() == QPoint(110, 110); }));

    // The next press on the button, without a drag, clicks it again.
    pressAt({515, 515});
    releaseAt({515, 515});
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(DraggablePanelFixture, EscapeDuringADragCancelsItThenEscapes) {
    pressAt({500, 500});
    dragTo({520, 500});
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_EQ(log, (Log{"began 120,100 600x600", "moved 120,100 600x600", "cancelled", "escape"}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(panel.pos(), QPoint(120, 100)); // left where the drag put it
    releaseAt({520, 500});
    EXPECT_EQ(log.size(), 4u);

    log.clear();
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_EQ(log, Log{"escape"});
}

TEST_F(DraggablePanelFixture, HidingDuringADragCancelsIt) {
    pressAt({500, 500});
    dragTo({520, 500});
    panel.hide();
    EXPECT_EQ(log.back(), "cancelled");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(DraggablePanelFixture, ControlsThatTrackDragsNeverMoveTheWindow) {
    for (QWidget* control : {static_cast<QWidget*>(field), static_cast<QWidget*>(slider),
                             static_cast<QWidget*>(scrollBar), insideCanvas}) {
        SCOPED_TRACE(control->metaObject()->className());
        const QPoint start = control->mapToGlobal(QPoint(control->width() / 2, control->height() / 2));
        pressAt(start);
        dragTo(start + QPoint(40, 30));
        releaseAt(start + QPoint(40, 30));
        EXPECT_EQ(log, Log{});
        EXPECT_EQ(panel.pos(), QPoint(100, 100));
    }
}

} // namespace
} // namespace zentokit
