/*
 * Holds one window's titlebar metrics as a child object of that window, where views find it by
 * walking up their parents. A view calls follow with a pointer it keeps, which records the store
 * it is connected to.
 */
#include "ZentoKit/Design/ZentoTitlebarMetricsStore.hpp"

#include <QWidget>

namespace zentokit {

namespace {

constexpr const char* kStoreName = "zentoTitlebarMetricsStore";

} // namespace

ZentoTitlebarMetricsStore::ZentoTitlebarMetricsStore(QWidget& window) : QObject(&window) {
    setObjectName(QString::fromLatin1(kStoreName));
}

ZentoTitlebarMetricsStore* ZentoTitlebarMetricsStore::of(const QWidget* widget) {
    for (const QWidget* ancestor = widget; ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        // Only direct children count, so a store that belongs to a widget deeper down is not taken
        // for this ancestor's own.
        if (auto* store = ancestor->findChild<ZentoTitlebarMetricsStore*>(QString::fromLatin1(kStoreName),
                                                                          Qt::FindDirectChildrenOnly)) {
            return store;
        }
    }
    return nullptr;
}

void ZentoTitlebarMetricsStore::setMetrics(const ZentoUnifiedTitlebarMetrics& metrics) {
    if (metrics == metrics_) {
        return;
    }
    metrics_ = metrics;
    emit metricsChanged(metrics_);
}

void ZentoTitlebarMetricsStore::follow(QWidget* widget, QPointer<ZentoTitlebarMetricsStore>& current,
                                       const std::function<void(const ZentoUnifiedTitlebarMetrics&)>& apply) {
    ZentoTitlebarMetricsStore* store = of(widget);
    if (store == current) {
        return;
    }
    if (current != nullptr) {
        // Cuts every connection from the old store to this widget, not just the one made here.
        QObject::disconnect(current, nullptr, widget, nullptr);
    }
    current = store;
    if (current != nullptr) {
        // With the widget as context the connection ends when the widget is destroyed. If no store
        // was found, apply does not run and the widget keeps the metrics it last received.
        QObject::connect(current, &ZentoTitlebarMetricsStore::metricsChanged, widget, apply);
        apply(current->metrics());
    }
}

} // namespace zentokit
