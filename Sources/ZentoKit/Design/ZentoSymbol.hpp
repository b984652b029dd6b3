#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

namespace zentokit {

// A named symbol ("checkmark.circle.fill") drawn from the kit's own
// single-colour 24 x 24 drawings, tinted with one colour. An unknown name
// draws nothing. The name and colour stay readable as properties.
class ZentoSymbol : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName WRITE setSymbolName)
    Q_PROPERTY(QColor colour READ colour WRITE setColour)

public:
    explicit ZentoSymbol(QString name, QColor colour, double points = 14, QWidget* parent = nullptr);

    QString symbolName() const { return name_; }
    void setSymbolName(const QString& name);
    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);

    QSize sizeHint() const override;

    static bool exists(const QString& name);
    // Draws the symbol scaled into `rect`; nothing for an unknown name.
    static void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    QColor colour_;
    double points_;
};

} // namespace zentokit
