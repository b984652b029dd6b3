/*
 * Renders the glass-style widgets and compares single pixels, and for most of them a stored golden
 * image, with the expected look. Many tests place a widget on a black stage, show it, grab the
 * stage and probe chosen points, so that a translucent white layer reads as a predictable grey.
 * Others check behaviour: press feedback, which clicks count, label elision, text wrapping and how
 * an input field is wrapped in its frame. Probe coordinates follow from the geometry set just
 * before them, so moving or resizing a widget means recalculating its probes.
 */
#include <QFontInfo>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "ZentoKitUI/Support/UiTestSupport.hpp"
#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassButtonStyle.hpp"
#include "ZentoKit/Design/ZentoGlassCard.hpp"
#include "ZentoKit/Design/ZentoGlassInputField.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoGroundBackground.hpp"
#include "ZentoKit/Design/ZentoPrimaryButtonStyle.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoStyledButton.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"
#include "ZentoKit/Design/ZentoToastBanner.hpp"

namespace zentokit {
namespace {

using zentotest::BlackStage;
using zentotest::expectMatchesGolden;
using zentotest::expectPixelNear;
using zentotest::grabImage;
using zentotest::grabOnBlack;

// Translucent white over black: the grey level a probe reads.
const QColor kCardFill(15, 15, 15);      // surface1, 0.06
// The border lies over the fill, not beside it, so an edge pixel adds both layers: 49 against 15
// for the fill alone.
const QColor kCardEdge(49, 49, 49);      // surface1 + borderSubtle
const QColor kGlassFill(25, 25, 25);     // surface2, 0.10
const QColor kGlassEdge(58, 58, 58);     // surface2 + borderSubtle
const QColor kActiveFill(41, 41, 41);    // surface3, 0.16
const QColor kActiveEdge(101, 101, 101); // surface3 + borderStrong
const QColor kPrimaryFill(245, 245, 245);
const QColor kPrimaryPressedFill(209, 209, 209);

// The block paints nothing, so a probe in its middle reads the fill of the card behind it. It has
// no parent when returned and is handed straight to a card.
QWidget* sizedBlock(QSize size) {
    auto* block = new QWidget;
    block->setFixedSize(size);
    return block;
}

// QFontInfo describes the font that was really matched, not the one requested, so these checks
// depend on the installed fonts; the monospaced design must resolve to DejaVu Sans Mono.
TEST(ZentoFontTests, APointIsOneDeviceIndependentPixel) {
    EXPECT_NEAR(QFontInfo(ZentoFont::system(13)).pixelSize(), 13, 0.5);
    EXPECT_NEAR(QFontInfo(ZentoFont::system(10, ZentoFontWeight::semibold, ZentoFontDesign::monospaced)).pixelSize(),
                10, 0.5);
    EXPECT_EQ(QFontInfo(ZentoFont::system(10, ZentoFontWeight::regular, ZentoFontDesign::monospaced)).family(),
              "DejaVu Sans Mono");
    const QFont headline = ZentoFont::textStyle(ZentoTextStyle::headline);
    EXPECT_EQ(headline.weight(), QFont::DemiBold);
    EXPECT_EQ(ZentoFont::textStyle(ZentoTextStyle::callout, ZentoFontWeight::medium).weight(), QFont::Medium);
    EXPECT_NEAR(QFontInfo(ZentoFont::textStyle(ZentoTextStyle::caption2)).pixelSize(), 10, 0.5);
}

// Padding of 10 on each side turns the 80 x 60 block into a 100 x 80 card. Placed at (20, 20) it
// covers x from 20 to 119, which is why 19 is outside and 119 is the trailing edge.
TEST(ZentoGlassCardTests, FillAndInnerBorderSurroundThePaddedContent) {
    BlackStage stage;
    stage.resize(140, 120);
    auto* card = new ZentoGlassCard(sizedBlock({80, 60}), 10, 12, &stage);
    card->move(20, 20);
    card->adjustSize();
    // Fatal, because every probe below assumes this size.
    ASSERT_EQ(card->size(), QSize(100, 80));
    zentotest::showAndWait(stage);

    const QImage image = grabImage(stage);
    expectPixelNear(image, 70, 60, kCardFill);
    expectPixelNear(image, 20, 60, kCardEdge);    // leading edge
    expectPixelNear(image, 119, 60, kCardEdge);   // trailing edge
    expectPixelNear(image, 70, 20, kCardEdge);    // top edge
    expectPixelNear(image, 19, 60, Qt::black);    // outside
    expectPixelNear(image, 20, 20, Qt::black, 8); // rounded corner stays almost clear
    expectMatchesGolden(grabOnBlack(*card), "glass-card");
}

// With zero padding and radius the card covers exactly x 10 to 69 and y 10 to 49. The probes at
// (9, 9) and (70, 50) lie one pixel beyond opposite corners and catch a border drawn outside the
// card.
TEST(ZentoGlassCardTests, NoPaddingFitsTheContentAndSquareCornersStayBordered) {
    BlackStage stage;
    stage.resize(100, 80);
    auto* card = new ZentoGlassCard(sizedBlock({60, 40}), 0, 0, &stage);
    card->move(10, 10);
    card->adjustSize();
    EXPECT_EQ(card->size(), QSize(60, 40));
    EXPECT_EQ(card->content()->geometry(), QRect(0, 0, 60, 40));
    zentotest::showAndWait(stage);

    const QImage image = grabImage(stage);
    expectPixelNear(image, 10, 10, kCardEdge);  // the corner pixel itself is bordered
    expectPixelNear(image, 69, 49, kCardEdge);
    expectPixelNear(image, 9, 9, Qt::black);
    expectPixelNear(image, 70, 50, Qt::black);
    expectPixelNear(image, 40, 30, kCardFill);
}

TEST(ZentoButtonStyleTests, PrimaryButtonDimsAndShrinksWhilePressedThenEasesBack) {
    BlackStage stage;
    stage.resize(240, 60);
    auto* button = new ZentoStyledButton(QString(), ZentoPrimaryButtonStyle(), &stage);
    button->setGeometry(20, 15, 200, 30);
    zentotest::showAndWait(stage);

    QImage image = grabImage(stage);
    expectPixelNear(image, 120, 30, kPrimaryFill);
    // One pixel inside the left end at rest; the same point is probed again while pressed to
    // detect the shrinking.
    expectPixelNear(image, 21, 30, kPrimaryFill);

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(100, 15));
    // The press is animated, so the test runs events until the amount is exactly 1.0; a grab taken
    // earlier would show a colour and size in between.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->pressedAmount() == 1.0; }));
    image = grabImage(stage);
    expectPixelNear(image, 120, 30, kPrimaryPressedFill);
    // Scaled to 0.98 about the centre: the 200 pt pill loses 2 pt on each side.
    expectPixelNear(image, 21, 30, Qt::black);
    expectPixelNear(image, 23, 30, kPrimaryPressedFill);

    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(100, 15));
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->pressedAmount() == 0.0; }));
    // The point that was black while pressed is filled again, so the scale has returned to 1 as
    // well as the colour.
    expectPixelNear(grabImage(stage), 21, 30, kPrimaryFill);

    // The shape without a label, for the golden.
    auto* pill = new ZentoStyledButton(QString(), ZentoPrimaryButtonStyle(), &stage);
    pill->setGeometry(0, 0, 80, 28);
    expectMatchesGolden(grabOnBlack(*pill), "primary-button");
}

