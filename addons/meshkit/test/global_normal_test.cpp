#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "global_normal.h"

namespace meshkit {
namespace {

Direction Normal(const std::vector<float>& floats) {
  return GlobalNormal(FloatInput{reinterpret_cast<const uint8_t*>(floats.data()), floats.size()});
}

TEST(GlobalNormal, OneTriangleEitherWindingPointsAlongZ) {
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
  const double third = 1.0 / std::sqrt(3.0);
  EXPECT_DOUBLE_EQ(d.x, third);
  EXPECT_DOUBLE_EQ(d.y, third);
  EXPECT_DOUBLE_EQ(d.z, third);
}

TEST(GlobalNormal, NoAreaGivesNaN) {
  for (const std::vector<float>& floats :
       {std::vector<float>{}, std::vector<float>{1, 1, 1, 2, 2, 2, 3, 3, 3}, std::vector<float>{1, 2, 3, 4}}) {
    const Direction d = Normal(floats);
    EXPECT_TRUE(std::isnan(d.x) && std::isnan(d.y) && std::isnan(d.z));
  }
}

TEST(GlobalNormal, IncompleteLastTriangleIsIgnored) {
  std::vector<float> floats = {0, 0, 0, 2, 0, 0, 0, 0, 3};  // in the plane y = 0
  const Direction whole = Normal(floats);
  floats.insert(floats.end(), {5, 5, 5, 7, 1, 2, 9, 9});   // eight more floats
  const Direction padded = Normal(floats);
  EXPECT_EQ(whole.y, 1.0);
  EXPECT_EQ(padded.x, whole.x);
  EXPECT_EQ(padded.y, whole.y);
  EXPECT_EQ(padded.z, whole.z);
}

TEST(GlobalNormal, SumsAbsoluteProjectedAreasInDouble) {
  // Two triangles: area 2 facing +z and area 0.5 facing −x.
  const Direction d = Normal({0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0});
  const double length = std::sqrt(0.5 * 0.5 + 2.0 * 2.0);
  EXPECT_DOUBLE_EQ(d.x, 0.5 / length);
  EXPECT_EQ(d.y, 0.0);
  EXPECT_DOUBLE_EQ(d.z, 2.0 / length);
}

}  // namespace
}  // namespace meshkit
