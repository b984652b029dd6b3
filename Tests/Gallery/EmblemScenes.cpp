/*
 * Builds three pictures of the kit's artwork: a grid with the emblem of every application
 * identity, the brand mark's styles at three sizes above a row of tinted emblems, and the launcher
 * tile on two menu colours. The first two place live emblem and mark widgets in a ground window.
 * The last renders the tile to an image once and shows it in plain labels.
 */
#include <QGridLayout>
#include <QPixmap>
#include <QLabel>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Gallery/GalleryScene.hpp"
#include "ZentoKit/Design/ZentoAppEmblem.hpp"
#include "ZentoKit/Design/ZentoEmblemRenderer.hpp"
#include "ZentoKit/Design/ZentoBrandMark.hpp"

namespace zentogallery {
namespace {

using namespace zentokit;

// Every suite application's emblem with its position and raw value.
std::unique_ptr<QWidget> emblemsSheet() {
    auto window = groundWindow(ZentoProductPalette::deepCobalt);
    auto* outer = new QVBoxLayout(window.get());
    outer->setContentsMargins(24, 20, 24, 20);
    outer->setSpacing(14);
    outer->addWidget(caption(QStringLiteral("Suite emblems (white glass, 56 pt)")));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(10);
    constexpr int columns = 10;
    for (ZentoAppIdentity app : allZentoAppIdentities()) {
        // The cell follows from the identity's own position and not from a loop count: with 10
        // columns, position 23 goes to row 2, column 3. A gap in the positions leaves an empty
        // cell, and two identities with equal positions would be drawn over each other.
        const int at = static_cast<int>(position(app));
        auto* cell = new QVBoxLayout;
        cell->setSpacing(3);
        cell->addWidget(new ZentoAppEmblem(app, 56, false), 0, Qt::AlignHCenter);
        // The length is passed along with the pointer, so the conversion does not need a
        // terminating null. The caption of zentoQuarn is drawn at 0.96 opacity against 0.72 for
        // the others, which makes it stand out in the grid.
        auto* label = caption(QStringLiteral("%1 %2").arg(at).arg(QString::fromUtf8(rawValue(app).data(),
                                                                                    int(rawValue(app).size()))),
                              ZentoTextStyle::caption2, app == ZentoAppIdentity::zentoQuarn ? 0.96 : 0.72);
        label->setAlignment(Qt::AlignHCenter);
        cell->addWidget(label);
        grid->addLayout(cell, at / columns, at % columns);
    }
    outer->addLayout(grid);
    outer->addStretch();
    window->resize(1020, 730);
    return window;
}

// The brand mark's three styles at header sizes, and template emblems
// tinted by their surroundings.
std::unique_ptr<QWidget> brandMark() {
    auto window = groundWindow();
    auto* outer = new QVBoxLayout(window.get());
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(16);
    outer->addWidget(caption(QStringLiteral("Brand mark")));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(12);
    // A new style needs only a new row in this table: the line counter advances with it, and the
    // template row below takes the next free line.
    const struct {
        const char* title;
        ZentoBrandMarkStyle style;
    } rows[] = {
        {"Suite mark", ZentoBrandMarkStyle::tarvixSuite()},
        {"Current app", ZentoBrandMarkStyle::currentApp()},
        {"App: zentoMerlo", ZentoBrandMarkStyle::app(ZentoAppIdentity::zentoMerlo)},
    };
    int line = 0;
    for (const auto& row : rows) {
        grid->addWidget(caption(QString::fromUtf8(row.title), ZentoTextStyle::subheadline, 0.72), line, 0);
        // Column 0 holds the title, so the three sizes fill columns 1 to 3.
        int column = 1;
        for (double size : {28.0, 64.0, 128.0}) {
            grid->addWidget(new ZentoBrandMark(size, row.style), line, column++, Qt::AlignCenter);
        }
        ++line;
    }
    grid->addWidget(caption(QStringLiteral("Template, tinted"), ZentoTextStyle::subheadline, 0.72), line, 0);
    auto* tinted = new QHBoxLayout;
    tinted->setSpacing(10);
    const QColor tints[] = {QColor(71, 230, 193), QColor(255, 184, 77), QColor(255, 100, 124)};
    const ZentoAppIdentity apps[] = {ZentoAppIdentity::zentoQuarn, ZentoAppIdentity::zentoKevra,
                                     ZentoAppIdentity::zentoIpsel};
    // The bound of 3 has to match the length of both arrays above, which are read in step.
    for (int i = 0; i < 3; ++i) {
        auto* emblem = new ZentoAppEmblem(apps[i], 40, true);
        // The emblem takes its tint from WindowText, so setting that role on the emblem itself
        // plays the part of the surroundings. The palette is copied, changed and set back because
        // palette() gives read access only.
        QPalette palette = emblem->palette();
        palette.setColor(QPalette::WindowText, tints[i]);
        emblem->setPalette(palette);
        tinted->addWidget(emblem);
    }
    tinted->addStretch();
    // The span of three columns covers the ones used by the three sizes above. With a fourth size,
    // both this span and the stretch column below would have to move.
    grid->addLayout(tinted, line, 1, 1, 3);
    // Column 4 stays empty and takes up the spare width, which keeps the marks close together on
    // the left.
    grid->setColumnStretch(4, 1);
    outer->addLayout(grid);
    outer->addStretch();
    window->resize(520, 470);
    return window;
}

// The launcher icon as a desktop's menus show it: on a light and on a dark menu.
std::unique_ptr<QWidget> launcherIcon() {
    // This picture needs no ground: without margins or spacing the two labels cover the whole
    // window. It needs no resize either, since two labels of 200 by 180 give a window of 400 by
    // 180.
    auto window = std::make_unique<QWidget>();
    auto* row = new QHBoxLayout(window.get());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const auto tile = ZentoEmblemRenderer::renderTile(ZentoAppIdentity::zentoQuarn, kGalleryPalette, 128);
    for (const QColor& menu : {QColor(246, 246, 246), QColor(43, 43, 43)}) {
        auto* ground = new QLabel;
        // A child widget does not paint its own Window colour by default; without this the menu
        // colour set below would not show.
        ground->setAutoFillBackground(true);
        QPalette palette = ground->palette();
        palette.setColor(QPalette::Window, menu);
        ground->setPalette(palette);
        ground->setAlignment(Qt::AlignCenter);
        ground->setFixedSize(200, 180);
        // Rendering may yield no image. The label then shows only the menu colour, and the scene
        // is still built.
        if (tile) {
            ground->setPixmap(QPixmap::fromImage(*tile));
        }
        row->addWidget(ground);
    }
    return window;
}

// The name given here is also the picture's file name, so renaming a scene changes the output
// file.
const SceneRegistration sheetRegistration("emblems-sheet", emblemsSheet);
const SceneRegistration launcherRegistration("launcher-icon", launcherIcon);
const SceneRegistration brandRegistration("brand-mark", brandMark);

} // namespace
} // namespace zentogallery
