#include "global_normal.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace meshkit {

namespace {

// The running sums hold Σ|c| rather than Σ 0.5·|c|. Halving is exact here and commutes with
// every rounding of the sum: the terms are widened floats (at least 2^-149, far above the
// subnormal doubles) and no sum of them can overflow a double, so 0.5 × (the sequential sum
// of |c|) is bit for bit the sequential sum of 0.5 × |c|.
struct Sums {
  double x = 0.0, y = 0.0, z = 0.0;
};

// Triangles [first, last) one at a time, in order.
void AddTriangles(FloatInput input, uint64_t first, uint64_t last, Sums& s) {
  for (uint64_t t = first; t < last; ++t) {
    const uint64_t k = 9 * t;
    const float p0x = input[k], p0y = input[k + 1], p0z = input[k + 2];
    const float p1x = input[k + 3], p1y = input[k + 4], p1z = input[k + 5];
    const float p2x = input[k + 6], p2y = input[k + 7], p2z = input[k + 8];
    const float ax = p1x - p0x, ay = p1y - p0y, az = p1z - p0z;
    const float bx = p1x - p2x, by = p1y - p2y, bz = p1z - p2z;
    const float cx = az * by - ay * bz;
    const float cy = ax * bz - az * bx;
    const float cz = ay * bx - ax * by;
    s.x += static_cast<double>(std::fabs(cx));
    s.y += static_cast<double>(std::fabs(cy));
    s.z += static_cast<double>(std::fabs(cz));
  }
}

#if defined(__SSE2__)
// Four triangles at a time: the same single-precision operations on four lanes, then the
// twelve terms added to the sums one by one in triangle order (x and y share a register).
// Returns the number of triangles done (a multiple of 4).
uint64_t AddTrianglesByFour(FloatInput input, uint64_t triangles, Sums& s) {
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128d xy = _mm_set_pd(s.y, s.x);
  double z = s.z;
  uint64_t t = 0;
  for (; t + 4 <= triangles; t += 4) {
    const uint8_t* p = input.bytes + 36 * t;
    alignas(16) float lanes[9][4];  // coordinate j of triangle k in lanes[j][k]
    for (int k = 0; k < 4; ++k) {
      for (int j = 0; j < 9; ++j) std::memcpy(&lanes[j][k], p + 36 * k + 4 * j, 4);
    }
    __m128 c[9];
    for (int j = 0; j < 9; ++j) c[j] = _mm_load_ps(lanes[j]);
    const __m128 ax = _mm_sub_ps(c[3], c[0]), ay = _mm_sub_ps(c[4], c[1]), az = _mm_sub_ps(c[5], c[2]);
    const __m128 bx = _mm_sub_ps(c[3], c[6]), by = _mm_sub_ps(c[4], c[7]), bz = _mm_sub_ps(c[5], c[8]);
    const __m128 cx = _mm_and_ps(_mm_sub_ps(_mm_mul_ps(az, by), _mm_mul_ps(ay, bz)), absMask);
    const __m128 cy = _mm_and_ps(_mm_sub_ps(_mm_mul_ps(ax, bz), _mm_mul_ps(az, bx)), absMask);
    const __m128 cz = _mm_and_ps(_mm_sub_ps(_mm_mul_ps(ay, bx), _mm_mul_ps(ax, by)), absMask);
    const __m128 xy01 = _mm_unpacklo_ps(cx, cy);  // x0 y0 x1 y1
    const __m128 xy23 = _mm_unpackhi_ps(cx, cy);  // x2 y2 x3 y3
    xy = _mm_add_pd(xy, _mm_cvtps_pd(xy01));
    xy = _mm_add_pd(xy, _mm_cvtps_pd(_mm_movehl_ps(xy01, xy01)));
    xy = _mm_add_pd(xy, _mm_cvtps_pd(xy23));
    xy = _mm_add_pd(xy, _mm_cvtps_pd(_mm_movehl_ps(xy23, xy23)));
    alignas(16) float zs[4];
    _mm_store_ps(zs, cz);
    z += static_cast<double>(zs[0]);
    z += static_cast<double>(zs[1]);
    z += static_cast<double>(zs[2]);
    z += static_cast<double>(zs[3]);
  }
  alignas(16) double sums[2];
  _mm_store_pd(sums, xy);
  s.x = sums[0];
  s.y = sums[1];
  s.z = z;
  return t;
}
#endif

}  // namespace

Direction GlobalNormal(FloatInput input) {
  const uint64_t triangles = input.count / 9;
  Sums s;
  uint64_t done = 0;
#if defined(__SSE2__)
  done = AddTrianglesByFour(input, triangles, s);
#endif
  AddTriangles(input, done, triangles, s);
  const double x = 0.5 * s.x, y = 0.5 * s.y, z = 0.5 * s.z;
  const double length = std::sqrt(y * y + x * x + z * z);
  return {x / length, y / length, z / length};
}

}  // namespace meshkit
