/*
 * Builds one picture of the kit's basic controls: buttons in their different states, labels too
 * long for their button, input fields and toast banners. Three helpers each return a widget
 * without a parent, and glassComponents stacks these under captions in one glass card, with the
 * toasts in a row below it. The disabled and filled looks come from ordinary widget state, the
 * pressed look from a simulated mouse press.
 */
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "Gallery/GalleryScene.hpp"
#include "ZentoKit/Design/ZentoGlassButtonStyle.hpp"
#include "ZentoKit/Design/ZentoGlassCard.hpp"
#include "ZentoKit/Design/ZentoGlassInputField.hpp"
#include "ZentoKit/Design/ZentoPrimaryButtonStyle.hpp"
#include "ZentoKit/Design/ZentoStyledButton.hpp"
#include "ZentoKit/Design/ZentoToastBanner.hpp"

namespace zentogallery {
namespace {

using namespace zentokit;

QWidget* pressed(ZentoStyledButton* button) {
    // A press without a release leaves the button held down, which is the look to be captured. The
    // point (4, 4) has to lie inside the button. The same pointer is returned so that the call can
    // stand inside addWidget.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(4, 4));
    return button;
}

QWidget* buttonRow() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new ZentoStyledButton(QStringLiteral("Save changes"), ZentoPrimaryButtonStyle()));
    // The pressed state is shown for both the primary and the glass style, because each style
    // draws its own.
    layout->addWidget(pressed(new ZentoStyledButton(QStringLiteral("Pressed"), ZentoPrimaryButtonStyle())));
    layout->addWidget(new ZentoStyledButton(QStringLiteral("Cancel"), ZentoGlassButtonStyle(false)));
    layout->addWidget(new ZentoStyledButton(QStringLiteral("Active"), ZentoGlassButtonStyle(true)));
    layout->addWidget(pressed(new ZentoStyledButton(QStringLiteral("Pressed"), ZentoGlassButtonStyle(false))));
    auto* disabled = new ZentoStyledButton(QStringLiteral("Disabled"), ZentoPrimaryButtonStyle());
    disabled->setEnabled(false);
    layout->addWidget(disabled);
    layout->addStretch();
    return row;
}

QWidget* fieldColumn() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // One field is empty and shows its placeholder, the other holds text, so both looks are in the
    // picture. Each field has its parent and its place in the layout before the glass styling is
    // applied to it.
    auto* empty = new QLineEdit(column);
    empty->setPlaceholderText(QStringLiteral("Search sites"));
    layout->addWidget(empty);
    zentoGlassInputField(*empty, 8, 10, 6);
    auto* filled = new QLineEdit(QStringLiteral("blog.test"), column);
    layout->addWidget(filled);
    zentoGlassInputField(*filled, 8, 10, 6);
    return column;
}

QWidget* elidingRow() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* primary = new ZentoStyledButton(
        QStringLiteral("Open the project folder of every site that uses PHP 8.3 in a new window"),
        ZentoPrimaryButtonStyle());
    // The fixed width is smaller than the label needs and so forces the button to shorten its
    // text. Without it the button could simply grow to fit, and the row would show nothing
    // special. The same holds for the glass button below.
    primary->setFixedWidth(260);
    auto* glass = new ZentoStyledButton(
        QStringLiteral("Regenerate the certificates of all secured sites"), ZentoGlassButtonStyle(false));
    glass->setFixedWidth(220);
    layout->addWidget(primary);
    layout->addWidget(glass);
    layout->addStretch();
    return row;
}

std::unique_ptr<QWidget> glassComponents() {
    auto window = groundWindow();
    auto* outer = new QVBoxLayout(window.get());
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(18);
    outer->addWidget(caption(QStringLiteral("Glass components")));

    auto* cardBody = new QWidget;
    auto* body = new QVBoxLayout(cardBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(14);
    body->addWidget(caption(QStringLiteral("Buttons"), ZentoTextStyle::subheadline, 0.72));
    body->addWidget(buttonRow());
    body->addWidget(caption(QStringLiteral("Long labels stay on one line"), ZentoTextStyle::subheadline, 0.72));
    body->addWidget(elidingRow());
    body->addWidget(caption(QStringLiteral("Input fields"), ZentoTextStyle::subheadline, 0.72));
    body->addWidget(fieldColumn());
    // The card takes over cardBody and everything in it, so the whole tree belongs to the window
    // once the card is in the layout.
    outer->addWidget(new ZentoGlassCard(cardBody, 16, 14));

    auto* toasts = new QHBoxLayout;
    toasts->setSpacing(16);
    // The two toasts can differ in height; top alignment keeps their upper edges level and stops
    // the row from stretching the lower one.
    toasts->addWidget(new ZentoToastBanner(QStringLiteral("Site blog.test is secured"), false), 0, Qt::AlignTop);
    auto* error = new ZentoToastBanner(
        QStringLiteral("Port 443 is in use by another program. Stop it, then try again."), true);
    // The cap keeps the long message from claiming the whole row. The short toast beside it needs
    // none and takes its natural width.
    error->setMaximumWidth(300);
    toasts->addWidget(error, 0, Qt::AlignTop);
    toasts->addStretch();
    outer->addLayout(toasts);
    outer->addStretch();

    window->resize(720, 520);
    return window;
}

const SceneRegistration glassRegistration("glass-components", glassComponents);

} // namespace
} // namespace zentogallery