// The labels are empty so that the probe in the middle of each button reads bare fill instead of
// text.
TEST(ZentoButtonStyleTests, GlassButtonActiveDiffersOnlyInFillAndBorderAndFadesAtOnce) {
    BlackStage stage;
    stage.resize(200, 80);
    auto* inactive = new ZentoStyledButton(QString(), ZentoGlassButtonStyle(false), &stage);
    auto* active = new ZentoStyledButton(QString(), ZentoGlassButtonStyle(true), &stage);
    inactive->setGeometry(10, 10, 80, 28);
    active->setGeometry(110, 10, 80, 28);
    zentotest::showAndWait(stage);

    QImage image = grabImage(stage);
    expectPixelNear(image, 50, 24, kGlassFill);
    expectPixelNear(image, 10, 24, kGlassEdge);
    expectPixelNear(image, 150, 24, kActiveFill);
    expectPixelNear(image, 110, 24, kActiveEdge);

    const ZentoGlassButtonStyle on(true);
    const ZentoGlassButtonStyle off(false);
    EXPECT_EQ(on.font(), off.font());
    // Equal sizes mean that switching a button between active and inactive does not shift its
    // neighbours.
    EXPECT_EQ(on.sizeFor("Retry"), off.sizeFor("Retry"));
    EXPECT_EQ(on.cornerRadius(), off.cornerRadius());

    QTest::mousePress(inactive, Qt::LeftButton, {}, QPoint(40, 14));
    // Read straight after the press with no events processed in between, so an animated value
    // would not have reached 1 yet.
    EXPECT_EQ(inactive->pressedAmount(), 1.0) << "no animation";
    image = grabImage(stage);
    expectPixelNear(image, 50, 24, QColor(20, 20, 20));  // 0.78 of the fill
    // Released before the golden grab, which has to show the button at rest.
    QTest::mouseRelease(inactive, Qt::LeftButton, {}, QPoint(40, 14));

    expectMatchesGolden(grabOnBlack(*inactive), "glass-button");
    expectMatchesGolden(grabOnBlack(*active), "glass-button-active");
}

