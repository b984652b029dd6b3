#pragma once

#include <source_location>
#include <string>

#include <QColor>
#include <QImage>
#include <QWidget>

namespace zentotest {

// Runs the GoogleTest suite inside a QApplication with the pinned fonts and
// the main-thread bridge. Both UI test binaries' `main`.
int runUiTests(int argc, char** argv);

// For tests that need a real X server: without a DISPLAY, runs this program
// again under `xvfb-run` (a private server on a free display); returns when
// a display is there.
void runUnderXvfbWhenNoDisplay(int argc, char** argv);
// A private server of the program's own in every case (Xvfb on a display it
// picks itself), for tests that bring their own window manager; false when
// the program only lists its tests.
bool runUnderOwnXvfb(int argc, char** argv);

// The widget as drawn (with its children) at device-pixel ratio 1, as ARGB32.
QImage grabImage(QWidget& widget);

// The widget drawn over opaque black, as its translucent glass would look on
// a dark window: what goldens hold, so a person can read them too.
QImage grabOnBlack(QWidget& widget);

// Each channel of the pixel within `tolerance` of `expected` (alpha ignored).
void expectPixelNear(const QImage& image, int x, int y, const QColor& expected, int tolerance = 3,
                     std::source_location where = std::source_location::current());

// Compares against Tests/ZentoKitUI/Goldens/<name>.png: channels within 3, at
// most 0.2 % of the pixels differing. On failure the actual image and a
// difference image go to the test-artifacts folder of the build tree (or
// $ZENTO_TEST_ARTIFACTS). With
// ZENTO_UPDATE_GOLDENS=1 the golden is rewritten instead.
void expectMatchesGolden(const QImage& image, const std::string& name,
                         std::source_location where = std::source_location::current());

// An opaque black widget to stand glass blocks on, so probes read the
// blocks' translucent fills over a known ground.
class BlackStage : public QWidget {
public:
    explicit BlackStage(QWidget* parent = nullptr);
};

// Shows the widget (offscreen or on the X server) and waits until it is exposed.
void showAndWait(QWidget& widget);

} // namespace zentotest
