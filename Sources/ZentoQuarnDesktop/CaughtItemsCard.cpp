#include "ZentoQuarnDesktop/CaughtItemsCard.hpp"

#include "ZentoKit/Design/ZentoElidedLabel.hpp"
#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassButtonStyle.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoStyledButton.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"
#include "ZentoKit/Design/ZentoSymbolButton.hpp"
#include "ZentoKit/Design/ZentoViewBuilding.hpp"
#include "ZentoKit/UI/ZentoAISettingsViewParts.hpp"
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zentoquarn {

using namespace zentokit;

namespace {

QString symbolOf(const CaughtItem& item) {
    return item.kind == CaughtItem::Kind::mail ? QStringLiteral("envelope.fill") : QStringLiteral("ladybug.fill");
}

} // namespace

CaughtItemsCard::CaughtItemsCard(CaughtItemsModel& model, ZentoLanguage language, QWidget* parent)
    : QWidget(parent), model_(model), language_(language) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    title_ = zentoCreditsLabel(zentoLocalText("Caught mail & dumps", "Yakalanan e-posta ve dökümler", language_),
                               ZentoFont::textStyle(ZentoTextStyle::subheadline), toQColor(ZentoGlassTokens::textPrimary()));
    header->addWidget(title_);
    header->addStretch(1);
    count_ = zentoCreditsLabel(QString(), ZentoFont::textStyle(ZentoTextStyle::caption),
                               toQColor(ZentoGlassTokens::textSecondary()));
    header->addWidget(count_);
    stack->addLayout(header);

    list_ = zentoTransparentWidget();
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(6);
    stack->addWidget(list_);
    empty_ = zentoCreditsLabel(zentoLocalText("Nothing caught yet. Mail sent to the SMTP catcher and dumps show here.",
                                              "Henüz bir şey yakalanmadı. SMTP yakalayıcıya giden e-postalar ve "
                                              "dökümler burada görünür.",
                                              language_),
                               ZentoFont::textStyle(ZentoTextStyle::footnote), toQColor(ZentoGlassTokens::textMuted()), true);
    stack->addWidget(empty_);

    detail_ = zentoTransparentWidget();
    auto* detail = new QVBoxLayout(detail_);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(8);
    auto* detailHeader = new QHBoxLayout;
    detailHeader->setSpacing(8);
    detailTitle_ = new ZentoElidedLabel(Qt::ElideRight, ZentoFont::system(12, ZentoFontWeight::semibold),
                                        toQColor(ZentoGlassTokens::textPrimary()));
    detailHeader->addWidget(detailTitle_, 1);
    copy_ = new ZentoStyledButton(zentoLocalText("Copy", "Kopyala", language_), ZentoGlassButtonStyle(false));
    detailHeader->addWidget(copy_);
    close_ = new ZentoSymbolButton(QStringLiteral("xmark"), 11, toQColor(ZentoGlassTokens::textSecondary()));
    close_->setToolTip(zentoLocalText("Back to the list", "Listeye dön", language_));
    detailHeader->addWidget(close_);
    detail->addLayout(detailHeader);
    auto* scroller = new ZentoAIModelListArea;
    // A fixed reading height: a long mail scrolls instead of growing the panel.
    scroller->setFixedHeight(ZentoAIModelListArea::kMaximumHeight);
    detailText_ = zentoCreditsLabel(QString(), ZentoFont::system(11.5), toQColor(ZentoGlassTokens::textPrimary()), true);
    detailText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    detailText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroller->setWidget(detailText_);
    detailText_->setAutoFillBackground(false); // the scroll area fills what it holds: the glass shows here
    detail->addWidget(scroller, 1);
    stack->addWidget(detail_);

    connect(copy_, &QAbstractButton::clicked, this, [this] {
        QApplication::clipboard()->setText(detailText());
        emit copied();
    });
    connect(close_, &QAbstractButton::clicked, this, &CaughtItemsCard::closeDetail);
    connect(&model_, &CaughtItemsModel::changed, this, &CaughtItemsCard::render);
    render();
}

QStringList CaughtItemsCard::listedLines() const {
    QStringList lines;
    const std::size_t shown = std::min(listedItems, model_.items().size());
    for (std::size_t i = 0; i < shown; ++i) {
        const CaughtItem& item = model_.items()[i];
        lines << QString::fromStdString(item.headline(language_) + " — " + item.byline());
    }
    return lines;
}

void CaughtItemsCard::choose(std::size_t index) {
    if (index >= model_.items().size()) return;
    chosen_ = model_.items()[index];
    // The panel makes room first, so the detail never shows beside what it replaces.
    emit detailShownChanged(true);
    render();
}

void CaughtItemsCard::closeDetail() {
    if (!chosen_) return;
    chosen_.reset();
    render();
    emit detailShownChanged(false);
}

QString CaughtItemsCard::detailText() const {
    return chosen_ ? QString::fromStdString(chosen_->detailText(language_)) : QString();
}

void CaughtItemsCard::render() {
    const auto& items = model_.items();
    count_->setText(items.empty() ? QString() : QString::number(items.size()));
    detail_->setVisible(chosen_.has_value());
    list_->setVisible(!chosen_ && !items.empty());
    empty_->setVisible(!chosen_ && items.empty());
    if (chosen_) {
        detailTitle_->setFullText(QString::fromStdString(chosen_->headline(language_)));
        detailText_->setText(detailText());
        return;
    }
    zentoClearLayout(*rows_);
    const std::size_t shown = std::min(listedItems, items.size());
    for (std::size_t i = 0; i < shown; ++i) {
        const CaughtItem& item = items[i];
        auto* row = new ZentoAIPlainButton;
        row->setLook(toQColor(ZentoGlassTokens::surface1()), toQColor(ZentoGlassTokens::borderSubtle()), 9);
        row->setText(QString::fromStdString(item.headline(language_)));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 6, 10, 6);
        line->setSpacing(8);
        line->addWidget(new ZentoSymbol(symbolOf(item), toQColor(ZentoGlassTokens::textSecondary()), 12), 0,
                        Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* headline = new ZentoElidedLabel(Qt::ElideRight, ZentoFont::system(12, ZentoFontWeight::semibold),
                                              toQColor(ZentoGlassTokens::textPrimary()));
        headline->setFullText(QString::fromStdString(item.headline(language_)));
        texts->addWidget(headline);
        auto* byline = new ZentoElidedLabel(Qt::ElideRight, ZentoFont::system(10.5),
                                            toQColor(ZentoGlassTokens::textSecondary()));
        byline->setFullText(QString::fromStdString(item.byline()));
        texts->addWidget(byline);
        line->addLayout(texts, 1);
        row->passClicksThroughChildren();
        connect(row, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        rows_->addWidget(row);
    }
}

} // namespace zentoquarn
