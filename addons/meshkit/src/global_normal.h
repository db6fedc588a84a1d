// One overall direction of a triangle list: the unit vector whose components are
// proportional to the total area the triangles project onto the three coordinate planes.
#pragma once

#include "float_input.h"

namespace vatcore::meshkit {

struct Direction {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// Reads floor(count / 9) triangles of three x, y, z corners from `input` (an incomplete
// last triangle ignored). Each triangle adds half the absolute value of each component of
// its single-precision edge cross product, in 64-bit sums; the sums are then normalised.
// No triangles, or only flat ones, give NaN in all three components.
Direction GlobalNormal(FloatInput input);

}  // namespace vatcore::meshkit
