#pragma once

#include <QLabel>
#include <QString>

namespace zentokit {

// One line of plain text, shortened with "…" (at the end or in the middle)
// when the width runs out. Its ideal width fits the whole text; it never
// asks for less than one letter and the ellipsis. While shortened, the tool
// tip shows the whole text.
class ZentoElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ZentoElidedLabel(Qt::TextElideMode mode, QWidget *parent = nullptr);
    ZentoElidedLabel(Qt::TextElideMode mode, const QFont &font, const QColor &colour,
                     QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return fullText_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    Qt::TextElideMode mode_;
    QString fullText_;
};

} // namespace zentokit
