/*
 * Holds the suite mark's corner tables as function-local statics, built on first use, so the
 * returned references stay valid until the program ends. Each outline runs clockwise on screen.
 */
#include "ZentoKit/Design/ZentoBrandMarkGeometry.hpp"

namespace zentokit {

const ZentoBrandMarkGeometry::Piece& ZentoBrandMarkGeometry::topRightPiece() {
    static const Piece piece = {{{18, 4}, {56, 4}, {60, 8}, {60, 34}, {50, 24}, {50, 16}, {48, 14}, {28, 14}}};
    return piece;
}

const ZentoBrandMarkGeometry::Piece& ZentoBrandMarkGeometry::leftPiece() {
    static const Piece piece = {{{4, 8}, {14, 18}, {14, 44}, {20, 50}, {20, 56}, {16, 60}, {8, 60}, {4, 56}}};
    return piece;
}

const ZentoBrandMarkGeometry::Piece& ZentoBrandMarkGeometry::bottomRightPiece() {
    static const Piece piece = {{{24, 50}, {44, 50}, {54, 40}, {60, 40}, {60, 56}, {56, 60}, {28, 60}, {24, 56}}};
    return piece;
}

const std::array<ZentoBrandMarkGeometry::Piece, 3>& ZentoBrandMarkGeometry::allPieces() {
    // These are copies of the three pieces, and the order here decides what is painted first.
    static const std::array<Piece, 3> pieces = {topRightPiece(), leftPiece(), bottomRightPiece()};
    return pieces;
}

} // namespace zentokit
