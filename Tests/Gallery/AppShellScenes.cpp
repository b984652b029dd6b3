#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "Gallery/GalleryScene.hpp"
#include "ZentoKit/Design/ZentoAppMenuController.hpp"
#include "ZentoKit/Design/ZentoLanguageMenuButton.hpp"
#include "ZentoKit/Design/ZentoLanguagePicker.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentogallery {
namespace {

using namespace zentokit;

// Fixed system languages and a private, empty defaults folder while a scene
// is built, so the pictures do not depend on the machine or the user's choice.
class FixtureLanguageSetting {
public:
    explicit FixtureLanguageSetting(const char* systemLanguages) {
        for (const char* name : {"XDG_CONFIG_HOME", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            previous_[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
            qunsetenv(name);
        }
        qputenv("XDG_CONFIG_HOME", folder_.path().toLocal8Bit());
        qputenv("LANGUAGE", systemLanguages);
    }
    ~FixtureLanguageSetting() {
        for (const auto& [name, value] : previous_) {
            if (value) {
                qputenv(name.c_str(), *value);
            } else {
                qunsetenv(name.c_str());
            }
        }
    }
    FixtureLanguageSetting(const FixtureLanguageSetting&) = delete;
    FixtureLanguageSetting& operator=(const FixtureLanguageSetting&) = delete;

private:
    QTemporaryDir folder_;
    std::map<std::string, std::optional<QByteArray>> previous_;
};

// A still of a widget drawn now, so later changes of the setting cannot alter it.
QLabel* still(QWidget& widget) {
    widget.ensurePolished();
    if (widget.size() != widget.sizeHint() && !widget.testAttribute(Qt::WA_Resized)) {
        widget.adjustSize();
    }
    // A menu is a window of its own; anything else is drawn without a window
    // background, as it shows on the ground.
    QPixmap picture(widget.size());
    picture.fill(Qt::transparent);
    if (qobject_cast<QMenu*>(&widget) != nullptr) {
        picture = widget.grab();
    } else {
        widget.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    auto* label = new QLabel;
    label->setPixmap(picture);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLabel* openedMenu(QMenu& menu) {
    emit menu.aboutToShow();
    QLabel* label = still(menu);
    emit menu.aboutToHide();
    return label;
}

// --- app-menu: the menus of one application, opened side by side, in English and Turkish --

std::unique_ptr<QWidget> appMenu() {
    FixtureLanguageSetting setting("de");
    auto window = groundWindow();
    auto* outer = new QVBoxLayout(window.get());
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(12);
    for (ZentoLanguage language : {ZentoLanguage::en, ZentoLanguage::tr}) {
        outer->addWidget(caption(language == ZentoLanguage::en ? QStringLiteral("English") : QStringLiteral("Türkçe")));
        std::vector<ZentoMenuElement> file{
            ZentoMenuElement::item([language] { return zentoText("New Site…", "Yeni Site…", language); }, "n",
                                   ZentoKeyModifiers::command(), [] {}),
            ZentoMenuElement::divider(),
            ZentoMenuElement::languageSubmenu([language] { return language; }, {}),
        };
        std::vector<ZentoCustomMenu> custom{ZentoCustomMenu(
            [language] { return zentoText("Sites", "Siteler", language); },
            {ZentoMenuElement::item([language] { return zentoText("Reload Registry", "Kaydı Yenile", language); }, "r",
                                    ZentoKeyModifiers::command() | ZentoKeyModifiers::shift(), [] {}),
             ZentoMenuElement::item([language] { return zentoText("Open in Browser", "Tarayıcıda Aç", language); },
                                    "o", ZentoKeyModifiers::command(), [] {})})};
        ZentoEditMenuOverrides overrides;
        overrides.duplicate = [] {};
        auto* controller = new ZentoAppMenuController(
            "ZentoQuarn", [language] { return language; }, {}, [] {}, std::move(file), overrides, std::move(custom),
            "w", ZentoKeyModifiers::command(), window.get());
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        for (QMenu* menu : controller->mainMenu()) {
            auto* column = new QVBoxLayout;
            column->setSpacing(4);
            QLabel* menuPicture = openedMenu(*menu); // refreshes the title too
            column->addWidget(caption(menu->title(), ZentoTextStyle::subheadline, 0.8));
            column->addWidget(menuPicture);
            column->addStretch();
            row->addLayout(column);
        }
        row->addStretch();
        outer->addLayout(row);
    }
    outer->addStretch();
    window->resize(window->sizeHint().expandedTo(QSize(960, 200)));
    return window;
}

// --- language-picker: the pop-up picker and the capsule menu button ---------------------

std::unique_ptr<QWidget> languagePicker() {
    FixtureLanguageSetting setting("de");
    auto window = groundWindow();
    auto* outer = new QVBoxLayout(window.get());
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(14);
    outer->addWidget(caption(QStringLiteral("Language picker")));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    int line = 0;
    auto addLine = [&](const QString& label, QWidget* picture) {
        grid->addWidget(caption(label, ZentoTextStyle::subheadline, 0.72), line, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(picture, line, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++line;
    };

    // Following the system (Deutsch), English texts, with its title.
    ZentoLanguagePicker followingPicker(std::nullopt, ZentoLanguage::en, true, {});
    addLine(QStringLiteral("Following the system"), still(followingPicker));

    // An explicit choice, Turkish texts, without a title (190–260 wide).
    ZentoLanguage::setCurrent(ZentoLanguage::tr);
    ZentoLanguagePicker chosenPicker(std::nullopt, ZentoLanguage::tr, false, {});
    chosenPicker.resize(chosenPicker.minimumWidth(), chosenPicker.sizeHint().height());
    addLine(QStringLiteral("Türkçe chosen, no title"), still(chosenPicker));

    auto* capsules = new QWidget;
    capsules->setAttribute(Qt::WA_TranslucentBackground);
    auto* capsuleRow = new QHBoxLayout(capsules);
    capsuleRow->setContentsMargins(0, 0, 0, 0);
    capsuleRow->setSpacing(8);
    for (ZentoLanguage language : {ZentoLanguage::en, ZentoLanguage::tr, ZentoLanguage::ptBR, ZentoLanguage::ptPT,
                                   ZentoLanguage::zhHans, ZentoLanguage::zhHant, ZentoLanguage::ar}) {
        capsuleRow->addWidget(new ZentoLanguageMenuButton(language, {}));
    }
    capsuleRow->addStretch();
    addLine(QStringLiteral("Menu button"), capsules);

    auto* menus = new QWidget;
    menus->setAttribute(Qt::WA_TranslucentBackground);
    auto* menuRow = new QHBoxLayout(menus);
    menuRow->setContentsMargins(0, 0, 0, 0);
    menuRow->setSpacing(12);
    ZentoLanguageMenuButton chosenButton(ZentoLanguage::tr, {});
    menuRow->addWidget(openedMenu(*chosenButton.languageMenu()), 0, Qt::AlignTop);
    ZentoLanguage::applyFollowSystem([] {});
    ZentoLanguageMenuButton followingButton(ZentoLanguage::en, {});
    menuRow->addWidget(openedMenu(*followingButton.languageMenu()), 0, Qt::AlignTop);
    menuRow->addStretch();
    addLine(QStringLiteral("Its menu: Türkçe chosen, then following the system"), menus);

    grid->setColumnStretch(2, 1);
    outer->addLayout(grid);
    outer->addStretch();
    window->resize(window->sizeHint().expandedTo(QSize(760, 300)));
    return window;
}

const SceneRegistration appMenuRegistration("app-menu", appMenu);
const SceneRegistration languagePickerRegistration("language-picker", languagePicker);

} // namespace
} // namespace zentogallery
