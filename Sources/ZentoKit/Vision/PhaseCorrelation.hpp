#pragma once

#include <cstddef>
#include <vector>

namespace zentokit {

// A grey image for the phase correlation: `width` x `height` values, row by row.
struct GreyPlane {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<double> values;
};

struct PlaneShift {
    double dx = 0;
    double dy = 0;
};

// How far the content of `to` lies shifted against `from`, in pixels, x to the
// right and y downwards: `to` at (x + dx, y + dy) shows what `from` shows at
// (x, y). Phase correlation over power-of-two sizes (both planes without their
// mean, windowed and padded with zeros); (0, 0) when there is no peak, as for
// flat planes.
PlaneShift phaseCorrelationShift(const GreyPlane& from, const GreyPlane& to);

} // namespace zentokit
