/*
 * Checks the staggered sample grid three ways. SampleGrid's row and column addressing must visit
 * exactly the points IsGridPoint accepts, in row-major order. NeighbourWindow must list every grid
 * point within R of a centre, in the same order, each with the SampleWeight of its pixel offset.
 * SampleWeight is also pinned to the formula (1 − d/96)^8 on a few distances.
 */
#include "sample_grid.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

using namespace vatcore::supportscan;

// Grid points of each row, as the predicate states them.
std::vector<std::vector<int>> PredicateRows(int w, int h, int stepX, int stepY) {
  // One entry per pixel row. Rows that hold no grid point stay empty.
  std::vector<std::vector<int>> rows(h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (IsGridPoint(x, y, stepX, stepY)) rows[y].push_back(x);
    }
  }
  return rows;
}

// With stepY 1, every pixel row is a grid row, and each odd one is shifted by 2 / 2 = 1.
TEST(SampleGrid, TwoByOneStaggersEveryRow) {
  const auto rows = PredicateRows(7, 3, 2, 1);
  EXPECT_EQ(rows[0], (std::vector<int>{0, 2, 4, 6}));
  EXPECT_EQ(rows[1], (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(rows[2], (std::vector<int>{0, 2, 4, 6}));
}

// Grid rows fall every second pixel row, at y = 0, 2 and 4. The second grid row, at y = 2, is
// shifted by 3 / 2 = 1.
TEST(SampleGrid, ThreeByTwoShiftsEverySecondGridRowByOne) {
  const auto rows = PredicateRows(8, 5, 3, 2);
  EXPECT_EQ(rows[0], (std::vector<int>{0, 3, 6}));
  EXPECT_TRUE(rows[1].empty());
  EXPECT_EQ(rows[2], (std::vector<int>{1, 4, 7}));
  EXPECT_TRUE(rows[3].empty());
  EXPECT_EQ(rows[4], (std::vector<int>{0, 3, 6}));
}

// The grid's (gy, gx) addressing visits exactly the predicate's points in row-major order.
TEST(SampleGrid, AddressingMatchesThePredicate) {
  for (int stepX = 1; stepX <= 6; ++stepX) {
    for (int stepY = 1; stepY <= 4; ++stepY) {
      // Widths and heights of 1 and 2 include boxes narrower or shorter than a step.
      for (int w : {1, 2, 5, 13}) {
        for (int h : {1, 2, 7}) {
          const SampleGrid grid(static_cast<uint16_t>(w), static_cast<uint16_t>(h), stepX, stepY);
          std::vector<std::pair<int, int>> fromGrid, fromPredicate;
          for (uint32_t gy = 0; gy < grid.rows(); ++gy) {
            for (uint32_t gx = 0; gx < grid.RowWidth(gy); ++gx) {
              // Stored as (y, x), so the vector order is row-major and compares directly with the
              // predicate's loop.
              fromGrid.push_back({static_cast<int>(grid.CellY(gy)), static_cast<int>(grid.CellX(gy, gx))});
            }
          }
          for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
              if (IsGridPoint(x, y, stepX, stepY)) fromPredicate.push_back({y, x});
            }
          }
          ASSERT_EQ(fromGrid, fromPredicate) << stepX << "x" << stepY << " box " << w << "x" << h;
        }
      }
    }
  }
}

// The window lists every grid point within R in both directions, rows from the top, each
// left to right.
TEST(SampleGrid, WindowListsNeighboursInRowMajorOrder) {
  for (int stepX : {1, 2, 3, 5}) {
    for (int stepY : {1, 2, 3}) {
      for (int R : {0, 1, 4, 7}) {
        // The centres at gy 10 and 11 and gx 8 lie on an even and an odd grid row, so both shift
        // phases are checked. Even at step 1 and R 7, the centre x is 8 and each window stays
        // inside the 60 by 60 box, so no window is clipped.
        const SampleGrid grid(60, 60, stepX, stepY);
        const NeighbourWindow window(grid, R);
        for (uint32_t gy : {10u, 11u}) {
          const uint32_t gx = 8;
          const int64_t cx = grid.CellX(gy, gx), cy = grid.CellY(gy);
          std::vector<std::pair<int64_t, int64_t>> listed, expected;
          for (const NeighbourRow& row : window.Rows(gy)) {
            for (size_t k = 0; k < row.weights.size(); ++k) {
              // Negative offsets convert to large unsigned values and wrap back to the right index
              // when added.
              const uint32_t gy2 = gy + static_cast<uint32_t>(row.dgy);
              const int64_t x = grid.CellX(gy2, gx + static_cast<uint32_t>(row.dgxMin + static_cast<int64_t>(k)));
              const int64_t y = grid.CellY(gy2);
              listed.push_back({y, x});
              EXPECT_EQ(row.weights[k], SampleWeight(x - cx, y - cy));
            }
          }
          // The expected list includes the centre itself, which the window must therefore list
          // too.
          for (int64_t y = cy - R; y <= cy + R; ++y) {
            for (int64_t x = cx - R; x <= cx + R; ++x) {
              if (IsGridPoint(x, y, stepX, stepY)) expected.push_back({y, x});
            }
          }
          ASSERT_EQ(listed, expected) << stepX << "x" << stepY << " R " << R;
        }
      }
    }
  }
}

TEST(SampleWeight, FloatFormula) {
  EXPECT_EQ(SampleWeight(0, 0), 1.0f);
  EXPECT_EQ(SampleWeight(96, 0), 0.0f);  // nothing at 96 pixels
  EXPECT_EQ(SampleWeight(3, 4), std::pow(1.0f - 5.0f / 96.0f, 8.0f));
  // At 300 pixels the base 1 − 300/96 is negative, and the eighth power makes it positive.
  EXPECT_GT(SampleWeight(300, 0), 0.0f);  // no cut-off: the even power grows again
  EXPECT_EQ(SampleWeight(1, 1), std::pow(1.0f - std::sqrt(2.0f) / 96.0f, 8.0f));
}

}  // namespace
