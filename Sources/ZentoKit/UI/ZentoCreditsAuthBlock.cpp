/*
 * Draws the sign-in controls from two sources: the store's snapshot, which tells how far a sign-in
 * has got, and a small UI state with the open panels, the typed code and the copied mark. Handlers
 * either ask the store for something or change that UI state and call render(), which builds a
 * model from both and writes it to the widgets. The store's changed signal leads to render() too.
 * The UI state is held by a shared pointer apart from the widget, because saving a connection code
 * runs as a task that can end after the widget is gone.
 */
#include "ZentoKit/UI/ZentoCreditsAuthBlock.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassButtonStyle.hpp"
#include "ZentoKit/Design/ZentoGlassInputField.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoPrimaryButtonStyle.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoStyledButton.hpp"
#include "ZentoKit/UI/ZentoCreditsStoreAdapter.hpp"
#include "ZentoKit/UI/ZentoCreditsTasks.hpp"
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"
#include "ZentoKit/UI/ZentoUiTask.hpp"

namespace zentokit {

namespace {

// Makes a margin-free container around the given box layout. The widget takes ownership of the
// box, and the reference parameter hands the same pointer back so that the caller can fill it. The
// widget has no parent yet; the caller must add it to a layout, or nothing owns it.
QWidget* stack(QBoxLayout*& layout, QBoxLayout* box) {
    auto* widget = new QWidget;
    widget->setAttribute(Qt::WA_TranslucentBackground);
    layout = box;
    widget->setLayout(box);
    box->setContentsMargins(0, 0, 0, 0);
    return widget;
}

// Returns a new style object on each call, since the button that receives it takes ownership.
std::unique_ptr<ZentoButtonStyle> authGlass(bool active = false) { return std::make_unique<ZentoGlassButtonStyle>(active); }

} // namespace

ZentoCreditsAuthBlock::ZentoCreditsAuthBlock(std::shared_ptr<ZentoCreditsStoreAdapter> store, QColor accentColor,
                                             ZentoLanguage language, bool compact, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), state_(std::make_shared<ZentoCreditsAuthUIState>()),
      accentColor_(accentColor), language_(language), compact_(compact) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    const QColor secondary = toQColor(ZentoGlassTokens::textSecondary());
    reconnect_ = new ZentoDisclosureRow({10, secondary, ZentoFont::system(11, ZentoFontWeight::medium), secondary, 6,
                                         QFont(), QColor()});
    column->addWidget(reconnect_);

    // Everything but the reconnect row goes into this container, so hiding authButtons_ puts away
    // all the sign-in controls in one step.
    QBoxLayout* buttons = nullptr;
    authButtons_ = stack(buttons, new QVBoxLayout);
    buttons->setSpacing(8);
    column->addWidget(authButtons_);

    browser_ = new ZentoIconTextButton(QString(), std::make_unique<ZentoPrimaryButtonStyle>(), Qt::black);
    buttons->addWidget(browser_, 0, Qt::AlignLeft);

    QBoxLayout* progress = nullptr;
    progressRow_ = stack(progress, new QHBoxLayout);
    progress->setSpacing(8);
    progressSpinner_ = new ZentoSpinner(16);
    progressLabel_ = zentoCreditsLabel(QString(), ZentoFont::system(11), secondary);
    openConnect_ = new ZentoStyledButton(QString(), ZentoGlassButtonStyle(false));
    cancel_ = new ZentoStyledButton(QString(), ZentoGlassButtonStyle(false));
    progress->addWidget(progressSpinner_);
    progress->addWidget(progressLabel_, 1);
    progress->addWidget(openConnect_);
    progress->addWidget(cancel_);
    buttons->addWidget(progressRow_);

    QBoxLayout* device = nullptr;
    devicePanel_ = stack(device, new QHBoxLayout);
    device->setSpacing(8);
    userCode_ = new ZentoCapsuleLabel(ZentoFont::system(14, ZentoFontWeight::bold, ZentoFontDesign::monospaced), 10, 5, 8);
    copy_ = new ZentoStyledButton(QString(), ZentoGlassButtonStyle(false));
    openDevice_ = new ZentoStyledButton(QString(), ZentoGlassButtonStyle(false));
    device->addWidget(userCode_);
    device->addWidget(copy_);
    device->addWidget(openDevice_);
    device->addStretch();
    buttons->addWidget(devicePanel_);

