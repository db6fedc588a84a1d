#include "global_normal.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vatcore::meshkit {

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
// How far ahead of the triangle being added its bytes are asked for.
constexpr uintptr_t kPrefetchAhead = 4096;

// The same single-precision operations with x, y and z in three lanes of one register (the
// fourth lane is ignored); each triangle's terms are added in order, x and y in one register.
// Loading P2 reads one float past the triangle, so the last triangle is left to the plain
// loop. Returns the number of triangles done.
uint64_t AddTrianglesInLanes(FloatInput input, uint64_t triangles, Sums& s) {
  if (triangles == 0) return 0;
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128d xy = _mm_set_pd(s.y, s.x);
  __m128d z = _mm_set_sd(s.z);
  const uint64_t done = triangles - 1;
  for (uint64_t t = 0; t < done; ++t) {
    const float* p = reinterpret_cast<const float*>(input.bytes + 36 * t);
    // The additions wait on each other, so few loads are in flight at a time: ask for the
    // bytes ahead. A prefetch never faults, past the end included; the address is made as an
    // integer, since a pointer may not point there.
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + kPrefetchAhead), _MM_HINT_T0);
    const __m128 p0 = _mm_loadu_ps(p), p1 = _mm_loadu_ps(p + 3), p2 = _mm_loadu_ps(p + 6);
    const __m128 a = _mm_sub_ps(p1, p0);
    const __m128 b = _mm_sub_ps(p1, p2);
    // c = (a.z·b.y − a.y·b.z, a.x·b.z − a.z·b.x, a.y·b.x − a.x·b.y)
    const __m128 aZXY = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 bYZX = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 aYZX = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 bZXY = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 c = _mm_and_ps(_mm_sub_ps(_mm_mul_ps(aZXY, bYZX), _mm_mul_ps(aYZX, bZXY)), absMask);
    xy = _mm_add_pd(xy, _mm_cvtps_pd(c));
    z = _mm_add_sd(z, _mm_cvtps_pd(_mm_movehl_ps(c, c)));
  }
  alignas(16) double sums[2];
  _mm_store_pd(sums, xy);
  s.x = sums[0];
  s.y = sums[1];
  s.z = _mm_cvtsd_f64(z);
  return done;
}
#endif

}  // namespace

Direction GlobalNormal(FloatInput input) {
  const uint64_t triangles = input.count / 9;
  Sums s;
  uint64_t done = 0;
#if defined(__SSE2__)
  done = AddTrianglesInLanes(input, triangles, s);
#endif
  AddTriangles(input, done, triangles, s);
  const double x = 0.5 * s.x, y = 0.5 * s.y, z = 0.5 * s.z;
  const double length = std::sqrt(y * y + x * x + z * z);
  return {x / length, y / length, z / length};
}

}  // namespace vatcore::meshkit
