#pragma once

#include <functional>

#include <QToolButton>

#include "ZentoKit/Design/ZentoLanguagePickerState.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"

class QMenu;

namespace zentokit {

// The compact language control: a glass capsule with a globe and the
// language's short code ("EN", "ZH-TW") that opens the choice of the system
// language or one of the 37 languages as a menu, the active entry carrying a
// check mark. The menu is rebuilt each time it opens.
class ZentoLanguageMenuButton : public QToolButton {
    Q_OBJECT

public:
    ZentoLanguageMenuButton(ZentoLanguage language, std::function<void(ZentoLanguage)> onSelect,
                            QWidget* parent = nullptr);
    // A button that writes the choice into `selection`, which must outlive it.
    static ZentoLanguageMenuButton* bound(ZentoLanguage& selection, QWidget* parent = nullptr);

    void setLanguage(ZentoLanguage language);
    ZentoLanguage language() const { return language_; }

    QString capsuleText() const;
    QMenu* languageMenu() const { return menu_; }
    const ZentoLanguagePickerState& state() const { return state_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildMenu();

    ZentoLanguage language_;
    std::function<void(ZentoLanguage)> onSelect_;
    ZentoLanguagePickerState state_;
    QMenu* menu_;
};

} // namespace zentokit
