#include "ZentoQuarnDesktop/StudioWindow.hpp"

#include "Platform/UserDefaults.hpp"
#include "ZentoKit/Cloud/ZentoAIConfig.hpp"
#include "ZentoKit/Design/ZentoBrandMark.hpp"
#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoGroundBackground.hpp"
#include "ZentoKit/Design/ZentoLanguageMenuButton.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoUnifiedHeaderBar.hpp"
#include "ZentoKit/Design/ZentoUnifiedTitlebar.hpp"
#include "ZentoKit/Design/ZentoVersionBadgeButton.hpp"
#include "ZentoKit/Design/ZentoViewBuilding.hpp"
#include "ZentoKit/Design/ZentoVirtualMemoryGaugeCard.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/System/Desktop/ZentoKeychainStore.hpp"
#include "ZentoKit/UI/ZentoAIUnifiedSettingsCard.hpp"
#include "ZentoKit/UI/ZentoCreditsHeaderPill.hpp"
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"
#include "ZentoKit/UI/ZentoQtMainThread.hpp"
#include "ZentoKit/Utilities/ZentoAppLogger.hpp"
#include "ZentoQuarnDesktop/DesktopTelemetry.hpp"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <thread>

namespace zentoquarn {

using namespace zentokit;

namespace {

constexpr const char* kKeychainService = "com.kelvane.zentoquarn";

platform::UserDefaults programDefaults() { return platform::UserDefaults::standard(); }

// Every keyring call runs on a thread of its own: the keyring may hold it
// while the person answers its prompt, and the window stays responsive.
template <typename Work>
void awayFromTheWindow(Work work) {
    std::thread(std::move(work)).detach();
}

// Tells the card whether the keyring holds the key, once the keyring says.
// Only whether an item exists is asked, locked or not: the program never
// needs the key itself here, and loading it from a locked keyring would open
// the keyring's prompt although the person asked for nothing. When the
// keyring cannot be asked, the card keeps what it showed.
void showWhetherTheKeyIsSaved(QPointer<ZentoAIUnifiedSettingsCard> card, std::shared_ptr<ZentoAppLogger> logger) {
    awayFromTheWindow([card, logger = std::move(logger)] {
        bool saved = false;
        try {
            saved = ZentoKeychainStore::contains(kKeychainService, StudioWindow::apiKeyAccount);
        } catch (const ZentoKeychainError& error) {
            logger->log(ZentoLogLevel::warn, "Settings", std::string("Whether an API key is saved is unknown: ") +
                                                             error.what());
            return;
        }
        ZentoQtMainThread::post([card, saved] {
            if (card) card->setHasSavedAPIKey(saved);
        });
    });
}

// What the keyring did with a save or clear, for the card to show (the step
// says what it did); a refusal also goes to the log.
template <typename Step>
ZentoAPIKeyStoreAnswer askKeyring(const std::shared_ptr<ZentoAppLogger>& logger, const char* failureLine, Step step) {
    try {
        return step();
    } catch (const ZentoKeychainError& error) {
        logger->log(ZentoLogLevel::error, "Settings", std::string(failureLine) + error.what());
        if (error.serviceMissing()) return ZentoAPIKeyStoreAnswer::noKeyringService(error.message());
        if (error.promptCancelled()) return ZentoAPIKeyStoreAnswer::keyringNotUnlocked(error.message());
        if (error.notAnswering()) return ZentoAPIKeyStoreAnswer::keyringNotAnswering(error.message());
        return ZentoAPIKeyStoreAnswer::failed(error.message());
    }
}

ZentoAIConfig loadAIConfig(const std::shared_ptr<ZentoAppLogger>& logger) {
    try {
        if (auto stored = programDefaults().value(StudioWindow::aiConfigKey)) {
            // A JSON object; a JSON text is read too.
            const nlohmann::json json = stored->is_string() ? nlohmann::json::parse(stored->get<std::string>()) : *stored;
            return json.get<ZentoAIConfig>();
        }
    } catch (const std::exception& error) {
        logger->log(ZentoLogLevel::warn, "Settings", std::string("AI settings not read: ") + error.what());
    }
    return ZentoAIConfig{};
}

void saveAIConfig(const ZentoAIConfig& config, const std::shared_ptr<ZentoAppLogger>& logger) {
    try {
        programDefaults().set(StudioWindow::aiConfigKey, nlohmann::json(config));
    } catch (const std::exception& error) {
        logger->log(ZentoLogLevel::error, "Settings", std::string("AI settings not saved: ") + error.what());
    }
}

QLabel* title(const QString& text) {
    return zentoCreditsLabel(text, ZentoFont::textStyle(ZentoTextStyle::headline),
                             toQColor(ZentoGlassTokens::textPrimary()));
}

} // namespace

StudioWindow::StudioWindow(DesktopContext context, QWidget* parent) : QWidget(parent), context_(std::move(context)) {
    setObjectName(QStringLiteral("studioWindow"));
    setWindowTitle(QString::fromStdString(context_.appName));
    resize(920, 760);
    setMinimumSize(640, 480);
    // The header bar follows the window's measured metrics: in full screen,
    // where the window buttons are gone, its content starts at the edge.
    zentoUnifiedTitlebarWindow(*this, ZentoUnifiedTitlebarMode::unifiedHeader);
    ZentoGroundBackground::underlay(*this, context_.palette);
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    headerSlot_ = new QVBoxLayout;
    headerSlot_->setContentsMargins(0, 0, 0, 0);
    root_->addLayout(headerSlot_);
    root_->addWidget(buildBody(), 1);
    connect(context_.telemetry, &DesktopTelemetry::changed, this, &StudioWindow::renderGauge);
    rebuild();
}

StudioWindow::~StudioWindow() {
    if (watching_) context_.telemetry->viewHidden();
}

void StudioWindow::rebuild() {
    // The header's controls take their language when they are made; the AI
    // card follows the language itself and redraws now, keeping its open
    // sections, the model search and where the window is scrolled.
    zentoClearLayout(*headerSlot_);
    const ZentoLanguage language = ZentoLanguage::current();
    const QColor accent = toQColor(accentColor(context_.palette));

    auto* headerContent = new QWidget;
    auto* header = new QHBoxLayout(headerContent);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);
    header->addWidget(new ZentoBrandMark(28, ZentoBrandMarkStyle::currentApp()));
    header->addWidget(title(QString::fromStdString(context_.appName)));
    header->addStretch();
    QPointer<StudioWindow> self(this);
    header->addWidget(new ZentoLanguageMenuButton(language, [self, this](ZentoLanguage chosen) {
        ZentoLanguage::setCurrent(chosen);
        if (self && context_.languageChanged) context_.languageChanged();
    }));
    header->addWidget(new ZentoCreditsHeaderPill(context_.credits, accent, language));
    header->addWidget(new ZentoVersionBadgeButton(context_.appName, context_.version, context_.logger,
                                                  context_.palette, language, true, true));
    headerSlot_->addWidget(new ZentoUnifiedHeaderBar(headerContent));
    renderGauge();
    if (aiCard_) aiCard_->configurationDidChange();
}

