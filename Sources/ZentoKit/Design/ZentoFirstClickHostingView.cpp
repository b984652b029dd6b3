#include "ZentoKit/Design/ZentoFirstClickHostingView.hpp"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace zentokit {

ZentoFirstClickHostingView::ZentoFirstClickHostingView(QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content_ != nullptr) {
        layout->addWidget(content_);
    }
}

void ZentoFirstClickHostingView::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

} // namespace zentokit
