#pragma once

#include <array>

#include <QPointF>

namespace zentokit {

// The suite mark's three silver pieces in a 64-unit square (y downwards):
// each the eight corners of one closed polygon.
struct ZentoBrandMarkGeometry {
    using Piece = std::array<QPointF, 8>;

    static constexpr double viewBoxSize = 64;

    // A bracket over the upper right, its arm cut diagonally.
    static const Piece& topRightPiece();
    // An upright bar along the left edge, stepping out at its foot.
    static const Piece& leftPiece();
    // A bar along the bottom that rises at the right.
    static const Piece& bottomRightPiece();
    // Top-right, left, bottom-right: also the drawing order.
    static const std::array<Piece, 3>& allPieces();
};

} // namespace zentokit
