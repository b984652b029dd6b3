#pragma once

#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoQuarnDesktop/CaughtItemsModel.hpp"

#include <QString>
#include <QWidget>

#include <cstddef>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace zentokit {
class ZentoAIPlainButton;
class ZentoElidedLabel;
class ZentoStyledButton;
class ZentoSymbolButton;
} // namespace zentokit

namespace zentoquarn {

// The floating panel's card of caught mail and dumps: the most recent ones
// (subject or label, sender and time), and, once one is chosen, its whole
// text with a copy button in place of the list. What it shows is the user's
// own data: unmasked, never logged.
class CaughtItemsCard : public QWidget {
    Q_OBJECT
public:
    // Rows the list shows; older items wait in the model.
    static constexpr std::size_t listedItems = 3;

    CaughtItemsCard(CaughtItemsModel& model, zentokit::ZentoLanguage language, QWidget* parent = nullptr);

    // The rows as shown: "<headline> — <byline>" each.
    QStringList listedLines() const;
    // Shows the model's item at `index` (0: the newest) in place of the list.
    void choose(std::size_t index);
    // Back to the list.
    void closeDetail();
    bool isShowingDetail() const { return chosen_.has_value(); }
    // The chosen item's text as shown and copied; empty with the list shown.
    QString detailText() const;
    zentokit::ZentoStyledButton& copyButton() const { return *copy_; }

signals:
    // The detail was opened or closed: the panel gives it the room.
    void detailShownChanged(bool shown);
    // The chosen text went to the clipboard.
    void copied();

private:
    void render();

    CaughtItemsModel& model_;
    zentokit::ZentoLanguage language_;
    // A copy of the chosen item: new arrivals do not change what is read.
    std::optional<CaughtItem> chosen_;
    QLabel* title_;
    QLabel* count_;
    QWidget* list_;
    QVBoxLayout* rows_;
    QLabel* empty_;
    QWidget* detail_;
    zentokit::ZentoElidedLabel* detailTitle_;
    QLabel* detailText_;
    zentokit::ZentoStyledButton* copy_;
    zentokit::ZentoSymbolButton* close_;
};

} // namespace zentoquarn