// The size hint asks for the full label on a single line; elision starts only when the widget is
// given less width than that.
TEST(ZentoButtonStyleTests, LongLabelsStayOnOneLineAndElide) {
    const QString longLabel(300, QLatin1Char('w'));
    for (bool primary : {true, false}) {
        SCOPED_TRACE(primary ? "primary" : "glass");
        ZentoStyledButton button(longLabel, ZentoGlassButtonStyle(false));
        ZentoStyledButton shortButton(QStringLiteral("OK"), ZentoGlassButtonStyle(false));
        // Both buttons are built with the glass style and switched here, so the primary pass also
        // covers changing the style of an existing button.
        if (primary) {
            button.setButtonStyle(ZentoPrimaryButtonStyle());
            shortButton.setButtonStyle(ZentoPrimaryButtonStyle());
        }
        EXPECT_EQ(button.sizeHint().height(), shortButton.sizeHint().height()) << "one line";
        EXPECT_GT(button.sizeHint().width(), 1000) << "the pill grows with the label";

        // Far below the hinted width, so the text must be cut and end in the ellipsis character,
        // U+2026.
        button.setFixedWidth(200);
        const QString shown = button.displayedText();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_LT(shown.size(), longLabel.size());
        EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
    }
}

TEST(ZentoButtonStyleTests, OnlyThePillTakesClicks) {
    BlackStage stage;
    stage.resize(120, 50);
    auto* button = new ZentoStyledButton(QStringLiteral("Go"), ZentoPrimaryButtonStyle(), &stage);
    button->setGeometry(10, 10, 100, 30);
    zentotest::showAndWait(stage);
    QSignalSpy clicks(button, &QAbstractButton::clicked);

    // (0, 0) would mean "the centre" to QTest.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(1, 1));  // outside the rounded corner
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(50, 15));
    EXPECT_EQ(clicks.count(), 1);
}

