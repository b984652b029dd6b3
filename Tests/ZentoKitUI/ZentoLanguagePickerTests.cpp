/*
 * Exercises the two language choosers, the combo box picker and the capsule menu button, together
 * with the helpers that set a widget's locale and reading direction. Each chooser test first sets
 * up a LanguageTestEnvironment with a system language, then builds the widget and makes a choice
 * through Qt signals, keys or menu actions. The outcome is read in up to three places: the host's
 * callback or bound variable, the stored preference, and the row or text the widget shows. The
 * environment has to come first, because the widgets take the system language from it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QWheelEvent>
#include <QLabel>
#include <QMenu>

#include "ZentoKitUI/Support/LanguageTestEnvironment.hpp"
#include "ZentoKitUI/Support/UiTestSupport.hpp"
#include "ZentoKit/Design/ZentoLanguageMenuButton.hpp"
#include "ZentoKit/Design/ZentoLanguagePicker.hpp"
#include "ZentoKit/Design/ZentoLocaleEnvironment.hpp"

namespace zentokit {
namespace {

using zentotest::LanguageTestEnvironment;

// The texts of the menu's entries that carry the check mark.
std::vector<std::string> checkedEntries(ZentoLanguageMenuButton& button) {
    // Emitting aboutToShow by hand gives the button its chance to update the entries without
    // opening the menu. The mark is recognised by a non-null icon, not by QAction's checked flag.
    emit button.languageMenu()->aboutToShow();
    std::vector<std::string> checked;
    for (QAction* action : button.languageMenu()->actions()) {
        if (!action->icon().isNull()) {
            checked.push_back(action->text().toStdString());
        }
    }
    return checked;
}

// Finds the row by its item data, the language's raw value; findData gives -1 if no row has it.
// Only the data pointer is passed on, so the raw value has to end in a null character.
int rowOf(const ZentoLanguagePicker& picker, ZentoLanguage language) {
    return picker.comboBox()->findData(QString::fromUtf8(language.rawValue().data()));
}

TEST(ZentoLanguagePickerTests, FollowingTheSystemSelectsTheSystemEntry) {
    LanguageTestEnvironment environment("de");
    ZentoLanguagePicker picker(std::nullopt, ZentoLanguage::de, true, {});
    zentotest::showAndWait(picker);
    EXPECT_EQ(picker.comboBox()->currentIndex(), 0);
    EXPECT_EQ(picker.comboBox()->itemText(0), "System Language (Deutsch)");
    // There are two rows more than languages, and the system entry is row 0. A language's row is
    // therefore looked up with rowOf and not worked out from its position among the cases.
    EXPECT_EQ(picker.comboBox()->count(), 2 + static_cast<int>(ZentoLanguage::caseCount));
    EXPECT_EQ(picker.selection(), ZentoLanguageSelection::system());
    EXPECT_EQ(picker.title(), "Language");

    ZentoLanguageMenuButton button(ZentoLanguage::de, {});
    EXPECT_EQ(checkedEntries(button), (std::vector<std::string>{"System Language (Deutsch)"}))
        << "the system entry only, although Deutsch is the language";
}

TEST(ZentoLanguagePickerTests, ChoosingALanguageStoresItAndTellsTheHost) {
    LanguageTestEnvironment environment("de");
    std::vector<ZentoLanguage> told;
    ZentoLanguagePicker picker(std::nullopt, ZentoLanguage::de, false, [&](ZentoLanguage language) {
        told.push_back(language);
    });

    // setCurrentIndex does not emit activated, the signal QComboBox keeps for a user's choice. The
    // tests emit activated themselves to stand for a click on a row.
    picker.comboBox()->setCurrentIndex(rowOf(picker, ZentoLanguage::fr));
    EXPECT_TRUE(told.empty()) << "an index set by code is no choice";
    EXPECT_EQ(LanguageTestEnvironment::storedPreference(), "");

    emit picker.comboBox()->activated(rowOf(picker, ZentoLanguage::tr));
    ASSERT_EQ(told, std::vector<ZentoLanguage>{ZentoLanguage::tr});
    EXPECT_EQ(LanguageTestEnvironment::storedPreference(), "tr");
    EXPECT_FALSE(picker.state().isFollowingSystem());

    picker.setLanguage(ZentoLanguage::tr); // the host passes its new language back
    EXPECT_EQ(picker.comboBox()->currentIndex(), rowOf(picker, ZentoLanguage::tr));
    // The wording of row 0 follows the new language, Turkish, while the brackets still name
    // Deutsch, because the system language has not changed.
    EXPECT_EQ(picker.comboBox()->itemText(0), "Sistem Dili (Deutsch)");

    ZentoLanguageMenuButton button(ZentoLanguage::tr, {});
    EXPECT_EQ(checkedEntries(button), (std::vector<std::string>{"Türkçe (Turkish)"}));
}

TEST(ZentoLanguagePickerTests, TheSystemEntryPassesTheResolvedSystemLanguage) {
    // "xx" matches none of the languages, and the system entry then resolves to en, as the
    // callback shows below.
    LanguageTestEnvironment environment("xx");
    // Stores tr as a fixed choice, so the picker starts on the Turkish row and the step to row 0
    // is a real change.
    ZentoLanguage::setCurrent(ZentoLanguage::tr);
    std::vector<ZentoLanguage> told;
    ZentoLanguagePicker picker(std::nullopt, ZentoLanguage::tr, true, [&](ZentoLanguage language) {
        told.push_back(language);
        // This runs inside the callback and names a fixed language. The stored value still has to
        // end as "system", so the picker's own choice must outlast what the host writes here.
        ZentoLanguage::setCurrent(language); // a host that stores it again
    });
    EXPECT_EQ(picker.comboBox()->currentIndex(), rowOf(picker, ZentoLanguage::tr));
    emit picker.comboBox()->activated(0);
    EXPECT_EQ(told, std::vector<ZentoLanguage>{ZentoLanguage::en});
    EXPECT_EQ(LanguageTestEnvironment::storedPreference(), "system");
    EXPECT_EQ(picker.comboBox()->currentIndex(), 0);

    // The menu button makes the same choice.
    ZentoLanguage::setCurrent(ZentoLanguage::tr);
    ZentoLanguage selection = ZentoLanguage::tr;
    // The button writes into selection, which is declared before it and so outlives it. bound
    // returns a bare pointer, which the unique_ptr on the next line takes over.
    auto* button = ZentoLanguageMenuButton::bound(selection);
    std::unique_ptr<ZentoLanguageMenuButton> owner(button);
    emit button->languageMenu()->aboutToShow();
    button->languageMenu()->actions().front()->trigger();
    EXPECT_EQ(selection, ZentoLanguage::en);
    EXPECT_EQ(button->capsuleText(), "EN");
    EXPECT_EQ(LanguageTestEnvironment::storedPreference(), "system");
}

TEST(ZentoLanguagePickerTests, OnlyAChoiceInTheOpenListCounts) {
    LanguageTestEnvironment environment("en");
    std::vector<ZentoLanguage> told;
    ZentoLanguagePicker picker(std::nullopt, ZentoLanguage::en, false, [&](ZentoLanguage language) {
        told.push_back(language);
    });
    zentotest::showAndWait(picker);
    QComboBox& combo = *picker.comboBox();
    combo.setFocus();
    const int shown = combo.currentIndex();

    // A wheel notch over the closed picker is left to what lies around it.
    const QPointF inside(combo.width() / 2.0, combo.height() / 2.0);
    // An angle delta of -120 is one standard wheel notch, counted in eighths of a degree.
    QWheelEvent wheel(inside, combo.mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&combo, &wheel);
    EXPECT_FALSE(wheel.isAccepted());

    // Keys on the closed picker: letters and Enter do nothing, arrows open the list.
    for (Qt::Key key : {Qt::Key_F, Qt::Key_T, Qt::Key_Return}) {
        QTest::keyClick(&combo, key);
    }
    EXPECT_FALSE(combo.view()->isVisible());
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_End}) {
        QTest::keyClick(&combo, key);
        EXPECT_TRUE(combo.view()->isVisible());
        // Closing the list again makes the next key meet a closed picker; otherwise it would go to
        // the open list and prove nothing.
        combo.hidePopup();
    }
    EXPECT_EQ(combo.currentIndex(), shown);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(LanguageTestEnvironment::storedPreference(), "");

    // In the open list, Enter on a row chooses it.
    combo.showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo.view()->isVisible(); }));
    // This moves the highlight in the list and chooses nothing yet. The choice comes with Return,
    // which is sent to the view and not to the combo box.
    combo.view()->setCurrentIndex(combo.model()->index(rowOf(picker, ZentoLanguage::fi), 0));
    QTest::keyClick(combo.view(), Qt::Key_Return);
    EXPECT_EQ(told, std::vector<ZentoLanguage>{ZentoLanguage::fi});
    EXPECT_EQ(LanguageTestEnvironment::storedPreference(), "fi");
}

TEST(ZentoLanguagePickerTests, ABoundPickerWritesTheChoiceBack) {
    LanguageTestEnvironment environment("de");
    ZentoLanguage selection = ZentoLanguage::en;
    std::unique_ptr<ZentoLanguagePicker> picker(ZentoLanguagePicker::bound(std::nullopt, selection, true));
    emit picker->comboBox()->activated(rowOf(*picker, ZentoLanguage::ja));
    EXPECT_EQ(selection, ZentoLanguage::ja);
    emit picker->comboBox()->activated(0);
    EXPECT_EQ(selection, ZentoLanguage::de) << "the system entry writes the system language";
}

TEST(ZentoLanguagePickerTests, TitleAndWidth) {
    LanguageTestEnvironment environment("en");
    ZentoLanguagePicker untitled(std::nullopt, ZentoLanguage::tr, false, {});
    zentotest::showAndWait(untitled);
    // The label exists even without a title and is merely hidden, so findChild still returns it.
    EXPECT_FALSE(untitled.findChild<QLabel*>()->isVisible());
    EXPECT_GE(untitled.width(), ZentoLanguagePicker::kMinimumUntitledWidth);
    EXPECT_LE(untitled.width(), ZentoLanguagePicker::kMaximumUntitledWidth);
    // Qt holds a resize within the widget's own size limits, so asking for 600 shows that the
    // upper limit is set on the widget itself and not just met by its first layout.
    untitled.resize(600, untitled.height());
    EXPECT_LE(untitled.width(), ZentoLanguagePicker::kMaximumUntitledWidth);

    ZentoLanguagePicker titled(std::nullopt, ZentoLanguage::tr, true, {});
    zentotest::showAndWait(titled);
    EXPECT_TRUE(titled.findChild<QLabel*>()->isVisible());
    EXPECT_EQ(titled.findChild<QLabel*>()->text(), "Dil");
    // QWIDGETSIZE_MAX is Qt's default and means no limit: the width bounds apply to the untitled
    // form.
    EXPECT_EQ(titled.maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_EQ(ZentoLanguagePicker(std::string("Interface"), ZentoLanguage::tr, true, {}).title(), "Interface");
}

TEST(ZentoLanguagePickerTests, TheCapsuleShowsTheShortCodeAndTheTooltip) {
    LanguageTestEnvironment environment("en");
    ZentoLanguageMenuButton button(ZentoLanguage::en, {});
    EXPECT_EQ(button.capsuleText(), "EN");
    EXPECT_EQ(button.toolTip(), "Language");
    const int narrow = button.sizeHint().width();
    button.setLanguage(ZentoLanguage::zhHant);
    EXPECT_EQ(button.capsuleText(), "ZH-TW");
    EXPECT_EQ(button.toolTip(), "Language");
    // The size hint has to follow the current text: five characters need more room than the two of
    // "EN".
    EXPECT_GT(button.sizeHint().width(), narrow);
    button.setLanguage(ZentoLanguage::tr);
    EXPECT_EQ(button.toolTip(), "Dil");
    EXPECT_EQ(button.popupMode(), QToolButton::InstantPopup);

    // A glass capsule: the surface fill inside, the corner left open.
    zentotest::BlackStage stage;
    stage.resize(120, 40);
    button.setParent(&stage);
    button.move(10, 10);
    button.adjustSize();
    zentotest::showAndWait(stage);
    const QImage image = zentotest::grabImage(stage);
    const QRect box = button.geometry();
    // Three pixels in from the right edge at half height lies inside the capsule. Grey 25 on black
    // is what a white fill of about 10% gives: 255 × 0.10 = 25.5.
    zentotest::expectPixelNear(image, box.right() - 3, box.center().y(), QColor(25, 25, 25));
    // The corner of the bounding box lies outside the rounded end, so the black stage has to show
    // through, give or take 6.
    zentotest::expectPixelNear(image, box.left(), box.top(), Qt::black, 6);
    // The button lives on the stack and was declared before the stage, so the stage is destroyed
    // first. It would delete the button as its child if the parent were not taken away here.
    button.setParent(nullptr);
}

TEST(ZentoLocaleEnvironmentTests, LocaleAndReadingDirection) {
    for (ZentoLanguage language : ZentoLanguage::allCases()) {
        const bool rtl = language == ZentoLanguage::ar || language == ZentoLanguage::fa || language == ZentoLanguage::he;
        EXPECT_EQ(zentoLayoutDirection(language), rtl ? Qt::RightToLeft : Qt::LeftToRight) << language;
    }
    QWidget view;
    zentoLocaleEnvironment(view, ZentoLanguage::ptBR);
    EXPECT_EQ(view.locale().name(), "pt_BR");
    zentoContentLayoutDirection(view, ZentoLanguage::he);
    EXPECT_EQ(view.layoutDirection(), Qt::RightToLeft);
    // Going back from right-to-left shows that left-to-right is set as well, and not just left as
    // the default.
    zentoContentLayoutDirection(view, ZentoLanguage::fr);
    EXPECT_EQ(view.layoutDirection(), Qt::LeftToRight);
    // Simplified and Traditional Chinese share one language code, so the script is what tells them
    // apart.
    EXPECT_EQ(zentoLocale(ZentoLanguage::zhHans).script(), QLocale::SimplifiedHanScript);
}

} // namespace
} // namespace zentokit
