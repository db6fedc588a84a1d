/*
 * Tests CellRoles, which keeps a role for each cell of a box. It is built from candidate runs
 * {row, first column, end column}, chosen cells and active cells, and it paints one byte per cell.
 * The tests check that it picks run storage or two-bit packing by cost, and that both forms paint
 * the same bytes.
 */
#include "cell_roles.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace vatcore::supportscan;

std::vector<uint8_t> Paint(const CellRoles& roles) {
  // The bitmap is prefilled with 7, so any byte that Paint skips would show up, since every
  // expected value is 0, 25, 150 or 255.
  std::vector<uint8_t> bitmap(static_cast<size_t>(roles.boxWidth()) * roles.boxHeight(), 7);
  roles.Paint(bitmap.data());
  return bitmap;
}

TEST(CellRoles, LongStretchesAreKeptAsRuns) {
  const std::vector<BoxCell> chosen{{3, 1}};
  const std::vector<BoxCell> active{{0, 1}};
  // Run {1, 0, 300} covers all of row 1, and {2, 10, 20} covers columns 10 to 19 of row 2; run
  // ends are exclusive.
  const CellRoles roles(300, 300, {{1, 0, 300}, {2, 10, 20}}, chosen, active);
  EXPECT_FALSE(roles.packed());
  EXPECT_LT(roles.StoredBytes(), 300u * 300u / 4u);
  const std::vector<uint8_t> bitmap = Paint(roles);
  ASSERT_EQ(bitmap.size(), 90000u);  // byte index beyond 16 bits
  EXPECT_EQ(bitmap[0], 0);
  EXPECT_EQ(bitmap[300], 25);
  EXPECT_EQ(bitmap[301], 150);
  EXPECT_EQ(bitmap[303], 255);
  EXPECT_EQ(bitmap[600 + 19], 150);
  EXPECT_EQ(bitmap[600 + 20], 0);
  EXPECT_EQ(bitmap[89999], 0);
  EXPECT_EQ(roles.RoleAt(3, 1), CellRole::kChosen);
  EXPECT_EQ(roles.RoleAt(15, 2), CellRole::kExcluded);
}

// Scattered candidates are cheaper as two bits per cell; both forms paint the same bytes.
TEST(CellRoles, ScatteredCandidatesArePackedAndPaintTheSame) {
  std::mt19937 rng(5);
  const uint16_t w = 37, h = 23;
  std::vector<CandidateRun> runs;
  std::vector<BoxCell> chosen;
  std::vector<uint8_t> expected(static_cast<size_t>(w) * h, 0);
  for (uint16_t y = 0; y < h; ++y) {
    for (uint16_t x = 0; x < w; x += 2) {
      if (rng() % 3 == 0) continue;
      runs.push_back({y, x, static_cast<uint16_t>(x + 1)});
      expected[static_cast<size_t>(y) * w + x] = 150;
      if (rng() % 5 == 0) {
        chosen.push_back({x, y});
        expected[static_cast<size_t>(y) * w + x] = 255;
      }
    }
  }
  const CellRoles roles(w, h, runs, chosen);
  EXPECT_TRUE(roles.packed());
  EXPECT_EQ(Paint(roles), expected);
  // The packed form stores two bits per cell, rounded up to whole bytes: 37 × 23 = 851 cells give
  // 213 bytes.
  EXPECT_EQ(roles.StoredBytes(), (static_cast<size_t>(w) * h + 3) / 4);
}

TEST(CellRoles, NoPlacementPaintsNothing) {
  const CellRoles roles;
  EXPECT_EQ(roles.StoredBytes(), 0u);
  EXPECT_EQ(roles.RoleAt(0, 0), CellRole::kNotCandidate);
}

}  // namespace