    otherOptions_ = new ZentoDisclosureRow({9.5, toQColor(ZentoGlassTokens::textMuted()),
                                            ZentoFont::system(11, ZentoFontWeight::medium), secondary, 5, QFont(),
                                            QColor()});
    buttons->addWidget(otherOptions_);

    QBoxLayout* other = nullptr;
    // The connection code row is nested in this container, so it needs both showsOtherOptions and
    // showsManualToken to be seen.
    otherOptionsRow_ = stack(other, new QVBoxLayout);
    other->setSpacing(8);
    auto* flow = new ZentoFlowRow(7, 7);
    deviceCode_ = new ZentoIconTextButton(QString(), authGlass(), toQColor(ZentoGlassTokens::textPrimary()));
    // The symbols of these two buttons are fixed, so they are set once here; the browser button's
    // symbol gives way to a spinner and is set in render().
    deviceCode_->setSymbol(QStringLiteral("qrcode"));
    connectionCode_ =
        new ZentoIconTextButton(QString(), authGlass(), toQColor(ZentoGlassTokens::textPrimary()));
    connectionCode_->setSymbol(QStringLiteral("key.fill"));
    flow->add(deviceCode_);
    flow->add(connectionCode_);
    other->addWidget(flow);

    QBoxLayout* token = nullptr;
    manualTokenRow_ = stack(token, new QHBoxLayout);
    token->setSpacing(6);
    manualToken_ = new QLineEdit;
    manualToken_->setEchoMode(QLineEdit::Password);
    token->addWidget(manualToken_, 1);
    zentoGlassInputField(*manualToken_, 8, 8, 6);
    save_ = new ZentoStyledButton(QString(), ZentoPrimaryButtonStyle());
    token->addWidget(save_);
    other->addWidget(manualTokenRow_);
    buttons->addWidget(otherOptionsRow_);

    // The three toggles flip a flag in the UI state and redraw by hand, because a change there
    // raises no signal from the store.
    connect(reconnect_, &QAbstractButton::clicked, this, [this] {
        state_->showReconnectOptions = !state_->showReconnectOptions;
        render();
    });
    connect(otherOptions_, &QAbstractButton::clicked, this, [this] {
        state_->showOtherOptions = !state_->showOtherOptions;
        render();
    });
    connect(connectionCode_, &QAbstractButton::clicked, this, [this] {
        state_->showManualToken = !state_->showManualToken;
        render();
    });
    connect(browser_, &QAbstractButton::clicked, this, [this] { store_->startOneClickSignIn(); });
    connect(deviceCode_, &QAbstractButton::clicked, this, [this] { store_->startDeviceSignIn(); });
    connect(cancel_, &QAbstractButton::clicked, this, [this] { store_->cancelPendingSignIn(); });
    connect(openConnect_, &QAbstractButton::clicked, this, &ZentoCreditsAuthBlock::openConnectPage);
    connect(copy_, &QAbstractButton::clicked, this, &ZentoCreditsAuthBlock::copyUserCode);
    connect(openDevice_, &QAbstractButton::clicked, this, &ZentoCreditsAuthBlock::openDevicePage);
    connect(save_, &QAbstractButton::clicked, this, &ZentoCreditsAuthBlock::saveConnectionCode);
    // textEdited fires for user input only. render() can call setText, and with textChanged that
    // would call back into this handler.
    connect(manualToken_, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_->manualTokenInput = text.toStdString();
        render();
    });
    connect(store_.get(), &ZentoCreditsStoreAdapter::changed, this, &ZentoCreditsAuthBlock::render);
    render();
}

void ZentoCreditsAuthBlock::setLanguage(ZentoLanguage language) {
    language_ = language;
    render();
}

// Computed anew on each call, so a handler acts on the store's present state and not on what was
// last drawn.
ZentoCreditsAuthModel ZentoCreditsAuthBlock::model() const {
    return ZentoCreditsAuthModel::of(store_->snapshot(), *state_, language_);
}

