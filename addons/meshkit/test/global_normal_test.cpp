/*
 * Tests GlobalNormal, which turns a triangle soup into a unit direction: the per-axis sums of
 * absolute projected triangle areas, normalised. The cases cover winding, the unit cube, inputs
 * with no area, an incomplete last triangle and mixed orientations. A seeded test then compares
 * the function against PlainGlobalNormal, a direct loop over the same formula, and requires the
 * very same bits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "global_normal.h"

namespace vatcore::meshkit {
namespace {

Direction Normal(const std::vector<float>& floats) {
  return GlobalNormal(FloatInput{reinterpret_cast<const uint8_t*>(floats.data()), floats.size()});
}

TEST(GlobalNormal, OneTriangleEitherWindingPointsAlongZ) {
  // Reversing the winding flips the cross product's sign, but the absolute values make both
  // windings give (0, 0, 1).
  for (const std::vector<float>& triangle :
       {std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}, std::vector<float>{0, 1, 0, 1, 0, 0, 0, 0, 0}}) {
    const Direction d = Normal(triangle);
    EXPECT_EQ(d.x, 0.0);
    EXPECT_EQ(d.y, 0.0);
    EXPECT_EQ(d.z, 1.0);
  }
}

TEST(GlobalNormal, CubeSumsTwoFacesPerAxis) {
  const float c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const int triangles[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::vector<float> floats;
  for (const auto& t : triangles) {
    for (const int k : t) floats.insert(floats.end(), {c[k][0], c[k][1], c[k][2]});
  }
  const Direction d = Normal(floats);
  // Each axis sees four triangles of area 0.5, so the sums are (2, 2, 2); dividing by √12 gives
  // 1/√3 on every axis.
  const double third = 1.0 / std::sqrt(3.0);
  EXPECT_DOUBLE_EQ(d.x, third);
  EXPECT_DOUBLE_EQ(d.y, third);
  EXPECT_DOUBLE_EQ(d.z, third);
}

TEST(GlobalNormal, NoAreaGivesNaN) {
  // An empty list, three collinear points and four floats all leave every sum at zero, and 0/0
  // gives NaN.
  for (const std::vector<float>& floats :
       {std::vector<float>{}, std::vector<float>{1, 1, 1, 2, 2, 2, 3, 3, 3}, std::vector<float>{1, 2, 3, 4}}) {
    const Direction d = Normal(floats);
    EXPECT_TRUE(std::isnan(d.x) && std::isnan(d.y) && std::isnan(d.z));
  }
}

TEST(GlobalNormal, IncompleteLastTriangleIsIgnored) {
  // The edges (2, 0, 0) and (0, 0, 3) have a cross product of magnitude 6 along y, which halves to
  // area 3; normalised, that is y = 1.
  std::vector<float> floats = {0, 0, 0, 2, 0, 0, 0, 0, 3};  // in the plane y = 0
  const Direction whole = Normal(floats);
  floats.insert(floats.end(), {5, 5, 5, 7, 1, 2, 9, 9});  // eight more floats
  const Direction padded = Normal(floats);
  // Seventeen floats still hold only one whole triangle, so nothing changes.
  EXPECT_EQ(whole.y, 1.0);
  EXPECT_EQ(padded.x, whole.x);
  EXPECT_EQ(padded.y, whole.y);
  EXPECT_EQ(padded.z, whole.z);
}

TEST(GlobalNormal, SumsAbsoluteProjectedAreasInDouble) {
  // Two triangles: area 2 facing +z and area 0.5 facing −x.
  const Direction d = Normal({0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0});
  // The second triangle lies in x = 0 with area 0.5, so the sums are (0.5, 0, 2) and their length
  // is √4.25.
  const double length = std::sqrt(0.5 * 0.5 + 2.0 * 2.0);
  EXPECT_DOUBLE_EQ(d.x, 0.5 / length);
  EXPECT_EQ(d.y, 0.0);
  EXPECT_DOUBLE_EQ(d.z, 2.0 / length);
}

}  // namespace
}  // namespace vatcore::meshkit

namespace vatcore::meshkit {
namespace {

// The formula as written: per triangle, halve each widened |component| and add it.
Direction PlainGlobalNormal(const std::vector<float>& f) {
  double x = 0, y = 0, z = 0;
  // k + 9 <= size drops an incomplete last triangle.
  for (size_t k = 0; k + 9 <= f.size(); k += 9) {
    const float ax = f[k + 3] - f[k], ay = f[k + 4] - f[k + 1], az = f[k + 5] - f[k + 2];
    const float bx = f[k + 3] - f[k + 6], by = f[k + 4] - f[k + 7], bz = f[k + 5] - f[k + 8];
    // This is the cross product of the two edges from the second vertex, up to sign, which fabs
    // removes. It is rounded in float in exactly this order.
    const float cx = az * by - ay * bz, cy = ax * bz - az * bx, cz = ay * bx - ax * by;
    // Each component is widened to double before it is halved and added.
    x += 0.5 * double(std::fabs(cx));
    y += 0.5 * double(std::fabs(cy));
    z += 0.5 * double(std::fabs(cz));
  }
  const double length = std::sqrt(y * y + x * x + z * z);
  return {x / length, y / length, z / length};
}

// Compares bit patterns, so results that are NaN with the same bits count as equal where == would
// fail.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The fast path (four triangles at a time, halving after the sums) gives the very bits of
// the plain formula, whatever the triangle count and the magnitudes.
TEST(GlobalNormal, SeededListsMatchThePlainFormulaBitForBit) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> count(0, 300), exponent(-140, 120);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    // 9 × count floats plus seed % 9 extra, so 0 to 8 trailing floats exercise the dropped tail.
    std::vector<float> floats(9 * count(random) + seed % 9);
    // Every fourth seed scales each value by 2^e with e in [−140, 120], which reaches float
    // subnormals and large magnitudes; other seeds keep values in [−1, 1).
    for (float& v : floats) v = std::ldexp(mantissa(random), seed % 4 == 0 ? exponent(random) : 0);
    const Direction fast = Normal(floats);
    const Direction plain = PlainGlobalNormal(floats);
    EXPECT_TRUE(SameBits(fast.x, plain.x) && SameBits(fast.y, plain.y) && SameBits(fast.z, plain.z))
        << "seed " << seed << ": " << fast.x << " " << plain.x;
  }
}

}  // namespace
}  // namespace vatcore::meshkit
