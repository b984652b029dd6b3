// Renders every kit view with fixed fixture data into <folder>/<name>.png,
// offscreen, so a person can look at them. Usage:
//   zento_gallery <folder> [name ...]
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include <QApplication>
#include <QTest>

#include "Gallery/GalleryScene.hpp"
#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoStyledButton.hpp"
#include "ZentoKit/UI/ZentoQtMainThread.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zento_gallery <folder> [name ...]\n");
        return 2;
    }
    QApplication application(argc, argv);
    zentokit::ZentoFont::usePinnedFamilies();
    zentokit::ZentoQtMainThread mainThread;

    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::set<std::string> wanted(argv + 2, argv + argc);

    int failures = 0;
    for (const auto& scene : zentogallery::scenes()) {
        if (!wanted.empty() && wanted.count(scene.name) == 0) {
            continue;
        }
        std::unique_ptr<QWidget> view = scene.build();
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get())) {
            std::fprintf(stderr, "%s: the view was never shown\n", scene.name.c_str());
            ++failures;
            continue;
        }
        QCoreApplication::processEvents();
        // Still pictures: every press animation at its end.
        for (auto* button : view->findChildren<zentokit::ZentoStyledButton*>()) {
            button->settle();
        }
        const std::filesystem::path file = folder / (scene.name + ".png");
        if (!view->grab().toImage().save(QString::fromStdString(file.string()), "PNG")) {
            std::fprintf(stderr, "%s: could not write %s\n", scene.name.c_str(), file.c_str());
            ++failures;
            continue;
        }
        std::printf("%s\n", file.c_str());
    }
    return failures == 0 ? 0 : 1;
}
