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

} // namespace zentokit
