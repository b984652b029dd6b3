#pragma once

#include <QColor>

namespace zentokit {

// How one emblem element is inked: with a colour, or as a cut-out that
// erases the fraction `strength` (0...1) of the coverage beneath it.
class ZentoFlatPaint {
public:
    static ZentoFlatPaint color(const QColor& colour) { return ZentoFlatPaint(false, colour, 0); }
    static ZentoFlatPaint cutout(double strength) { return ZentoFlatPaint(true, QColor(), strength); }

    bool isCutout() const { return cutout_; }
    // The ink of a colour paint (invalid for a cut-out).
    const QColor& colour() const { return colour_; }
    // The strength of a cut-out (0 for a colour paint).
    double strength() const { return strength_; }

    bool operator==(const ZentoFlatPaint& other) const {
        return cutout_ == other.cutout_ && colour_ == other.colour_ && strength_ == other.strength_;
    }

private:
    ZentoFlatPaint(bool cutout, const QColor& colour, double strength)
        : cutout_(cutout), colour_(colour), strength_(strength) {}

    bool cutout_;
    QColor colour_;
    double strength_;
};

} // namespace zentokit
