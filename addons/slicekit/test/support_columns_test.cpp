#include "support_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

namespace vatcore::slicekit {
namespace {

// Random planes (some layers skipped, so they hold nothing) and the runs a plain scan of every
// cell and layer finds in them.
struct RandomModel {
  uint32_t width, height, layers, cellPixels;
  std::vector<std::vector<uint64_t>> planes;  // empty: a layer not added

  RandomModel(uint32_t w, uint32_t h, uint32_t l, uint32_t cp, uint32_t seed)
      : width(w), height(h), layers(l), cellPixels(cp) {
    std::mt19937 random(seed);
    const size_t words = (w + 63) / 64;
    for (uint32_t layer = 0; layer < l; ++layer) {
      if (random() % 5 == 0) {
        planes.emplace_back();
        continue;
      }
      std::vector<uint64_t> plane(words * h, 0);
      // Sparse pixels, and bits past the last column that must be ignored.
      for (uint32_t k = 0; k < w * h / 40; ++k) {
        const uint32_t c = random() % w, r = random() % h;
        plane[r * words + c / 64] |= uint64_t{1} << (c % 64);
      }
      if (w % 64 != 0) plane[words - 1] |= ~uint64_t{0} << (w % 64);
      planes.push_back(std::move(plane));
    }
  }

  bool Solid(uint32_t layer, uint32_t cx, uint32_t cy) const {
    if (planes[layer].empty()) return false;
    const size_t words = (width + 63) / 64;
    for (uint32_t r = cy * cellPixels; r < std::min(height, (cy + 1) * cellPixels); ++r) {
      for (uint32_t c = cx * cellPixels; c < std::min(width, (cx + 1) * cellPixels); ++c) {
        if (planes[layer][r * words + c / 64] >> (c % 64) & 1) return true;
      }
    }
    return false;
  }

