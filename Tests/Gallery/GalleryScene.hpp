#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QWidget>

#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoProductPalette.hpp"

namespace zentogallery {

// One picture of the gallery: a view built with fixed fixture data, written
// as <name>.png.
struct GalleryScene {
    std::string name;
    std::function<std::unique_ptr<QWidget>()> build;
};

std::vector<GalleryScene>& scenes();

struct SceneRegistration {
    SceneRegistration(std::string name, std::function<std::unique_ptr<QWidget>()> build);
};

// Every picture uses this palette unless its name says otherwise.
inline constexpr zentokit::ZentoProductPalette kGalleryPalette = zentokit::ZentoProductPalette::deepEmerald;

// A window-sized widget on the palette's ground.
std::unique_ptr<QWidget> groundWindow(zentokit::ZentoProductPalette palette = kGalleryPalette);

// A caption in one of the kit's text styles and the primary text colour.
QLabel* caption(const QString& text, zentokit::ZentoTextStyle style = zentokit::ZentoTextStyle::headline,
                double opacity = 0.96);

} // namespace zentogallery
