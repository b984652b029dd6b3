#pragma once

#include <memory>
#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "ZentoKit/Design/ZentoButtonStyle.hpp"
#include "ZentoKit/Design/ZentoCapsuleLabel.hpp"
#include "ZentoKit/Design/ZentoElidedLabel.hpp"
#include "ZentoKit/UI/ZentoCreditsViewModel.hpp"

class QTimer;

// Small building blocks the credits views share: labels in a font and token
// colour, hairline dividers, a spinner, disclosure rows, styled buttons with a
// leading symbol or spinner, capsule labels, the error banner and the
// balance rows.
namespace zentokit {

QString toQString(const std::string& text);

// A label in a kit font and colour; `wraps` lets it take as many lines as it needs.
QLabel* zentoCreditsLabel(const QString& text, const QFont& font, const QColor& colour, bool wraps = false,
                          QWidget* parent = nullptr);
void zentoSetLabelColour(QLabel& label, const QColor& colour);

// A 1-point line across the available width.
class ZentoDivider : public QWidget {
    Q_OBJECT

public:
    explicit ZentoDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The indeterminate activity spinner: twelve spokes that turn while shown.
class ZentoSpinner : public QWidget {
    Q_OBJECT

public:
    // 10 points is the mini control size, 16 the small one.
    explicit ZentoSpinner(double diameter, QWidget* parent = nullptr);
    static void paint(QPainter& painter, const QRectF& rect, const QColor& colour, int phase);
    // A stopped timer that advances `phase` one spoke per step and repaints `owner`.
    static QTimer* stepTimer(QWidget* owner, int& phase);
    // Sets `turning` to `wanted`, starting or stopping `timer` with it; true
    // when that changed anything.
    static bool setTurning(QTimer& timer, bool& turning, bool wanted);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double diameter_;
    int phase_ = 0;
    QTimer* timer_;
};

// A plain-styled disclosure: chevron, text and an optional trailing word; the
// whole row is the hit area.
class ZentoDisclosureRow : public QAbstractButton {
    Q_OBJECT

public:
    struct Look {
        double chevronPoints = 10;
        QColor chevronColour;
        QFont font;
        QColor textColour;
        double spacing = 6;
        QFont trailingFont;
        QColor trailingColour;
    };

    ZentoDisclosureRow(Look look, QWidget* parent = nullptr);

    void setContent(const QString& chevron, const QString& text, const QString& trailing = QString());
    QString chevronName() const { return chevron_; }
    QString trailingText() const { return trailing_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    Look look_;
    QString chevron_;
    QString trailing_;
};

// A button drawn by a kit button style, with a leading symbol or spinner
// before its text.
class ZentoIconTextButton : public QAbstractButton {
    Q_OBJECT

public:
    ZentoIconTextButton(const QString& text, std::unique_ptr<ZentoButtonStyle> style, QColor textColour,
                        std::optional<QFont> font = std::nullopt, QWidget* parent = nullptr);

    void setSymbol(const QString& symbolName); // empty: none
    QString symbolName() const { return symbol_; }
    void setSpinning(bool spinning);
    bool isSpinning() const { return spinning_; }
    void setButtonStyle(std::unique_ptr<ZentoButtonStyle> style);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont labelFont() const;
    double decorationSide() const;

    std::unique_ptr<ZentoButtonStyle> style_;
    QColor textColour_;
    std::optional<QFont> font_;
    QString symbol_;
    bool spinning_ = false;
    int phase_ = 0;
    QTimer* timer_;
};

// The store's last error on a red-tinted rounded rectangle: a warning symbol
// and the wrapping message. The popover uses 11-point text and 8 points of
// padding, the settings card 11.5 and 9.
class ZentoCreditsErrorBanner : public QWidget {
    Q_OBJECT

public:
    ZentoCreditsErrorBanner(double textPoints, double padding, QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
};

// The balance: the credits in large type with the dollar estimate beside
// them, then the e-mail (and, in the popover, the held amount).
class ZentoCreditsBalanceView : public QWidget {
    Q_OBJECT

public:
    struct Look {
        double amountPoints;
        double dollarPoints;
        double rowSpacing;
        bool decorated; // the popover's card: padding 10 on surface1 with a border
    };

    explicit ZentoCreditsBalanceView(Look look, QWidget* parent = nullptr);
    void setModel(const ZentoCreditsBalanceModel& model);

    QLabel& amountLabel() const { return *amount_; }
    QLabel& dollarLabel() const { return *dollar_; }
    ZentoElidedLabel& emailLabel() const { return *email_; }
    QLabel& heldLabel() const { return *held_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
    QLabel* amount_;
    QLabel* dollar_;
    QWidget* secondRow_;
    ZentoElidedLabel* email_;
    QLabel* held_;
};

// A widget holding a flow layout, reporting its height for a given width.
class ZentoFlowRow : public QWidget {
    Q_OBJECT

public:
    ZentoFlowRow(double spacing, double lineSpacing, QWidget* parent = nullptr);
    void add(QWidget* widget);
};

// A filled dot of `diameter` points.
class ZentoDot : public QWidget {
    Q_OBJECT

public:
    explicit ZentoDot(double diameter, QWidget* parent = nullptr);
    void setColour(const QColor& colour);
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

} // namespace zentokit
