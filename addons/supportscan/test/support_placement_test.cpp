#include "support_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "placement_fixture.h"
#include "raster.h"
#include "sample_elimination.h"

namespace vatcore::supportscan {
namespace {

using testing::Bitmap;
using testing::PlacementFixture;
using testing::Points;
using testing::Raster;

TEST(SupportPlacement, FewActiveSamplesAreAllKept) {
  const PlacementFixture f(Raster::FromText({"#o#", "ooo"}), 1);
  PlacementRequest request;
  request.supportCount = 5;
  request.bigRadius = 10;
  request.smallRadius = 5;
  const Placement p = PlaceSupports(f.group, request);
  // Grid 2 × 1: (0,0), (2,0) in row 0; (1,1) in row 1 has blue 255.
  EXPECT_EQ(Points(p), (std::vector<std::pair<uint16_t, uint16_t>>{{0, 0}, {2, 0}}));
  EXPECT_EQ(Bitmap(p, f.group), (std::vector<uint8_t>{255, 0, 255, 0, 0, 0}));
}

TEST(SupportPlacement, GroupWithoutCandidatesGetsNoSupport) {
  const PlacementFixture f(Raster::FromText({"ooo", "ooo"}), 1);
  PlacementRequest request;
  request.supportCount = 2;
  request.bigRadius = 10;
  request.smallRadius = 5;
  const Placement p = PlaceSupports(f.group, request);
  EXPECT_TRUE(p.supports.empty());
  EXPECT_EQ(Bitmap(p, f.group), std::vector<uint8_t>(6, 0));
}

TEST(SupportPlacement, RadiusBelowOneRemovesInRowMajorOrder) {
  // Every score stays 0, so each removal takes the first active sample.
  const PlacementFixture f(Raster::FromText({"########"}), 1);
  PlacementRequest request;
  request.order = PlacementOrder::kRowMajor;
  request.supportCount = 1;
  request.bigRadius = 0.9f;
  request.smallRadius = 0.9f;
  request.stepX = 1;
  request.stepY = 1;
  const Placement p = PlaceSupports(f.group, request);
  // 8 samples → 2 (the last two) → 1 (the last).
  EXPECT_EQ(Points(p), (std::vector<std::pair<uint16_t, uint16_t>>{{7, 0}}));
  EXPECT_EQ(Bitmap(p, f.group), (std::vector<uint8_t>{150, 150, 150, 150, 150, 150, 150, 255}));
}

TEST(SupportPlacement, EqualScoresRemoveTheFirstInRowMajorOrder) {
  // Three samples in a row, evenly spaced: the middle one is most crowded and goes first;
  // then the two ends tie and the left one goes.
  const PlacementFixture g(Raster::FromText({"#####"}), 1);
  PlacementRequest request;
  request.order = PlacementOrder::kRowMajor;
  request.supportCount = 1;
  request.stepX = 2;
  request.stepY = 1;
  request.bigRadius = 4;
  request.smallRadius = 4;
  const Placement p = PlaceSupports(g.group, request);
  // 2N = 2: the middle (2,0) goes; N = 1: (0,0) and (4,0) tie, (0,0) goes.
  EXPECT_EQ(Points(p), (std::vector<std::pair<uint16_t, uint16_t>>{{4, 0}}));
}

TEST(SupportPlacement, SamplesNinetySixApartDoNotRepelEachOther) {
  Raster r(200, 1);
  r.At(0, 0) = testing::kCandidate;
  r.At(96, 0) = testing::kCandidate;
  r.Fill(0, 0, 97, 1, testing::kSolidOnly);
  r.At(0, 0) = testing::kCandidate;
  r.At(96, 0) = testing::kCandidate;
  const PlacementFixture f(r, 1);
  const SampleGrid grid(97, 1, 1, 1);
  SampleField field(grid);
  field.Activate(0, 0);
  field.Activate(0, 96);
  field.ScoreWindow(NeighbourWindow(grid, 200));
  EXPECT_EQ(field.Score(0, 0), 0.0f);
  EXPECT_EQ(field.Score(0, 96), 0.0f);
}

TEST(SupportPlacement, PriorSupportsPushSupportsAway) {
  const PlacementFixture f(Raster::FromText({"#########"}), 1);
  PlacementRequest request;
  request.order = PlacementOrder::kRowMajor;
  request.supportCount = 1;
  request.stepX = 1;
  request.bigRadius = 10;
  request.smallRadius = 10;
  const std::vector<SupportRef> priors{{7, 0, 0}};
  request.priorSupports = priors;
  const Placement withPrior = PlaceSupports(f.group, request);
  ASSERT_EQ(withPrior.supports.size(), 1u);
  EXPECT_LT(withPrior.supports[0].x, 4);
  EXPECT_EQ(Points(withPrior), f.Reference(1, request).supports);
}

// The fast thinning against the transcription of the plain loop: random small groups, random
// grids, radii, counts and prior supports, in both placement orders. Supports and bitmaps must
// agree exactly.
class SupportPlacementOrders : public ::testing::TestWithParam<PlacementOrder> {};

INSTANTIATE_TEST_SUITE_P(BothOrders, SupportPlacementOrders,
                         ::testing::Values(PlacementOrder::kRowMajor, PlacementOrder::kSpread), [](const auto& info) {
                           return info.param == PlacementOrder::kRowMajor ? "RowMajor" : "Spread";
                         });

TEST_P(SupportPlacementOrders, MatchesThePlainLoopOnRandomGroups) {
  std::mt19937 rng(7031);
  int compared = 0;
  for (int round = 0; round < 400; ++round) {
    const uint16_t w = static_cast<uint16_t>(1 + rng() % 40), h = static_cast<uint16_t>(1 + rng() % 40);
    Raster r(w, h);
    // A blob with some holes; the blue-255 share (up to 90 %) makes candidates dense or sparse.
    const int holes = static_cast<int>(rng() % 30);
    const int solidOnly = static_cast<int>(rng() % 91);
    for (uint32_t& v : r.pixels) {
      const int roll = static_cast<int>(rng() % 100);
      if (roll < holes) {
        v = testing::kBackground;
      } else {
        v = static_cast<int>(rng() % 100) < solidOnly ? testing::kSolidOnly : testing::kCandidate;
      }
    }
    PlacementFixture f(r, 1);
    if (f.scan.groupCount() == 0) continue;
    // Take the largest group.
    uint32_t id = 1;
    for (uint32_t k = 2; k <= f.scan.groupCount(); ++k) {
      if (f.scan.groups[k].numPixel > f.scan.groups[id].numPixel) id = k;
    }
    PlacementFixture g(r, id);
    PlacementRequest request;
    request.supportCount = 1 + rng() % 12;
    request.stepX = 1 + static_cast<int32_t>(rng() % 4);
    request.stepY = 1 + static_cast<int32_t>(rng() % 3);
    const float radii[] = {0.5f, 1.0f, 2.7f, 5.0f, 10.0f, 30.0f, -2.0f};
    request.bigRadius = radii[rng() % 7];
    request.smallRadius = radii[rng() % 7];
    std::vector<SupportRef> priors;
    const int priorCount = static_cast<int>(rng() % 5);
    for (int k = 0; k < priorCount; ++k) {
      priors.push_back({static_cast<uint16_t>(rng() % (w + 20)), static_cast<uint16_t>(rng() % (h + 20)), 0});
    }
    request.priorSupports = priors;
    request.order = GetParam();
    const Placement fast = PlaceSupports(g.group, request);
    const testing::reference::PlacementOutput plain = g.Reference(id, request);
    ASSERT_EQ(Points(fast), plain.supports) << "round " << round;
    ASSERT_EQ(Bitmap(fast, g.group), plain.bitmap) << "round " << round;
    ++compared;
  }
  EXPECT_GT(compared, 300);
}

// Groups whose grid rows are wider or narrower than the choice structure's blocks, with
// holes, cells that cannot hold a support, staggered and sparse grids, ties everywhere (a
// uniform grid, a radius below one) and prior supports: the supports and bitmaps must be those
// of the plain loop in both placement orders.
struct ShapeCase {
  const char* name;
  uint16_t width, height;
  void (*draw)(Raster&);
  int32_t stepX, stepY;
  float bigRadius, smallRadius;
  uint32_t supportCount;
  std::vector<SupportRef> priors;
};

TEST(SupportPlacement, ShapesOfEverySizeMatchThePlainLoop) {
  const std::vector<ShapeCase> cases = {
      {"strip three blocks wide", 300, 5, [](Raster& r) { r.Fill(0, 0, 300, 5); }, 1, 1, 10, 5, 40, {}},
      {"strip of two blocks, all ties", 200, 8, [](Raster& r) { r.Fill(0, 0, 200, 8); }, 1, 1, 0.9f, 0.9f, 30, {}},
      {"ring",
       150,
       50,
       [](Raster& r) {
         r.Fill(0, 0, 150, 50);
         r.Fill(30, 12, 120, 38, testing::kBackground);
       },
       2,
       1,
       10,
       5,
       25,
       {{10, 3, 0}, {140, 45, 0}}},
      {"sieve with unsupportable cells",
       400,
       24,
       [](Raster& r) {
         r.Fill(0, 0, 400, 24);
         for (size_t x = 5; x < 395; x += 9) r.Fill(x, 3 + x % 11, x + 2, 8 + x % 11, testing::kBackground);
         for (size_t x = 0; x < 400; x += 23) r.Fill(x, 0, x + 7, 24, testing::kSolidOnly);
       },
       3,
       2,
       30,
       10,
       35,
       {{200, 12, 0}}},
      {"diagonal band",
       180,
       180,
       [](Raster& r) {
         for (size_t y = 0; y < 180; ++y) r.Fill(y > 30 ? y - 30 : 0, y, std::min<size_t>(y + 30, 180), y + 1);
       },
       2,
       2,
       20,
       10,
       60,
       {}},
      {"tall column", 6, 200, [](Raster& r) { r.Fill(0, 0, 6, 200); }, 1, 1, 5, 2.7f, 15, {{3, 100, 0}}},
      {"uniform square", 33, 33, [](Raster& r) { r.Fill(0, 0, 33, 33); }, 1, 1, 10, 5, 20, {}},
  };
  for (const ShapeCase& c : cases) {
    Raster r(c.width, c.height);
    c.draw(r);
    const PlacementFixture f(r, 1);
    ASSERT_EQ(f.scan.groupCount(), 1u) << c.name;
    PlacementRequest request;
    request.supportCount = c.supportCount;
    request.stepX = c.stepX;
    request.stepY = c.stepY;
    request.bigRadius = c.bigRadius;
    request.smallRadius = c.smallRadius;
    request.priorSupports = c.priors;
    for (const PlacementOrder order : {PlacementOrder::kRowMajor, PlacementOrder::kSpread}) {
      request.order = order;
      const Placement fast = PlaceSupports(f.group, request);
      const testing::reference::PlacementOutput plain = f.Reference(1, request);
      const char* orderName = order == PlacementOrder::kRowMajor ? "row-major" : "spread";
      EXPECT_EQ(fast.supports.size(), std::min<size_t>(c.supportCount, plain.supports.size()))
          << c.name << ", " << orderName;
      EXPECT_EQ(Points(fast), plain.supports) << c.name << ", " << orderName;
      EXPECT_EQ(Bitmap(fast, f.group), plain.bitmap) << c.name << ", " << orderName;
    }
  }
}

TEST(SupportPlacement, SpreadOrderBreaksTiesWithoutDirection) {
  // Radius below one: every score stays 0, so every choice is a tie and the rank alone decides:
  // the lowest goes first, the highest survives.
  const PlacementFixture f(Raster::FromText({"########"}), 1);
  PlacementRequest request;
  request.supportCount = 1;
  request.bigRadius = 0.9f;
  request.smallRadius = 0.9f;
  request.stepX = 1;
  request.stepY = 1;
  request.order = PlacementOrder::kSpread;
  const Placement p = PlaceSupports(f.group, request);
  // One grid row: swept from one end to the other, in the direction its index picks.
  const uint16_t last = SpreadRank(0, 0) < SpreadRank(7, 0) ? 7 : 0;
  EXPECT_EQ(Points(p), (std::vector<std::pair<uint16_t, uint16_t>>{{last, 0}}));
  EXPECT_EQ(Points(p), f.Reference(1, request).supports);
}

// The split of a placement's supports between the two halves of its box, by rows and by
// columns.
struct Split {
  int top = 0, bottom = 0, left = 0, right = 0;
};

Split SplitOf(const Placement& p, const GroupPixels& g) {
  Split s;
  for (const SupportPoint& point : p.supports) {
    // Twice the offset from the box centre, so a centre row or column counts on neither side.
    const int dy = 2 * (point.y - g.box.yMin) - (g.box.yMax - g.box.yMin - 1);
    const int dx = 2 * (point.x - g.box.xMin) - (g.box.xMax - g.box.xMin - 1);
    s.top += dy < 0;
    s.bottom += dy > 0;
    s.left += dx < 0;
    s.right += dx > 0;
  }
  return s;
}

TEST(SupportPlacement, SpreadOrderCoversBothHalvesOfASymmetricOverhang) {
  // A 200 × 200 candidate square and 100 supports (20 pixels apart) on a 5 × 4 grid.
  Raster r(200, 200);
  r.Fill(0, 0, 200, 200, testing::kCandidate);
  const PlacementFixture f(r, 1);
  PlacementRequest request;
  request.supportCount = 100;
  request.stepX = 5;
  request.stepY = 4;
  // Windows half as wide as the spacing: in row-major order the first rows are swept bare.
  request.smallRadius = 10;
  request.bigRadius = 20;
  request.order = PlacementOrder::kRowMajor;
  const Split rowMajor = SplitOf(PlaceSupports(f.group, request), f.group);
  EXPECT_LT(rowMajor.top * 60, rowMajor.bottom * 40) << rowMajor.top << " : " << rowMajor.bottom;
  request.order = PlacementOrder::kSpread;
  const Split narrow = SplitOf(PlaceSupports(f.group, request), f.group);
  EXPECT_LE(narrow.top * 40, narrow.bottom * 60) << narrow.top << " : " << narrow.bottom;
  EXPECT_LE(narrow.bottom * 40, narrow.top * 60) << narrow.top << " : " << narrow.bottom;
  // Windows as wide as the spacing and twice that: within 45 : 55 both ways.
  request.smallRadius = 20;
  request.bigRadius = 40;
  const Placement spread = PlaceSupports(f.group, request);
  const Split s = SplitOf(spread, f.group);
  ASSERT_EQ(spread.supports.size(), 100u);
  EXPECT_LE(s.top * 45, s.bottom * 55) << s.top << " : " << s.bottom;
  EXPECT_LE(s.bottom * 45, s.top * 55) << s.top << " : " << s.bottom;
  EXPECT_LE(s.left * 45, s.right * 55) << s.left << " : " << s.right;
  EXPECT_LE(s.right * 45, s.left * 55) << s.left << " : " << s.right;
  // The same input always gives the same supports.
  EXPECT_EQ(Points(PlaceSupports(f.group, request)), Points(spread));
}

}  // namespace
}  // namespace vatcore::supportscan
