#include <QGridLayout>
#include <QVBoxLayout>

#include "Gallery/GalleryScene.hpp"
#include "ZentoKit/Design/ZentoVersionBadge.hpp"

namespace zentogallery {
namespace {

using namespace zentokit;

std::unique_ptr<QWidget> versionBadge() {
    auto window = groundWindow();
    auto* outer = new QVBoxLayout(window.get());
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(14);
    outer->addWidget(caption(QStringLiteral("Version badge")));
    const ZentoAppVersion version{"1.0.0", "100"};
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    int line = 0;
    for (bool showBuild : {true, false}) {
        grid->addWidget(caption(showBuild ? QStringLiteral("With build") : QStringLiteral("Tag only"),
                                ZentoTextStyle::subheadline, 0.72),
                        line, 0);
        grid->addWidget(new ZentoVersionBadge(version, showBuild), line, 1, Qt::AlignLeft);
        ++line;
    }
    grid->setColumnStretch(2, 1);
    outer->addLayout(grid);
    outer->addStretch();
    window->resize(320, 140);
    return window;
}

const SceneRegistration versionBadgeRegistration("version-badge", versionBadge);

} // namespace
} // namespace zentogallery
