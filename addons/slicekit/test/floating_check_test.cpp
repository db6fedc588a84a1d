#include "floating_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vatcore::slicekit {
namespace {

// A layer drawn as text rows, '#' solid, as a bit plane of width ≤ 64 (one word a row).
std::vector<uint64_t> Plane(const std::vector<std::string>& rows) {
  std::vector<uint64_t> plane(rows.size(), 0);
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      if (rows[y][x] == '#') plane[y] |= uint64_t{1} << x;
    }
  }
  return plane;
}

TEST(FloatingCheck, FirstLayerRestsOnThePlate) {
  FloatingCheck check(8, 2);
  EXPECT_TRUE(check.Add(Plane({"#.#.....", "......##"}).data()).empty());
}

TEST(FloatingCheck, FindsEachGroupWithNoPixelOnTheLayerBelow) {
  FloatingCheck check(10, 3);
  check.Add(Plane({"##........", "##........", ".........."}).data());
  // Resting by one pixel, a diagonal neighbour only (not resting), and a group over nothing.
  const auto floating = check.Add(Plane({".###......", "..#.......", "..#...###."}).data());
  ASSERT_EQ(floating.size(), 1u);
  EXPECT_EQ(floating[0].layer, 1u);
  EXPECT_EQ(floating[0].numPixel, 3u);
  EXPECT_EQ(floating[0].box, (scan::Box{6, 2, 9, 3}));
  const auto next = check.Add(Plane({"..........", "..........", "......#..#"}).data());
  ASSERT_EQ(next.size(), 1u);  // the pixel at (9, 2) sits beside the group below, not on it
  EXPECT_EQ(next[0].box, (scan::Box{9, 2, 10, 3}));
  EXPECT_EQ(check.NextLayer(), 3u);
}

TEST(FloatingCheck, AnEmptyLayerLeavesEverythingAboveFloating) {
  FloatingCheck check(4, 1);
  check.Add(Plane({"####"}).data());
  EXPECT_TRUE(check.Add(Plane({"...."}).data()).empty());
  EXPECT_EQ(check.Add(Plane({"##.#"}).data()).size(), 2u);
}

}  // namespace
}  // namespace vatcore::slicekit
