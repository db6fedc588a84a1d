// The pad: slabs on the plate under the bases, one per cluster of bases (a base farther than
// kPadGap from every base of a cluster starts another), each the convex hull of its base discs
// (and, for a model standing on the plate, of its layer-0 footprint) grown by the brim, with side
// walls sloping out at 45° to the plate, clipped to the plate.
#pragma once

#include <utility>
#include <vector>

#include "support_columns.h"
#include "support_tree.h"

namespace vatcore::slicekit {

// Bases farther apart than this (centre to centre, millimetres) stand on separate pad pieces.
inline constexpr double kPadGap = 50;

using PlatePoint = std::pair<double, double>;

// The convex hull of `points`, counter-clockwise from the lowest (then leftmost) point, without
// repeated or collinear points; fewer than 3 points when they span no area.
std::vector<PlatePoint> ConvexHull(std::vector<PlatePoint> points);

// `polygon` (convex, counter-clockwise) clipped to `rect`, tidied like ConvexHull's output.
std::vector<PlatePoint> ClipConvex(const std::vector<PlatePoint>& polygon, const PlateRect& rect);

// The pad pieces under `bases`, with the footprint of layer 0 of `columns` when
// `sizes.elevation` is 0. Nothing when `sizes.pad` is off.
std::vector<PadPiece> BuildPad(const std::vector<SupportBase>& bases, const SupportColumns& columns,
                               const SupportSizes& sizes);

}  // namespace vatcore::slicekit
