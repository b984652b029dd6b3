#pragma once

#include "ZentoQuarnDesktop/DesktopContext.hpp"

#include <QWidget>

#include <utility>
#include <vector>

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace zentoquarn {

class CaughtItemsCard;

// The floating panel's content: a header (brand mark, name, credits and
// virtual-memory pills), a glass card with one row per server and its latest
// status and the number of sites, the caught mail and dumps (one of them read
// in place of the servers' card), ZentoMerlo's offload banner while it runs
// one, the suite's quick actions, and a footer with the version badge and the
// language button. Follows the status model and the telemetry while shown.
class DesktopStatusPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int toastMilliseconds = 3000;

    explicit DesktopStatusPanel(DesktopContext context, QWidget* parent = nullptr);
    ~DesktopStatusPanel() override;

    // The server card's rows as shown: "<server>: <status>" each, then the sites line.
    QStringList serverCardLines() const;
    // The caught mail and dumps card; null without a caught items model.
    CaughtItemsCard* caughtCard() const { return caught_; }

signals:
    // The server card shows the status model's latest state.
    void serversRendered();

public:
    // Shows `message` as a toast for three seconds.
    void showToast(const QString& message, bool isError = false);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void renderServers();
    void renderSuite();
    void placeToast();

    DesktopContext context_;
    QVBoxLayout* suiteSection_ = nullptr;
    QWidget* vmPillSlot_ = nullptr;
    QWidget* serversCard_ = nullptr;
    QWidget* suiteArea_ = nullptr;
    CaughtItemsCard* caught_ = nullptr;
    QGridLayout* serverRows_ = nullptr;
    QLabel* sitesLine_ = nullptr;
    std::vector<std::pair<QLabel*, QLabel*>> serverLabels_;
    QWidget* toast_ = nullptr;
    bool watching_ = false;
};

} // namespace zentoquarn
