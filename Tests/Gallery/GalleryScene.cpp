/*
 * Holds the scene list that the registrations fill during static initialisation, and the two
 * helpers the builders use for their ground and captions.
 */
#include "Gallery/GalleryScene.hpp"

#include "ZentoKit/Design/ZentoColor.hpp"
#include "ZentoKit/Design/ZentoGroundBackground.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"

namespace zentogallery {

std::vector<GalleryScene>& scenes() {
    // A local static is constructed on first use, so a registration in any file can append to it.
    // A vector at namespace scope might not be constructed yet at that moment.
    static std::vector<GalleryScene> all;
    return all;
}

SceneRegistration::SceneRegistration(std::string name, std::function<std::unique_ptr<QWidget>()> build) {
    scenes().push_back({std::move(name), std::move(build)});
}

std::unique_ptr<QWidget> groundWindow(zentokit::ZentoProductPalette palette) {
    auto window = std::make_unique<QWidget>();
    zentokit::ZentoGroundBackground::underlay(*window, palette);
    return window;
}

// The label is returned without a parent; it belongs to the caller until a layout or widget takes
// it.
QLabel* caption(const QString& text, zentokit::ZentoTextStyle style, double opacity) {
    auto* label = new QLabel(text);
    label->setFont(zentokit::ZentoFont::textStyle(style));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, zentokit::toQColor(zentokit::ZentoColor::white(opacity)));
    label->setPalette(palette);
    return label;
}

} // namespace zentogallery