void ZentoCreditsAuthBlock::copyUserCode() {
    const ZentoCreditsAuthModel current = model();
    // The method is public and can be called with no device code on show; the clipboard is then
    // left alone.
    if (!current.showsDevicePanel) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(toQString(current.userCode));
    // Recorded once the text has been handed to the clipboard; the redraw passes the mark on to
    // the model.
    state_->copiedCode = true;
    render();
}

void ZentoCreditsAuthBlock::openDevicePage() {
    // The address is read at the moment of the click. With none, nothing happens, which matches
    // render() hiding the button when deviceURL is empty. openConnectPage follows the same rule
    // with connectURL.
    if (auto url = model().deviceURL) {
        store_->openWebPage(*url);
    }
}

void ZentoCreditsAuthBlock::openConnectPage() {
    if (auto url = model().connectURL) {
        store_->openWebPage(*url);
    }
}

void ZentoCreditsAuthBlock::saveConnectionCode() {
    // The text as typed: the store trims it.
    ZentoUiTask::start(state_, zentoCreditsSaveManualToken(store_, state_->manualTokenInput),
                       [view = QPointer<ZentoCreditsAuthBlock>(this)](ZentoCreditsAuthUIState& state,
                                                                      ZentoUiOutcome<bool> outcome) {
                           // Only a result that is present and true clears the code and closes the
                           // three panels. With false or no value the typed code stays, so the
                           // user can try again without retyping it.
                           if (outcome.value && *outcome.value) {
                               state.manualTokenInput.clear();
                               state.showManualToken = false;
                               state.showOtherOptions = false;
                               state.showReconnectOptions = false;
                           }
                           if (view) {
                               view->render();
                           }
                       });
}

void ZentoCreditsAuthBlock::render() {
    const ZentoCreditsAuthModel m = model();
    reconnect_->setVisible(m.showsReconnectDisclosure);
    reconnect_->setContent(toQString(m.reconnectChevron), toQString(m.reconnectText));
    authButtons_->setVisible(m.showsAuthButtons);

    browser_->setText(toQString(m.browserText));
    browser_->setSpinning(m.browserSpinner);
    browser_->setSymbol(m.browserSpinner ? QString() : QStringLiteral("safari"));
    browser_->setEnabled(m.browserEnabled);
    browser_->updateGeometry();

    progressRow_->setVisible(m.showsProgressRow);
    progressLabel_->setText(toQString(m.progressText));
    openConnect_->setText(toQString(m.openConnectText));
    openConnect_->setVisible(m.connectURL.has_value());
    cancel_->setText(toQString(m.cancelText));

    devicePanel_->setVisible(m.showsDevicePanel);
    userCode_->setContent(toQString(m.userCode), accentColor_, toQColor(ZentoGlassTokens::surface2()));
    copy_->setText(toQString(m.copyText));
    copy_->updateGeometry();
    openDevice_->setText(toQString(m.openDeviceText));
    openDevice_->setVisible(m.deviceURL.has_value());

    otherOptions_->setContent(toQString(m.otherOptionsChevron), toQString(m.otherOptionsText));
    otherOptionsRow_->setVisible(m.showsOtherOptions);
    deviceCode_->setText(toQString(m.deviceCodeText));
    deviceCode_->setEnabled(m.deviceCodeEnabled);
    deviceCode_->updateGeometry();
    connectionCode_->setText(toQString(m.connectionCodeText));
    // The style is replaced on each render because the active look is given to the style object
    // when it is made.
    connectionCode_->setButtonStyle(authGlass(m.connectionCodeActive));

    manualTokenRow_->setVisible(m.showsManualToken);
    manualToken_->setPlaceholderText(toQString(m.placeholder));
    // Setting the text moves the cursor to its end, so it is set only when it differs. When the
    // user types a letter in the middle, the handler has already stored the new text and the field
    // is left alone; after a successful save the state is empty, so the field is cleared.
    if (manualToken_->text().toStdString() != state_->manualTokenInput) {
        manualToken_->setText(toQString(state_->manualTokenInput));
    }
    save_->setText(toQString(m.saveText));
    save_->setEnabled(m.saveEnabled);
    save_->updateGeometry();
}

} // namespace zentokit