// The far corner must equal the last stop exactly as given, so the glow may not reach that far.
TEST(ZentoGroundBackgroundTests, PaintsThePaletteGradientWithAGlowAtTheLeadingCorner) {
    QWidget window;
    window.resize(600, 600);
    ZentoGroundBackground::underlay(window, ZentoProductPalette::deepEmerald);
    zentotest::showAndWait(window);
    const QImage image = grabImage(window);

    const ZentoGroundStops stops = groundStops(ZentoProductPalette::deepEmerald);
    expectPixelNear(image, 599, 599, toQColor(stops.bottomRight));
    // Top-leading: the first stop under white at 0.09.
    const QColor first = toQColor(stops.topLeft);
    // Blends white at 0.09 over one channel and rounds by adding 0.5 before the cast: a channel of
    // 100 gives 100 + 13.95 + 0.5 = 114.45, hence 114.
    const auto glow = [](int channel) { return static_cast<int>(channel + (255 - channel) * 0.09 + 0.5); };
    expectPixelNear(image, 0, 0, QColor(glow(first.red()), glow(first.green()), glow(first.blue())));

    // In a right-to-left layout the gradient is mirrored, so its last stop moves to the
    // bottom-left corner.
    window.setLayoutDirection(Qt::RightToLeft);
    const QImage mirrored = grabImage(window);
    expectPixelNear(mirrored, 0, 599, toQColor(stops.bottomRight));

    QWidget small;
    small.resize(160, 100);
    ZentoGroundBackground::underlay(small, ZentoProductPalette::deepEmerald);
    expectMatchesGolden(grabOnBlack(small), "ground-deepEmerald");
}

TEST(ZentoGroundBackgroundTests, ClicksPassThroughTheGroundToTheButton) {
    QWidget window;
    window.resize(200, 100);
    auto* button = new ZentoStyledButton(QStringLiteral("Continue"), ZentoPrimaryButtonStyle(), &window);
    button->setGeometry(50, 30, 100, 30);
    // Even stacked above the button, the ground never takes the click.
    ZentoGroundBackground::underlay(window, ZentoProductPalette::deepViolet)->raise();
    zentotest::showAndWait(window);
    QSignalSpy clicks(button, &QAbstractButton::clicked);

    // Clicking the window handle makes Qt look up the widget under the point, here the button's
    // centre. Sending the click to the button directly would bypass the ground and prove nothing.
    // The handle exists only once the window has been shown.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 45));
    EXPECT_EQ(clicks.count(), 1);

    // The ground has to follow its window's size; otherwise the added area would stay unpainted.
    window.resize(300, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.findChild<ZentoGroundBackground*>()->geometry(), QRect(0, 0, 300, 200));
}

TEST(ZentoGlassInputFieldTests, DecoratesTheFieldAndTakesItsPlaceInTheLayout) {
    BlackStage stage;
    auto* layout = new QVBoxLayout(&stage);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* field = new QLineEdit(&stage);
    layout->addWidget(field);

    // The frame is put between the field and its former parent and takes over the field's layout
    // slot, so the layout needs no change by the caller. The 10 and 6 end up as the field's
    // horizontal and vertical text margins.
    ZentoGlassInputFrame* frame = zentoGlassInputField(*field, 8, 10, 6);
    EXPECT_EQ(field->parentWidget(), frame);
    EXPECT_EQ(frame->parentWidget(), &stage);
    EXPECT_EQ(layout->indexOf(frame), 0);
    EXPECT_FALSE(field->hasFrame());
    EXPECT_EQ(field->textMargins(), QMargins(10, 6, 10, 6));
    EXPECT_NEAR(QFontInfo(field->font()).pixelSize(), 12.5, 0.5);
    EXPECT_EQ(field->palette().color(QPalette::Text), toQColor(ZentoGlassTokens::textPrimary()));

    // The extra 20 is the layout's top and bottom margin, which leaves the frame exactly its
    // hinted height.
    stage.resize(200, frame->sizeHint().height() + 20);
    zentotest::showAndWait(stage);
    const QImage image = grabImage(stage);
    // The frame starts at x = 10, the layout's margin: 10 hits its border, while 12 is past the
    // border but still left of the text.
    expectPixelNear(image, 12, frame->geometry().center().y(), kGlassFill);
    expectPixelNear(image, 10, frame->geometry().center().y(), kGlassEdge);
    // Without focus: no blinking text cursor in the golden.
    field->clearFocus();
    expectMatchesGolden(grabOnBlack(*frame), "glass-input-field");
}

