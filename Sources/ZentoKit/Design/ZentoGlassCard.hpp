#pragma once

#include <QWidget>

namespace zentokit {

// A translucent card: the content inset by `padding` on all four edges, over a
// rounded rectangle filled with the surface1 token and outlined inside with
// the subtle border token.
class ZentoGlassCard : public QWidget {
    Q_OBJECT

public:
    // The card takes ownership of `content` (which may be null for an empty card).
    ZentoGlassCard(QWidget* content, double padding, double cornerRadius, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    double padding() const { return padding_; }
    double cornerRadius() const { return cornerRadius_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
    double padding_;
    double cornerRadius_;
};

} // namespace zentokit
