#pragma once

#include <QColor>
#include <QWidget>

namespace zentokit {

// A rounded rectangle filled with one colour behind its children, with a
// 1 pt inner border when a border colour is given: editor panels, rows,
// chips and segmented-control frames.
class ZentoFilledPanel : public QWidget {
public:
    ZentoFilledPanel(QColor fill, double radius, QColor border = QColor(), QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    double radius_;
    QColor border_;
};

} // namespace zentokit
