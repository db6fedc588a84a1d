#include "support_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "support_pad.h"
#include "support_scenes.h"

namespace vatcore::slicekit {
namespace {

using testing::Box;
using testing::Scene;

constexpr double kPi = 3.14159265358979323846;

// Screen 200 x 160 pixels of 0.05 mm (10 x 8 mm), layers of 0.05 mm: pixel (100, 80) sits at
// X = 0.025, Y = -0.025; a point of layer 200 has its contact at Z = 10.
Scene Floating() {
  Scene s;
  s.name = "floating plate";
  s.boxes = {{60, 140, 50, 110, 200, 220}};
  s.points = {{200, 100, 80, true}};
  return s;
}

SupportStructure Build(const Scene& s) { return BuildSupports(s.points, testing::Columns(s), s.sizes); }

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

TEST(SupportTree, StraightPillarStandsOnThePadOrPlate) {
  for (const bool pad : {true, false}) {
    Scene s = Floating();
    s.sizes.pad = pad;
    const SupportStructure out = Build(s);
    const double floor = pad ? 2 : 0;
    ASSERT_EQ(out.tips.size(), 1u);
    const SupportTip& tip = out.tips[0];
    EXPECT_FALSE(tip.inverted);
    EXPECT_DOUBLE_EQ(tip.top.z, 10.2);
    EXPECT_DOUBLE_EQ(tip.bottom.z, 9);
    EXPECT_DOUBLE_EQ(tip.top.x, 0.025);
    EXPECT_DOUBLE_EQ(tip.top.y, -0.025);
    EXPECT_EQ(std::tie(tip.topRadius, tip.bottomRadius), std::tuple(0.2, 0.5));
    ASSERT_EQ(out.pillars.size(), 1u);
    ASSERT_EQ(out.pillars[0].segments.size(), 1u);
    const SupportSegment& g = out.pillars[0].segments[0];
    EXPECT_EQ(std::tie(g.from.x, g.from.y, g.from.z), std::tie(tip.bottom.x, tip.bottom.y, tip.bottom.z));
    EXPECT_EQ(std::tie(g.to.x, g.to.y, g.to.z), std::tuple(tip.bottom.x, tip.bottom.y, floor));
    EXPECT_EQ(out.pillars[0].landsOn, pad ? Landing::kPad : Landing::kPlate);
    ASSERT_EQ(out.bases.size(), 1u);
    EXPECT_EQ(std::tie(out.bases[0].centre.z, out.bases[0].radius, out.bases[0].height), std::tuple(floor, 2.0, 1.0));
    EXPECT_EQ(out.pad.size(), pad ? 1u : 0u);
  }
}

// A point over a block that stands on the plate: the pillar leans around the block, or, when the
// block is too wide to lean past (or leaning is off), lands on it with an inverted tip.
TEST(SupportTree, BlockBelowIsPassedByLeaningOrLandedOn) {
  struct Case {
    const char* name;
    Box block;
    double maxLean;
    Landing landsOn;
    size_t segments;
  };
  const Case cases[] = {
      {"narrow block, lean", {90, 110, 70, 90, 0, 100}, 45, Landing::kPad, 2},
      {"narrow block, no lean", {90, 110, 70, 90, 0, 100}, 0, Landing::kModel, 1},
      {"block wider than the reach", {0, 200, 0, 160, 0, 150}, 45, Landing::kModel, 1},
  };
  for (const Case& c : cases) {
    Scene s = Floating();
    s.boxes.push_back(c.block);
    s.sizes.maxLean = c.maxLean;
    const SupportStructure out = Build(s);
    ASSERT_EQ(out.pillars.size(), 1u) << c.name;
    const SupportPillar& p = out.pillars[0];
    EXPECT_EQ(p.landsOn, c.landsOn) << c.name;
    ASSERT_EQ(p.segments.size(), c.segments) << c.name;
    if (c.landsOn == Landing::kModel) {
      ASSERT_EQ(out.tips.size(), 2u) << c.name;
      const SupportTip& second = out.tips[1];
      EXPECT_TRUE(second.inverted);
      const double surface = c.block.l1 * s.layerHeight;
      EXPECT_NEAR(second.bottom.z, surface - s.sizes.penetration, 1e-9) << c.name;
      EXPECT_NEAR(second.top.z, surface + s.sizes.tipLength, 1e-9) << c.name;
      EXPECT_EQ(std::tie(second.topRadius, second.bottomRadius), std::tuple(0.5, 0.2));
      EXPECT_TRUE(out.bases.empty());
    } else {
      const SupportSegment& lean = p.segments[0];
      const double across = std::sqrt((lean.to.x - lean.from.x) * (lean.to.x - lean.from.x) +
                                      (lean.to.y - lean.from.y) * (lean.to.y - lean.from.y));
      EXPECT_GT(across, 0.5) << c.name;
      EXPECT_LE(across, (lean.from.z - lean.to.z) * std::tan(c.maxLean * kPi / 180) + 1e-9) << c.name;
      EXPECT_EQ(p.segments[1].to.z, 2);
      ASSERT_EQ(out.bases.size(), 1u);
    }
  }
}

// A point right beside a wall that goes on down to the plate (the rim of a crossbar over its
// post): its tip would cut into the wall and no pillar fits, so it gets nothing at all (never a
// tip hanging in the air) and is counted; a pixel further out it gets a straight pillar.
TEST(SupportTree, PointBesideAWallGetsNothingRatherThanAHangingTip) {
  struct Case {
    uint32_t column;
    bool supported;
  };
  for (const Case& c : {Case{101, false}, Case{99 + 30, true}}) {
    Scene s = Floating();
    s.boxes.push_back({90, 99, 70, 90, 0, 200});  // the post, up to the plate's underside
    s.points = {{200, c.column, 80, false}};
    const SupportStructure out = Build(s);
    EXPECT_EQ(out.tips.size(), c.supported ? 1u : 0u) << c.column;
    EXPECT_EQ(out.pillars.size(), c.supported ? 1u : 0u) << c.column;
    EXPECT_EQ(out.unsupported, c.supported ? std::vector<uint32_t>{} : std::vector<uint32_t>{0}) << c.column;
  }
}

TEST(SupportTree, ShortGapsGetWhatFits) {
  struct Case {
    const char* name;
    uint32_t layer;
    bool pad;
    size_t tips;
    double bottomRadius;
  };
  const Case cases[] = {
      {"0.3 mm over the plate: a contact cylinder", 6, false, 1, 0.2},
      {"0.8 mm over the plate: a shorter tip", 16, false, 1, 0.5},
      {"1.5 mm over the plate: a tip, no room for a pillar and base", 30, false, 1, 0.5},
      {"within the pad", 6, true, 0, 0},
      {"on the plate", 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    Scene s;
    s.boxes = {{60, 140, 50, 110, c.layer, c.layer + 10}};
    s.points = {{c.layer, 100, 80, true}};
    s.sizes.pad = c.pad;
    s.sizes.elevation = 0;
    const SupportStructure out = Build(s);
    EXPECT_TRUE(out.pillars.empty()) << c.name;
    ASSERT_EQ(out.tips.size(), c.tips) << c.name;
    if (c.tips == 0) continue;
    const SupportTip& t = out.tips[0];
    EXPECT_EQ(t.bottom.z, 0) << c.name;
    EXPECT_DOUBLE_EQ(t.top.z, c.layer * 0.05 + 0.2) << c.name;
    EXPECT_EQ(t.bottomRadius, c.bottomRadius) << c.name;
  }
}

// Every pillar segment and brace keeps its radius away from every solid cell, the geometry is
// finite and not degenerate, and a second build gives the same structure.
TEST(SupportTree, PillarsAndBracesKeepClearOfTheModel) {
  std::vector<Scene> scenes;
  scenes.push_back(Floating());
  Scene walls = Floating();
  walls.name = "ring wall under the point";
  walls.boxes.push_back({70, 130, 60, 64, 0, 150});
  walls.boxes.push_back({70, 130, 96, 100, 0, 150});
  walls.boxes.push_back({70, 74, 60, 100, 0, 150});
  walls.boxes.push_back({126, 130, 60, 100, 0, 150});
  scenes.push_back(walls);
  Scene shelf = Floating();
  shelf.name = "shelf beside the pillar";
  shelf.boxes.push_back({105, 160, 60, 100, 60, 70});
  shelf.points.push_back({200, 70, 60, false});
  shelf.points.push_back({200, 130, 100, false});
  scenes.push_back(shelf);
  for (uint32_t seed = 1; seed <= 40; ++seed) scenes.push_back(testing::RandomScene(seed));
  for (const Scene& s : scenes) {
    const SupportColumns columns = testing::Columns(s);
    const SupportStructure out = BuildSupports(s.points, columns, s.sizes);
    for (const SupportPillar& p : out.pillars) {
      for (const SupportSegment& g : p.segments) {
        ASSERT_TRUE(Finite(g.from) && Finite(g.to)) << s.name;
        EXPECT_GT(g.from.z - g.to.z, 0.05) << s.name << ", point " << p.point;
        EXPECT_FALSE(testing::ComesWithin(columns, g.from, g.to, g.fromRadius)) << s.name << ", point " << p.point;
      }
    }
    for (const SupportBrace& b : out.braces) {
      EXPECT_FALSE(testing::ComesWithin(columns, b.from, b.to, b.radius)) << s.name << ", brace " << b.pointA;
    }
    for (const SupportTip& t : out.tips) {
      ASSERT_TRUE(Finite(t.top) && Finite(t.bottom)) << s.name;
      EXPECT_GT(t.top.z - t.bottom.z, 0.005) << s.name;
      EXPECT_GE(t.bottom.z, 0) << s.name;
    }
    const SupportStructure again = BuildSupports(s.points, columns, s.sizes);
    EXPECT_EQ(again.tips.size(), out.tips.size());
    EXPECT_EQ(again.braces.size(), out.braces.size());
    ASSERT_EQ(again.pillars.size(), out.pillars.size());
    for (size_t k = 0; k < out.pillars.size(); ++k) {
      EXPECT_EQ(again.pillars[k].segments.back().to.x, out.pillars[k].segments.back().to.x);
    }
  }
}

// Points on a row of four at 4 mm spacing, over a plate raised 12 mm, and one low point: the
// tall pillars are braced to their nearest neighbours with 45° braces; the low one never.
TEST(SupportTree, BracesJoinOnlyTallNeighbours) {
  Scene s;
  s.width = 400;
  s.height = 100;
  s.layers = 300;
  s.boxes = {{0, 400, 20, 80, 280, 290}, {0, 60, 20, 80, 80, 90}};
  s.points = {
      {280, 100, 50, false}, {280, 180, 50, false}, {280, 260, 50, false}, {280, 340, 50, false}, {80, 30, 50, false}};
  s.sizes.pad = false;
  const SupportStructure out = Build(s);
  ASSERT_EQ(out.pillars.size(), 5u);
  ASSERT_FALSE(out.braces.empty());
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (const SupportBrace& b : out.braces) {
    EXPECT_NE(b.pointA, 4u);
    EXPECT_NE(b.pointB, 4u);
    const double across =
        std::sqrt((b.to.x - b.from.x) * (b.to.x - b.from.x) + (b.to.y - b.from.y) * (b.to.y - b.from.y));
    EXPECT_TRUE(std::fabs(across - 4) < 1e-9 || std::fabs(across - 8) < 1e-9) << across;
    EXPECT_NEAR(b.to.z - b.from.z, across, 1e-9);  // 45°
    EXPECT_GE(b.from.z, 1);                        // above the bases
    EXPECT_LE(b.to.z, 13);                         // below the tops
    pairs.emplace_back(std::min(b.pointA, b.pointB), std::max(b.pointA, b.pointB));
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  // Neighbours only: 0-1, 1-2, 2-3 (each pillar's two nearest are its neighbours at 4 and 8 mm).
  EXPECT_EQ(pairs, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}));
}

bool Inside(const std::vector<PlatePoint>& polygon, double x, double y, double radius) {
  for (size_t i = 0; i < polygon.size(); ++i) {
    const PlatePoint& a = polygon[i];
    const PlatePoint& b = polygon[(i + 1) % polygon.size()];
    const double ex = b.first - a.first, ey = b.second - a.second;
    // Distance of (x, y) inside the edge's line, counter-clockwise polygon.
    if ((ex * (y - a.second) - ey * (x - a.first)) / std::sqrt(ex * ex + ey * ey) < radius - 1e-9) return false;
  }
  return true;
}

TEST(SupportTree, PadCoversEveryBaseAndSplitsFarClusters) {
  Scene s;
  s.width = 2400;
  s.height = 400;
  s.layers = 120;
  s.boxes = {{100, 400, 100, 300, 100, 110}, {2000, 2300, 100, 300, 100, 110}};
  s.points = {{100, 150, 150, false}, {100, 350, 250, false}, {100, 2100, 200, false}, {100, 2299, 299, false}};
  const SupportStructure out = Build(s);
  ASSERT_EQ(out.bases.size(), 4u);
  ASSERT_EQ(out.pad.size(), 2u);  // 100 mm apart
  for (const SupportBase& b : out.bases) {
    int covering = 0;
    for (const PadPiece& p : out.pad) {
      // The top holds the whole base; the foot reaches the brim past it.
      const double top = b.radius + std::max(0.0, s.sizes.padBrim - s.sizes.padThickness);
      covering += Inside(p.outline, b.centre.x, b.centre.y, top - 0.01);
      // The bottom reaches past the plate's edge (60 mm) only where it is clipped.
      const double foot = b.radius + s.sizes.padBrim;
      if (Inside(p.outline, b.centre.x, b.centre.y, 0) && std::fabs(b.centre.x) + foot <= 60) {
        EXPECT_TRUE(Inside(p.bottom, b.centre.x, b.centre.y, foot - 0.01)) << "base of point " << b.point;
      }
    }
    EXPECT_EQ(covering, 1) << "base of point " << b.point;
  }
}

TEST(SupportTree, PadAtElevationZeroTakesInTheFootprintAndStaysOnThePlate) {
  Scene s;
  s.layers = 60;
  // The model stands on the plate and reaches the screen's right edge.
  s.boxes = {{120, 200, 20, 140, 0, 50}, {20, 40, 60, 80, 50, 60}};
  s.points = {{50, 30, 70, false}};
  s.sizes.elevation = 0;
  const SupportStructure out = Build(s);
  ASSERT_EQ(out.pad.size(), 1u);
  const PadPiece& p = out.pad[0];
  for (const auto& [x, y] : p.bottom) {
    EXPECT_LE(std::fabs(x), 5 + 1e-12);
    EXPECT_LE(std::fabs(y), 4 + 1e-12);
  }
  // The footprint's corners (1 mm to 5 mm across, -3 to 3 down) are within the top outline.
  EXPECT_TRUE(Inside(p.outline, 1.05, 2.9, 0));
  EXPECT_TRUE(Inside(p.outline, 1.05, -2.9, 0));
  EXPECT_TRUE(Inside(p.outline, 4.95, 2.9, 0));
}

TEST(SupportTree, CheckNamesTheFirstFieldOutOfRange) {
  EXPECT_EQ(Check(SupportSizes{}), std::nullopt);
  for (const SupportSizeRange& r : SupportSizeRanges()) {
    for (const double bad : {r.low - 0.01, r.high + 0.5, double(NAN)}) {
      SupportSizes sizes;
      if (r.field != nullptr) {
        sizes.*r.field = bad;
      } else if (std::isnan(bad)) {
        continue;
      } else {
        sizes.sides = bad < r.low ? 5u : 65u;
      }
      const std::optional<std::string> problem = Check(sizes);
      ASSERT_TRUE(problem) << r.name << " " << bad;
      EXPECT_EQ(problem->substr(0, problem->find(' ')), r.name);
    }
    SupportSizes edge;
    if (r.field != nullptr) {
      edge.*r.field = r.high;
      EXPECT_EQ(Check(edge), std::nullopt) << r.name;
      edge.*r.field = r.low;
      EXPECT_EQ(Check(edge), std::nullopt) << r.name;
    }
  }
  SupportSizes two;
  two.tipLength = 9;
  two.contactDiameter = 3;
  EXPECT_EQ(Check(two), "contactDiameter must be from 0.1 to 2");
}

}  // namespace
}  // namespace vatcore::slicekit
