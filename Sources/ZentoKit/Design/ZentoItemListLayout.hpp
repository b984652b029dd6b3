#pragma once

#include <vector>

#include <QLayout>

namespace zentokit {

// A layout that keeps its items in a list of its own, in the order they were
// added, and owns them: what the kit's custom layouts share. Subclasses
// decide only sizes and placement.
class ZentoItemListLayout : public QLayout {
public:
    explicit ZentoItemListLayout(QWidget* parent = nullptr) : QLayout(parent) {}
    ~ZentoItemListLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

protected:
    const std::vector<QLayoutItem*>& items() const { return items_; }

private:
    std::vector<QLayoutItem*> items_;
};

} // namespace zentokit
