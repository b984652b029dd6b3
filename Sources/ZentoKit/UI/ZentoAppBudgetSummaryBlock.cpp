#include "ZentoKit/UI/ZentoAppBudgetSummaryBlock.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"
#include "ZentoKit/UI/ZentoCompactProgressBar.hpp"
#include "ZentoKit/UI/ZentoCreditsViewModel.hpp"
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"

namespace zentokit {

namespace {

constexpr double kSummaryBadgeFillOpacity = 0.16;
constexpr double kWarningFillOpacity = 0.14;
constexpr double kWarningBorderOpacity = 0.32;
constexpr double kWarningRadius = 8;

// One budget warning on a tinted rounded rectangle.
class WarningRow : public QWidget {
public:
    explicit WarningRow(const ZentoBudgetWarningRowModel& model) : colour_(model.colour) {
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName(toQString(model.id));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(6);
        auto* symbolBox = new QVBoxLayout;
        symbolBox->setContentsMargins(0, 1, 0, 0);
        auto* symbol = new ZentoSymbol(toQString(model.symbolName), toQColor(model.colour), 11);
        symbol->setObjectName(QStringLiteral("warningSymbol"));
        symbolBox->addWidget(symbol);
        symbolBox->addStretch();
        row->addLayout(symbolBox);
        row->addWidget(zentoCreditsLabel(toQString(model.message), ZentoFont::system(11),
                                         toQColor(ZentoGlassTokens::textPrimary()), true),
                       1, Qt::AlignTop);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        ZentoGlassShape::fill(painter, rect(), kWarningRadius, toQColor(colour_.withOpacity(kWarningFillOpacity)));
        ZentoGlassShape::innerBorder(painter, rect(), kWarningRadius, toQColor(colour_.withOpacity(kWarningBorderOpacity)));
    }

private:
    ZentoColor colour_;
};

} // namespace

ZentoAppBudgetSummaryBlock::ZentoAppBudgetSummaryBlock(std::string appName, std::optional<ZentoAppBudgetStatus> budget,
                                                       std::vector<ZentoBudgetWarning> warnings,
                                                       ZentoLanguage language, QWidget* parent)
    : QWidget(parent), column_(new QVBoxLayout(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    setContent(std::move(appName), std::move(budget), std::move(warnings), language);
}

void ZentoAppBudgetSummaryBlock::setContent(std::string appName, std::optional<ZentoAppBudgetStatus> budget,
                                            std::vector<ZentoBudgetWarning> warnings, ZentoLanguage language) {
    appName_ = std::move(appName);
    budget_ = std::move(budget);
    warnings_ = std::move(warnings);
    language_ = language;
    rebuild();
}

void ZentoAppBudgetSummaryBlock::rebuild() {
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            delete widget;
        } else if (QLayout* layout = item->layout()) {
            while (QLayoutItem* inner = layout->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item;
    }
    const ZentoAppBudgetSummaryModel model = ZentoAppBudgetSummaryModel::of(appName_, budget_, warnings_, language_);

    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(6);
    headerRow->addWidget(new ZentoSymbol(QStringLiteral("gauge.with.dots.needle.33percent"),
                                         toQColor(ZentoGlassTokens::textSecondary()), 11));
    auto* title = zentoCreditsLabel(toQString(model.title), ZentoFont::system(11.5, ZentoFontWeight::semibold),
                                    toQColor(ZentoGlassTokens::textPrimary()));
    title->setObjectName(QStringLiteral("title"));
    headerRow->addWidget(title);
    headerRow->addStretch();
    if (!model.badgeText.empty()) {
        auto* badge = new ZentoCapsuleLabel(ZentoFont::system(10, ZentoFontWeight::semibold), 6, 2, ZentoCapsuleLabel::capsule);
        badge->setObjectName(QStringLiteral("badge"));
        badge->setContent(toQString(model.badgeText), toQColor(model.badgeColour),
                          toQColor(model.badgeColour.withOpacity(kSummaryBadgeFillOpacity)));
        headerRow->addWidget(badge);
    }
    column_->addWidget(header);

    for (const ZentoBudgetUsageRowModel& usage : model.rows) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("usageRow"));
        auto* rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(4);
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(zentoCreditsLabel(toQString(usage.label), ZentoFont::system(11),
                                          toQColor(ZentoGlassTokens::textSecondary())));
        line->addStretch();
        auto* value = zentoCreditsLabel(
            toQString(usage.valueText),
            ZentoFont::system(11, usage.hasCap ? ZentoFontWeight::medium : ZentoFontWeight::regular),
            toQColor(usage.hasCap ? ZentoGlassTokens::textPrimary() : ZentoGlassTokens::textSecondary()));
        value->setObjectName(QStringLiteral("value"));
        line->addWidget(value);
        rowColumn->addLayout(line);
        if (usage.hasCap) {
            rowColumn->addWidget(new ZentoCompactProgressBar(usage.ratio, toQColor(usage.tint)));
        }
        column_->addWidget(row);
    }
    if (model.rows.empty()) {
        auto* none = zentoCreditsLabel(toQString(model.noBudgetText), ZentoFont::system(11),
                                       toQColor(ZentoGlassTokens::textMuted()), true);
        none->setObjectName(QStringLiteral("noBudget"));
        column_->addWidget(none);
    }
    if (!model.warnings.empty()) {
        auto* list = new QWidget;
        list->setObjectName(QStringLiteral("warnings"));
        auto* listColumn = new QVBoxLayout(list);
        listColumn->setContentsMargins(0, 0, 0, 0);
        listColumn->setSpacing(5);
        for (const ZentoBudgetWarningRowModel& warning : model.warnings) {
            listColumn->addWidget(new WarningRow(warning));
        }
        column_->addWidget(list);
    }
}

} // namespace zentokit
