#include "global_normal.h"

#include <cmath>

namespace meshkit {

Direction GlobalNormal(FloatInput input) {
  double x = 0.0, y = 0.0, z = 0.0;
  const uint64_t triangles = input.count / 9;
  for (uint64_t t = 0; t < triangles; ++t) {
    const uint64_t k = 9 * t;
    const float p0x = input[k], p0y = input[k + 1], p0z = input[k + 2];
    const float p1x = input[k + 3], p1y = input[k + 4], p1z = input[k + 5];
    const float p2x = input[k + 6], p2y = input[k + 7], p2z = input[k + 8];
    const float ax = p1x - p0x, ay = p1y - p0y, az = p1z - p0z;
    const float bx = p1x - p2x, by = p1y - p2y, bz = p1z - p2z;
    const float cx = az * by - ay * bz;
    const float cy = ax * bz - az * bx;
    const float cz = ay * bx - ax * by;
    x += 0.5 * static_cast<double>(std::fabs(cx));
    y += 0.5 * static_cast<double>(std::fabs(cy));
    z += 0.5 * static_cast<double>(std::fabs(cz));
  }
  const double length = std::sqrt(y * y + x * x + z * z);
  return {x / length, y / length, z / length};
}

}  // namespace meshkit