  SupportColumns Build() const {
    SupportColumns columns(width, height, 0.05, 0.1, cellPixels);
    for (uint32_t layer = 0; layer < layers; ++layer) {
      if (!planes[layer].empty()) columns.AddLayer(layer, planes[layer].data());
    }
    columns.Finish();
    return columns;
  }
};

TEST(SupportColumns, RunsMatchPlainScanOfEveryCell) {
  for (const auto& [w, h, cp] : {std::tuple{70u, 20u, 3u}, {64u, 9u, 1u}, {130u, 17u, 5u}, {100u, 70u, 64u}}) {
    const RandomModel model(w, h, 14, cp, w * 31 + cp);
    const SupportColumns columns = model.Build();
    std::vector<SupportColumns::Run> expected;
    for (uint32_t cy = 0; cy < columns.CellsDown(); ++cy) {
      for (uint32_t cx = 0; cx < columns.CellsAcross(); ++cx) {
        for (uint32_t layer = 0; layer < model.layers; ++layer) {
          if (!model.Solid(layer, cx, cy)) continue;
          const uint32_t start = layer;
          while (layer < model.layers && model.Solid(layer, cx, cy)) ++layer;
          expected.push_back({cy * columns.CellsAcross() + cx, start, layer});
        }
      }
    }
    const std::vector<SupportColumns::Run> runs = columns.Runs();
    ASSERT_EQ(runs.size(), expected.size()) << w << " x " << h << " cells of " << cp;
    for (size_t k = 0; k < runs.size(); ++k) {
      EXPECT_EQ(std::tie(runs[k].cell, runs[k].start, runs[k].end),
                std::tie(expected[k].cell, expected[k].start, expected[k].end))
          << "run " << k;
    }
  }
}

// Blocked and HighestBelow against every run of the model, at random discs and heights.
TEST(SupportColumns, QueriesMatchPlainSearchOfTheRuns) {
  const RandomModel model(90, 60, 20, 3, 7);
  const SupportColumns columns = model.Build();
  const std::vector<SupportColumns::Run> runs = columns.Runs();
  std::mt19937 random(11);
  std::uniform_real_distribution<double> across(-3, 3), up(-0.3, 2.3), radius(0, 0.6);
  for (int q = 0; q < 400; ++q) {
    const double x = across(random), y = across(random) * 0.7, r = q % 10 == 0 ? 0 : radius(random);
    double z0 = up(random), z1 = up(random);
    if (q % 7 == 0) z0 = std::round(z0 * 10) / 10, z1 = z0 + 0.1 * (q % 3);  // on layer boundaries
    if (z0 > z1) std::swap(z0, z1);
    bool blocked = false;
    std::optional<double> highest;
    for (const SupportColumns::Run& run : runs) {
      const PlateRect rect = columns.CellRect(run.cell % columns.CellsAcross(), run.cell / columns.CellsAcross());
      const double dx = std::max({rect.x0 - x, 0.0, x - rect.x1}), dy = std::max({rect.y0 - y, 0.0, y - rect.y1});
      if (!(dx * dx + dy * dy < r * r)) continue;
      if (run.start * 0.1 <= z1 && run.end * 0.1 >= z0) blocked = true;
      if (run.start * 0.1 < z1) highest = std::max(highest.value_or(-1), std::min(run.end * 0.1, z1));
    }
    EXPECT_EQ(columns.Blocked(x, y, r, z0, z1), blocked) << x << ", " << y << " r " << r << " z " << z0 << ".." << z1;
    EXPECT_EQ(columns.HighestBelow(x, y, r, z1), highest) << x << ", " << y << " r " << r << " below " << z1;
  }
}

TEST(SupportColumns, FootprintIsTheCellsSolidInLayerZero) {
  const RandomModel model(70, 20, 3, 3, 5);
  const SupportColumns columns = model.Build();
  std::vector<FootprintSpan> expected;
  for (uint32_t cy = 0; cy < columns.CellsDown() && !model.planes[0].empty(); ++cy) {
    std::optional<FootprintSpan> span;
    for (uint32_t cx = 0; cx < columns.CellsAcross(); ++cx) {
      if (!model.Solid(0, cx, cy)) continue;
      if (!span) span = FootprintSpan{cy, cx, cx};
      span->lastCell = cx;
    }
    if (span) expected.push_back(*span);
  }
  const std::vector<FootprintSpan> spans = columns.Footprint();
  ASSERT_EQ(spans.size(), expected.size());
  for (size_t k = 0; k < spans.size(); ++k) {
    EXPECT_EQ(std::tie(spans[k].cellRow, spans[k].firstCell, spans[k].lastCell),
              std::tie(expected[k].cellRow, expected[k].firstCell, expected[k].lastCell));
  }
}

TEST(SupportColumns, CellSquaresFollowThePixelCentres) {
  // 10 x 6 pixels of 0.5 mm in cells of 4: the last column and row of cells are clipped.
  SupportColumns columns(10, 6, 0.5, 0.1, 4);
  std::vector<uint64_t> plane(6, 0);
  plane[5] = uint64_t{1} << 9;  // the pixel at column 9, row 5: the bottom right corner
  columns.AddLayer(2, plane.data());
  columns.Finish();
  ASSERT_EQ(columns.CellsAcross(), 3u);
  ASSERT_EQ(columns.CellsDown(), 2u);
  const PlateRect r = columns.CellRect(2, 1);
  EXPECT_EQ(std::tie(r.x0, r.y0, r.x1, r.y1), std::tuple(1.5, -1.5, 2.5, -0.5));
  EXPECT_TRUE(columns.Blocked(2.25, -1.25, 0.01, 0.2, 0.2));
  EXPECT_FALSE(columns.Blocked(2.25, -1.25, 0.01, 0.31, 1));
  EXPECT_FALSE(columns.Blocked(1.0, -1.25, 0.5, 0, 1));  // the square is 0.5 mm away: not nearer
  EXPECT_EQ(columns.HighestBelow(2, -1, 0.1, 5), std::optional<double>(0.30000000000000004));
  EXPECT_EQ(columns.HighestBelow(2, -1, 0.1, 0.25), std::optional<double>(0.25));
  EXPECT_EQ(columns.HighestBelow(2, -1, 0.1, 0.2), std::nullopt);
}

// Rows half as high as the columns are wide: the same corner cell spans half the height, and the
// queries measure rows with the row pitch.
TEST(SupportColumns, CellRectanglesFollowTheRowPitch) {
  SupportColumns columns(10, 6, 0.5, 0.25, 0.1, 4);
  std::vector<uint64_t> plane(6, 0);
  plane[5] = uint64_t{1} << 9;
  columns.AddLayer(2, plane.data());
  columns.Finish();
  const PlateRect r = columns.CellRect(2, 1);
  EXPECT_EQ(std::tie(r.x0, r.y0, r.x1, r.y1), std::tuple(1.5, -0.75, 2.5, -0.25));
  // (x, y, radius, blocked)
  const std::tuple<double, double, double, bool> cases[] = {
      {2.25, -0.5, 0.01, true},                              // the cell's middle
      {2.25, -1.25, 0.01, false},                            // where the cell would be with square pixels
      {2.25, -0.1, 0.1, false},                              // 0.15 mm above its top edge
      {2.25, -0.1, 0.2, true},    {1.2, -0.5, 0.25, false},  // 0.3 mm left of its left edge
      {1.2, -0.5, 0.35, true},
  };
  for (const auto& [x, y, radius, blocked] : cases) {
    EXPECT_EQ(columns.Blocked(x, y, radius, 0.2, 0.2), blocked) << x << ", " << y << " r " << radius;
  }
}

}  // namespace
}  // namespace vatcore::slicekit
