#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "ZentoKit/Utilities/ZentoAppIdentity.hpp"

class QPainter;

namespace zentokit {

// What a brand mark shows: one application's emblem, the running
// application's emblem (the suite mark when it is none of the suite's), or
// the suite mark.
class ZentoBrandMarkStyle {
public:
    enum class Kind { app, currentApp, tarvixSuite };

    static ZentoBrandMarkStyle app(ZentoAppIdentity app) { return ZentoBrandMarkStyle(Kind::app, app); }
    static ZentoBrandMarkStyle currentApp() { return ZentoBrandMarkStyle(Kind::currentApp, std::nullopt); }
    static ZentoBrandMarkStyle tarvixSuite() { return ZentoBrandMarkStyle(Kind::tarvixSuite, std::nullopt); }

    Kind kind() const { return kind_; }
    // The application of an `app` style.
    std::optional<ZentoAppIdentity> application() const { return app_; }

    bool operator==(const ZentoBrandMarkStyle&) const = default;

private:
    ZentoBrandMarkStyle(Kind kind, std::optional<ZentoAppIdentity> app) : kind_(kind), app_(app) {}

    Kind kind_;
    std::optional<ZentoAppIdentity> app_;
};

// The square mark a kit view puts in its header, `size` x `size` points
// whatever it shows. The content is chosen on every paint, so a
// `currentApp` mark asks for the running application each time.
class ZentoBrandMark : public QWidget {
    Q_OBJECT

public:
    // How the running application is found; the process's own identity
    // unless a caller (a test) says otherwise.
    using IdentityLookup = std::function<std::optional<ZentoAppIdentity>()>;

    ZentoBrandMark(double size, ZentoBrandMarkStyle style, QWidget* parent = nullptr,
                   IdentityLookup currentIdentity = {});

    double markSize() const { return size_; }
    const ZentoBrandMarkStyle& style() const { return style_; }

    // The suite mark on a canvas of width x height: the pieces filled with
    // the silver body shading, then again with the diagonal sheen.
    static void tarvixVectorMark(QPainter& painter, const QSizeF& canvas);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size_;
    ZentoBrandMarkStyle style_;
    IdentityLookup currentIdentity_;
};

} // namespace zentokit
