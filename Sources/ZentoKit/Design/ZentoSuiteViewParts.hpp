#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

class QTimer;

namespace zentokit::suiteviews {

// The small drawn pieces the suite status views are made of.

// A text on at most `maxLines` lines that never asks for more room than its
// text needs: the last line is cut with an ellipsis where the text is cut
// (at the end, or in the middle), and a one-line text may first shrink down
// to `minimumScale` of its font size.
class LineLabel : public QWidget {
    Q_OBJECT

public:
    LineLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);

    QString text() const { return text_; }
    QColor colour() const { return colour_; }
    void setMaxLines(int lines);
    void setElideMode(Qt::TextElideMode mode);
    void setMinimumScale(double scale);
    // The text as drawn at the current width, lines joined by "\n".
    QString displayedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Layout {
        QFont font;
        QStringList lines;
    };
    Layout layoutFor(double width) const;
    int lineHeight() const;

    QString text_;
    QColor colour_;
    int maxLines_ = 1;
    Qt::TextElideMode elideMode_ = Qt::ElideRight;
    double minimumScale_ = 1;
};

// A glass button (the glass button style's pill) whose label is an optional
// symbol and a title in a font of the caller's choosing.
class GlassLabelButton : public QAbstractButton {
    Q_OBJECT

public:
    GlassLabelButton(const QString& title, const QString& symbol, double symbolPoints, const QFont& font,
                     bool isActive, QWidget* parent = nullptr);

    bool isActive() const { return isActive_; }
    QString symbolName() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    double symbolPoints_;
    bool isActive_;
};

// The small spinning activity indicator, turning while it is shown.
class BusySpinner : public QWidget {
    Q_OBJECT

public:
    explicit BusySpinner(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_;
    int phase_ = 0;
};

// A capsule track with a capsule fill from its leading edge, drawn with a
// gradient from `fillStart` to `fillEnd`.
class CapsuleGauge : public QWidget {
    Q_OBJECT

public:
    CapsuleGauge(double fraction, double height, double minimumFill, const QColor& track, const QColor& fillStart,
                 const QColor& fillEnd, QWidget* parent = nullptr);

    double fraction() const { return fraction_; }
    // The fill's width on a track: the fraction clamped to 0...1 (not a
    // number counts as 0) of the width, and at least `minimumFill` when that
    // fraction is above 0; never wider than the track.
    static double fillWidth(double fraction, double trackWidth, double minimumFill);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
    double height_;
    double minimumFill_;
    QColor track_;
    QColor fillStart_;
    QColor fillEnd_;
};

// Text widths for layout: the advance rounded up.
int textWidth(const QFont& font, const QString& text);
int textHeight(const QFont& font);

} // namespace zentokit::suiteviews
