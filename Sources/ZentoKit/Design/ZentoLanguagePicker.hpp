#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "ZentoKit/Design/ZentoLanguagePickerState.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"

class QComboBox;
class QLabel;

namespace zentokit {

// The labelled interface-language pop-up: "System Language (<system
// language>)", a divider and the 37 languages by English name. A choice is
// stored through ZentoLanguage, then told to `onSelect` (the system entry
// passes the system language). Only the user's choice counts: setting the
// index from code stores nothing.
class ZentoLanguagePicker : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumUntitledWidth = 190;
    static constexpr int kMaximumUntitledWidth = 260;

    // Without a title the label reads "Language" in `language`. With
    // `showTitle` false the label is hidden and the width kept to 190–260.
    ZentoLanguagePicker(std::optional<std::string> title, ZentoLanguage language, bool showTitle,
                        std::function<void(ZentoLanguage)> onSelect, QWidget* parent = nullptr);
    // A picker that writes the choice into `selection`, which must outlive it.
    static ZentoLanguagePicker* bound(std::optional<std::string> title, ZentoLanguage& selection, bool showTitle,
                                      QWidget* parent = nullptr);

    // The host's current interface language: texts and the selected row.
    void setLanguage(ZentoLanguage language);
    ZentoLanguage language() const { return language_; }

    // `system` while following the system, else the host's language.
    ZentoLanguageSelection selection() const;
    QString title() const;
    QComboBox* comboBox() const { return combo_; }
    const ZentoLanguagePickerState& state() const { return state_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void choose(int index);

    std::optional<std::string> customTitle_;
    ZentoLanguage language_;
    std::function<void(ZentoLanguage)> onSelect_;
    ZentoLanguagePickerState state_;
    QLabel* label_;
    QComboBox* combo_;
};

} // namespace zentokit
