// The convex hull of a point cloud given as float triples, with the diagnostic lines the
// host's tools read on standard output.
#pragma once

#include <cstddef>
#include <iosfwd>

#include "float_input.h"
#include "quickhull/convex_hull.h"

namespace vatcore::meshkit {

// The tolerance requested for every hull, relative to the input's scale.
inline constexpr float kHullTolerance = 0.0001f;

// Reads floor(count / 3) points (x, y, z) from `input`, an incomplete last triple ignored,
// writes "pointCloud.size<n>" to `out`, builds the hull (which writes "6" to `out` and any
// "Failed to solve horizon edge." to `err`) and returns its vertex and index lists.
ConvexHull HullOfPoints(FloatInput input, std::ostream& out, std::ostream& err);

// Writes "indexBuffer <indexCount> 4", the line that announces the delivered indices.
void WriteIndexBufferLine(std::ostream& out, size_t indexCount);

}  // namespace vatcore::meshkit
