#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

class QTimer;

namespace zentokit {

// A borderless button showing only a symbol, centred in a square of the
// symbol's size plus `inset` on each side. It dims while pressed or disabled
// and shows a small spinner in place of the symbol while busy.
class ZentoSymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr double defaultInset = 2;

    ZentoSymbolButton(const QString &symbolName, double points, const QColor &colour,
                      QWidget *parent = nullptr, double inset = defaultInset);

    QString symbolName() const { return symbol_; }
    QColor colour() const { return colour_; }
    void setSpinning(bool spinning);
    bool isSpinning() const { return spinning_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString symbol_;
    double points_;
    QColor colour_;
    double inset_;
    bool spinning_ = false;
    int phase_ = 0;
    QTimer *timer_ = nullptr;
};

} // namespace zentokit
