#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "ZentoKit/Cloud/ZentoCreditAccountProfile.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"

class QVBoxLayout;

namespace zentokit {

// This application's spending today and this month against its caps, with a
// badge near or at a cap and the account's budget warnings. Read-only: it
// draws what it is given.
class ZentoAppBudgetSummaryBlock : public QWidget {
    Q_OBJECT

public:
    ZentoAppBudgetSummaryBlock(std::string appName, std::optional<ZentoAppBudgetStatus> budget,
                               std::vector<ZentoBudgetWarning> warnings, ZentoLanguage language,
                               QWidget* parent = nullptr);

    void setContent(std::string appName, std::optional<ZentoAppBudgetStatus> budget,
                    std::vector<ZentoBudgetWarning> warnings, ZentoLanguage language);

private:
    void rebuild();

    std::string appName_;
    std::optional<ZentoAppBudgetStatus> budget_;
    std::vector<ZentoBudgetWarning> warnings_;
    ZentoLanguage language_;
    QVBoxLayout* column_;
};

} // namespace zentokit
