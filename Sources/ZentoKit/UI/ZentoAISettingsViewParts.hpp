#pragma once

#include <functional>

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include "ZentoKit/Design/ZentoSymbolButton.hpp"
#include "ZentoKit/UI/ZentoAIUnifiedSettingsModel.hpp"

class QLineEdit;
class QVBoxLayout;

// Building blocks of the AI settings card: plain buttons whose label is a
// layout of widgets on a rounded fill, the collapsible section card, chips,
// the bordered badge, the search bar and the model list's scroll region.
namespace zentokit {

class ZentoSymbol;

// A token colour, or the card's accent.
QColor zentoAITintColour(ZentoAITint tint, const QColor& accent);

// A word-wrapping label that shows at most `maxLines` lines.
QLabel* zentoAIWrappingLabel(const QFont& font, const QColor& colour, int maxLines, QWidget* parent = nullptr);

// A plain-styled button whose label is the widgets laid out inside it, on a
// rounded rectangle with a fill and a 1 pt inner border; the whole shape
// takes the click (the children never see the mouse).
class ZentoAIPlainButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ZentoAIPlainButton(QWidget* parent = nullptr);

    void setLook(const QColor& fill, const QColor& border, double radius);
    QColor fill() const { return fill_; }
    QColor border() const { return border_; }
    // Call after the label's widgets are in place.
    void passClicksThroughChildren();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    QColor border_;
    double radius_ = 0;
};

// A small capsule chip: 10 pt medium text in the tint on the tint at 0.14.
class ZentoCapsuleLabel;
ZentoCapsuleLabel* zentoAIChip(const QString& text, const QColor& tint, QWidget* parent = nullptr);

// The collapsible glass card of the card's last three sections: a header
// (chevron and title, the whole width clickable) and, only while expanded,
// content made by the builder given to `setExpanded`.
class ZentoAIDisclosureCard : public QWidget {
    Q_OBJECT

public:
    explicit ZentoAIDisclosureCard(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // Builds the content on expanding and destroys it on collapsing.
    void setExpanded(bool expanded, const std::function<QWidget*()>& buildContent);
    bool isExpanded() const { return expanded_; }
    QWidget* content() const { return content_; }
    QAbstractButton& header() const { return *header_; }

signals:
    void headerClicked();

private:
    QAbstractButton* header_;
    QVBoxLayout* stack_;
    QPointer<QWidget> content_;
    bool expanded_ = false;
};

// The model search: magnifying glass, the field and, while there is text,
// the clear button, on a rounded surface2 fill with a subtle border.
class ZentoAISearchBar : public QWidget {
    Q_OBJECT

public:
    explicit ZentoAISearchBar(QWidget* parent = nullptr);
    QLineEdit& field() const { return *field_; }
    ZentoSymbolButton& clearButton() const { return *clear_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* field_;
    ZentoSymbolButton* clear_;
};

// The model list's rows' holder, transparent. Its scroll area makes it as
// tall as its minimum height, or as its rows at the list's width where they
// wrap, whichever is more. A wrapping row's minimum height is taken at its
// narrowest, lines taller than at any width the list has: that minimum would
// leave empty space below the last row, so where the rows wrap only the
// height at the list's width counts.
class ZentoAIModelListRows : public QWidget {
public:
    explicit ZentoAIModelListRows(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
};

// The model list's scroll region: as tall as its rows, between 160 and 260.
// Tells when its view moved or changed size, so more rows can be built.
class ZentoAIModelListArea : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int kMinimumHeight = 160;
    static constexpr int kMaximumHeight = 260;

    explicit ZentoAIModelListArea(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void viewMoved();

protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace zentokit