TEST(ZentoToastBannerTests, SymbolAndColourFollowTheKindAndTheMessageIsWhite) {
    struct Case {
        bool isError;
        const char* symbol;
        const ZentoColor& colour;
        QPoint solidPixel;  // a pixel the drawing covers at 14 x 14
    };
    const Case cases[] = {
        {true, "exclamationmark.triangle.fill", ZentoGlassTokens::warning(), {7, 11}},
        {false, "checkmark.circle.fill", ZentoGlassTokens::success(), {4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        ZentoToastBanner toast(QStringLiteral("Saved to the clipboard"), c.isError);
        EXPECT_EQ(toast.symbol().symbolName(), c.symbol);
        EXPECT_EQ(toast.symbol().colour(), toQColor(c.colour));
        EXPECT_EQ(toast.messageLabel().palette().color(QPalette::WindowText), QColor(Qt::white));
        EXPECT_TRUE(toast.messageLabel().wordWrap());

        // The solid pixels in the table are valid only at this size.
        toast.symbol().resize(14, 14);
        const QImage symbol = grabImage(toast.symbol());
        expectPixelNear(symbol, c.solidPixel.x(), c.solidPixel.y(), toQColor(c.colour));
        // The symbol is grabbed without a stage behind it, so alpha shows that the pixel was
        // really painted.
        EXPECT_GT(qAlpha(symbol.pixel(c.solidPixel)), 200);
    }
}

TEST(ZentoToastBannerTests, IsACapsuleWithAShadowBelowAndWrapsLongMessages) {
    QWidget stage;
    QPalette palette = stage.palette();
    // Mid-grey instead of black, since a dark shadow could not be seen on a black stage.
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    stage.setPalette(palette);
    stage.setAutoFillBackground(true);
    stage.resize(320, 120);
    auto* toast = new ZentoToastBanner(QStringLiteral("Copied"), false, &stage);
    toast->adjustSize();
    toast->move(20, 20);
    zentotest::showAndWait(stage);

    const QImage image = grabImage(stage);
    const QRect box = toast->geometry();
    // Three pixels below the banner's last row, where the bare stage would read 128.
    EXPECT_LT(qRed(image.pixel(box.center().x(), box.bottom() + 3)), 120) << "the shadow darkens below";
    expectPixelNear(image, box.left(), box.top(), QColor(128, 128, 128), 12);  // the capsule's corner stays open

    QString longMessage;
    for (int i = 0; i < 40; ++i) {
        longMessage += QStringLiteral("word ");
    }
    ZentoToastBanner wrapped(longMessage, true);
    // The width is fixed before adjustSize so that the height follows from the wrapped text. Forty
    // words make 200 characters, which need more than two lines here.
    wrapped.setFixedWidth(200);
    wrapped.adjustSize();
    EXPECT_GT(wrapped.messageLabel().heightForWidth(wrapped.messageLabel().width()),
              wrapped.messageLabel().fontMetrics().height() * 2);
}

TEST(ZentoSymbolTests, AnUnknownNameDrawsNothing) {
    EXPECT_TRUE(ZentoSymbol::exists("checkmark.circle.fill"));
    EXPECT_FALSE(ZentoSymbol::exists("no.such.symbol"));
    ZentoSymbol symbol("no.such.symbol", Qt::red, 24);
    symbol.resize(24, 24);
    const QImage image = grabImage(symbol);
    // Every pixel must be fully transparent. ASSERT stops at the first painted one and prints its
    // position, instead of reporting a failure for each.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << ", " << y;
        }
    }
}

} // namespace
} // namespace zentokit