QWidget* StudioWindow::buildBody() {
    const QColor accent = toQColor(accentColor(context_.palette));
    auto* scroll = new QScrollArea;
    zentoMakeClearScrollArea(*scroll);
    zentoUseSlimScrollBar(*scroll);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(24, 16, 24, 24);
    columnLayout->setSpacing(18);
    gaugeSlot_ = new QVBoxLayout;
    columnLayout->addLayout(gaugeSlot_);

    const auto logger = context_.logger;
    // No fixed language: the card draws in the interface language of the moment.
    auto* card = new ZentoAIUnifiedSettingsCard(
        ZentoAIConfigBinding{[logger] { return loadAIConfig(logger); },
                             [logger](const ZentoAIConfig& config) { saveAIConfig(config, logger); }},
        false,
        [logger](const std::string& key, ZentoAIUnifiedSettingsCard::APIKeyStoreReply reply) {
            awayFromTheWindow([logger, key, reply = std::move(reply)] {
                reply(askKeyring(logger, "API key not saved: ",
                                 [&] {
                                     ZentoKeychainStore::save(key, kKeychainService, apiKeyAccount);
                                     return ZentoAPIKeyStoreAnswer::done();
                                 }));
            });
        },
        [logger](ZentoAIUnifiedSettingsCard::APIKeyStoreReply reply) {
            awayFromTheWindow([logger, reply = std::move(reply)] {
                reply(askKeyring(logger, "API key not removed: ",
                                 [] {
                                     // Only a removal that happened is told as one.
                                     return ZentoKeychainStore::remove(kKeychainService, apiKeyAccount)
                                                ? ZentoAPIKeyStoreAnswer::done()
                                                : ZentoAPIKeyStoreAnswer::nothingToRemove();
                                 }));
            });
        },
        {}, accent, std::nullopt, context_.credits, context_.catalog);
    // The card learns the keyring's state only from its host: at first, and
    // after every save and clear, it is told what the keyring holds now.
    showWhetherTheKeyIsSaved(card, logger);
    connect(card, &ZentoAIUnifiedSettingsCard::apiKeyStoreChanged, card,
            [card, logger] { showWhetherTheKeyIsSaved(card, logger); });
    aiCard_ = card;
    columnLayout->addWidget(card);
    columnLayout->addStretch();
    scroll->setWidget(column);
    // The ground shows through: the scroll area makes its content opaque.
    column->setAutoFillBackground(false);
    return scroll;
}

void StudioWindow::renderGauge() {
    if (!gaugeSlot_) return;
    zentoClearLayout(*gaugeSlot_);
    gaugeSlot_->addWidget(new ZentoVirtualMemoryGaugeCard(context_.telemetry->summary(), ZentoLanguage::current(),
                                                          accentColor(context_.palette), ZentoSuiteApp::zentoQuarn, {},
                                                          context_.suite));
}

void StudioWindow::setVisible(bool visible) {
    if (visible && !isVisible() && !closedGeometry_.isEmpty()) {
        // Set before the window is mapped, as a position the program asked
        // for: the window manager places it there instead of anywhere.
        restoreGeometry(closedGeometry_);
    }
    QWidget::setVisible(visible);
}

void StudioWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!watching_) {
        watching_ = true;
        context_.telemetry->viewShown();
    }
}

void StudioWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A window minimised stays visible to Qt and keeps its place by itself.
    if (!isMinimized()) closedGeometry_ = saveGeometry();
    if (watching_) {
        watching_ = false;
        context_.telemetry->viewHidden();
    }
}

} // namespace zentoquarn
