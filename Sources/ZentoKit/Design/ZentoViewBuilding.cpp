/*
 * Helpers that create and set up plain Qt containers, columns and scroll areas, empty a layout for
 * rebuilding, and pick a text by language. They keep no state; created objects follow Qt's parent
 * ownership, except that zentoTransparentWidget returns a widget without a parent, which the
 * caller has to place.
 */
#include "ZentoKit/Design/ZentoViewBuilding.hpp"

#include <string>

#include <QFrame>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentokit {

QWidget* zentoTransparentWidget() {
    auto* widget = new QWidget;
    widget->setAttribute(Qt::WA_TranslucentBackground);
    return widget;
}

QVBoxLayout* zentoColumn(QWidget* owner, int spacing, int margin) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

void zentoMakeClearScrollArea(QScrollArea& area) {
    area.setFrameShape(QFrame::NoFrame);
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setAutoFillBackground(false);
    // The viewport is a widget of its own with its own background, so clearing the area alone
    // would not be enough.
    area.viewport()->setAutoFillBackground(false);
}

void zentoUseSlimScrollBar(QScrollArea& area) {
    area.verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 0 0 0 4px; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 72); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
}

// takeAt hands over the item, and deleting an item does not delete its widget, hence the separate
// deleteLater. For a nested layout, item and inner are the same object, so it is emptied first and
// then deleted as the item.
void zentoClearLayout(QLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        if (QLayout* inner = item->layout()) zentoClearLayout(*inner);
        delete item;
    }
}

QString zentoLocalText(std::string_view en, std::string_view turkish, ZentoLanguage language) {
    const std::string text = zentoText(en, turkish, language);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace zentokit
