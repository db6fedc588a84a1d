// The support structure as closed, outward-facing triangle shells in the plate frame: each tip,
// pillar segment, brace and base a capped frustum of `sides` facets around, each pad piece a
// capped slab with sloped walls. Shells overlap where the parts meet: the slicer fills with the
// nonzero winding rule, so the overlaps print as one solid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support_tree.h"

namespace vatcore::slicekit {

struct SupportMesh {
  std::vector<float> corners;  // 9 floats a triangle: three corners (x, y, z), counter-clockwise seen from outside
  std::vector<size_t> shells;  // the first triangle of each shell, in order
  double volume = 0;           // mm³, the sum of the shells' volumes: an upper bound of the solid's
  size_t Triangles() const { return corners.size() / 9; }
};

// Every part of `s` as one shell each: tips, pillar segments, braces, bases, pad pieces.
SupportMesh MeshSupports(const SupportStructure& s);

}  // namespace vatcore::slicekit
