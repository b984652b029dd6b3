/*
 * Builds one picture with the same nine chips in two glass cards of different widths, so that the
 * wrapping of ZentoFlowLayout can be compared side by side. chipCard fixes the width of each card,
 * and the flow layout breaks its lines within the space left inside.
 */
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Gallery/GalleryScene.hpp"
#include "ZentoKit/Design/ZentoFlowLayout.hpp"
#include "ZentoKit/Design/ZentoGlassButtonStyle.hpp"
#include "ZentoKit/Design/ZentoGlassCard.hpp"
#include "ZentoKit/Design/ZentoStyledButton.hpp"

namespace zentogallery {
namespace {

using namespace zentokit;

const char* const kChips[] = {"$5", "$10", "$25", "$50", "$100", "Custom amount", "Monthly cap", "No cap", "Top up"};

// A card of chips wrapped at the card's width.
QWidget* chipCard(const QString& title, int width) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(caption(title, ZentoTextStyle::subheadline, 0.72));
    auto* chips = new QWidget;
    auto* flow = new ZentoFlowLayout(8, 6, chips);
    for (std::size_t i = 0; i < std::size(kChips); ++i) {
        // Only the chip at index 2, "$25", gets the active style.
        flow->addWidget(new ZentoStyledButton(QString::fromUtf8(kChips[i]), ZentoGlassButtonStyle(i == 2)));
    }
    column->addWidget(chips);
    auto* card = new ZentoGlassCard(body, 14, 12);
    card->setFixedWidth(width);
    return card;
}

std::unique_ptr<QWidget> flowLayout() {
    auto window = groundWindow();
    auto* outer = new QVBoxLayout(window.get());
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(18);
    outer->addWidget(caption(QStringLiteral("Flow layout")));
    auto* row = new QHBoxLayout;
    row->setSpacing(18);
    // Top alignment lets each card keep its own height; without it the shorter card would be
    // stretched to the height of the taller one.
    row->addWidget(chipCard(QStringLiteral("Wide: two lines"), 420), 0, Qt::AlignTop);
    row->addWidget(chipCard(QStringLiteral("Narrow: wraps more"), 220), 0, Qt::AlignTop);
    row->addStretch();
    outer->addLayout(row);
    outer->addStretch();
    // The cards need 420 + 18 + 220 = 658 pixels, or 706 with the two margins of 24, so 720 holds
    // them without squeezing.
    window->resize(720, 300);
    return window;
}

const SceneRegistration registration("flow-layout", flowLayout);

} // namespace
} // namespace zentogallery
