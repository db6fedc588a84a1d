/*
 * Draws small layer stacks as text rows and packs them into bit planes with a window, then runs
 * PrintCheck on them. The findings are written out as text lines by testing::Text and Lines and
 * compared with the expected strings. Most cases also require DifferenceFromPlain to report
 * nothing, which checks PrintCheck against the plain check in plain_print_check.h. Other tests
 * drive Add and Finish by hand, check the rules for peel jumps and thin features, check that
 * out-of-range options are rejected, and compare the two checks on hundreds of seeded random
 * stacks.
 */
#include "print_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "plain_print_check.h"

namespace vatcore::slicekit {
namespace {

using Layer = std::vector<std::string>;  // text rows, '#' solid

// The planes of `layers` (width ≤ 64: one word a row) and options whose window is the box of
// their solid pixels, as a slicer gives it.
struct Stack {
  PrintCheckOptions options;
  std::vector<std::vector<uint64_t>> planes;
};
// Precondition: layers is not empty, every layer has as many rows as the first and every row is as
// wide as the first, and the width is at most 64 because each pixel is shifted into a single word.
Stack MakeStack(const std::vector<Layer>& layers) {
  Stack s;
  const size_t height = layers[0].size(), width = layers[0][0].size();
  s.options.width = static_cast<uint16_t>(width);
  s.options.height = static_cast<uint16_t>(height);
  // The window starts empty at (width, height) and is widened to each solid pixel. x1 and y1 are
  // half-open, so a 3 × 3 cavity at columns 1 to 3 gives box 1,1-4,4. A stack with no solid pixel
  // leaves x0 and y0 at width and height.
  s.options.x0 = s.options.width;
  s.options.y0 = s.options.height;
  for (const Layer& layer : layers) {
    std::vector<uint64_t> plane(height, 0);
    for (size_t y = 0; y < height; ++y) {
      for (size_t x = 0; x < width; ++x) {
        if (layer[y][x] != '#') continue;
        // Pixel x of row y is bit x of word y.
        plane[y] |= uint64_t{1} << x;
        s.options.x0 = std::min<uint16_t>(s.options.x0, static_cast<uint16_t>(x));
        s.options.y0 = std::min<uint16_t>(s.options.y0, static_cast<uint16_t>(y));
        s.options.x1 = std::max<uint16_t>(s.options.x1, static_cast<uint16_t>(x + 1));
        s.options.y1 = std::max<uint16_t>(s.options.y1, static_cast<uint16_t>(y + 1));
      }
    }
    s.planes.push_back(plane);
  }
  return s;
}

const Layer kFull = {"#####", "#####", "#####", "#####", "#####"};
const Layer kRing = {"#####", "#...#", "#...#", "#...#", "#####"};
const Layer kSideHole = {"#####", "#...#", "....#", "#...#", "#####"};
const Layer kVent = {"#####", "#####", "##.##", "#####", "#####"};
const Layer kOpenSide = {"#####", "#...#", "#...#", "#...#", "#...."};
const Layer kTwoPockets = {"#######", "#..#..#", "#..#..#", "#######"};
const Layer kOnePocket = {"#######", "#.....#", "#.....#", "#######"};

struct CavityCase {
  const char* name;
  std::vector<Layer> layers;
  std::vector<std::string> cups, traps;  // as testing::Text writes them
  uint64_t minTrapPixels = 0, minCupPixels = 0;
};

TEST(PrintCheck, CavitiesAsCupsAndTraps) {
  // Cup strings read layers first-last, then the largest one-layer area @ its layer, the total
  // pixels and the box. For example, the merging pockets give two layers of 4 + 4 and then two of
  // 10, so px 36 and max 10@3.
  const std::vector<CavityCase> cases = {
      {"closed hollow box: one cup while its walls rise, one trap",
       {kFull, kRing, kRing, kRing, kFull},
       {"cup 1-3 max 9@1 px 27 box 1,1-4,4"},
       {"trap 1-3 px 27 box 1,1-4,4"}},
      {"open-top cup", {kFull, kRing, kRing, kRing}, {"cup 1-3 max 9@1 px 27 box 1,1-4,4"}, {}},
      {"side hole in the cavity's lowest layer", {kFull, kSideHole, kRing, kRing, kFull}, {}, {}},
      {"vent in the ceiling", {kFull, kRing, kRing, kRing, kVent}, {"cup 1-4 max 9@1 px 28 box 1,1-4,4"}, {}},
      {"open to the plate", {kRing, kRing, kRing, kFull}, {"cup 0-2 max 9@0 px 27 box 1,1-4,4"}, {}},
      {"two cups merging are one",
       {{"#######", "#######", "#######", "#######"}, kTwoPockets, kTwoPockets, kOnePocket, kOnePocket},
       {"cup 1-4 max 10@3 px 36 box 1,1-6,3"},
       {}},
      {"a cup joining an older one",
       {{"#######", "#######", "#######", "#######"},
        {"#######", "#..####", "#..####", "#######"},
        kTwoPockets,
        kOnePocket,
        kOnePocket},
       {"cup 1-4 max 10@3 px 32 box 1,1-6,3"},
       {}},
      {"sealed, then open to the side higher up",
       {kFull, kRing, kRing, kSideHole, kFull},
       {"cup 1-2 max 9@1 px 18 box 1,1-4,4"},
       {}},
      {"cavity on the window's edge", {kFull, kOpenSide, kOpenSide, kFull}, {}, {}},
      {"trap below its least volume",
       {kFull, kRing, kRing, kRing, kFull},
       {"cup 1-3 max 9@1 px 27 box 1,1-4,4"},
       {},
       28},
      {"cup below its least area", {kFull, kRing, kRing, kRing, kFull}, {}, {"trap 1-3 px 27 box 1,1-4,4"}, 27, 10},
  };
  // A case that sets no minimum keeps 0 from CavityCase. The last two cases show the limits are
  // inclusive: a 27-pixel trap survives 27 but not 28, and a cup whose largest layer is 9 is
  // dropped at 10.
  for (const CavityCase& c : cases) {
    SCOPED_TRACE(c.name);
    Stack s = MakeStack(c.layers);
    s.options.minTrapPixels = c.minTrapPixels;
    s.options.minCupPixels = c.minCupPixels;
    const testing::GatheredFindings found = testing::RunPrintCheck(s.options, s.planes);
    EXPECT_EQ(found.misplaced, "");
    EXPECT_EQ(testing::Lines(found.all.cups), c.cups);
    EXPECT_EQ(testing::Lines(found.all.traps), c.traps);
    EXPECT_EQ(testing::DifferenceFromPlain(s.options, s.planes), "");
  }
}

TEST(PrintCheck, ClosedBoxEndsWithItsCeilingAndDrainsFromItsMiddle) {
  const Stack s = MakeStack({kFull, kRing, kRing, kRing, kFull, kFull});
  PrintCheck check(s.options);
  // Layers 0 to 3 only open the cavity, so nothing is reported until the ceiling closes it.
  for (uint32_t k = 0; k < 4; ++k) {
    const PrintCheckFindings f = check.Add(s.planes[k].data());
    EXPECT_TRUE(f.cups.empty() && f.traps.empty()) << k;
  }
  const PrintCheckFindings ceiling = check.Add(s.planes[4].data());
  ASSERT_EQ(ceiling.cups.size(), 1u);
  ASSERT_EQ(ceiling.traps.size(), 1u);
  const ResinTrap& t = ceiling.traps[0];
  // The drain lies in the cavity's lowest layer, 1, at (2, 2), the middle of the 3 × 3 cavity. The
  // solid count of 25 is the full 5 × 5 ceiling.
  EXPECT_EQ(t.drainLayer, 1u);
  EXPECT_EQ(t.drainX, 2u);
  EXPECT_EQ(t.drainY, 2u);
  EXPECT_EQ(ceiling.solid, 25u);
  check.Add(s.planes[5].data());
  const PrintCheckFindings last = check.Finish();
  EXPECT_TRUE(last.cups.empty() && last.traps.empty());
  // Once Finish has been called, any further Add must throw std::logic_error.
  EXPECT_THROW(check.Add(s.planes[0].data()), std::logic_error);
}

TEST(PrintCheck, DrainOfARingShapedCavityIsOneOfItsPixels) {
  // The cavity's centre (2.5, 2.5) is solid: the drain is the cavity pixel nearest it.
  const Layer ring = {"######", "#....#", "#.##.#", "#.##.#", "#....#", "######"};
  const Stack s = MakeStack({Layer(6, "######"), ring, Layer(6, "######")});
  const testing::GatheredFindings found = testing::RunPrintCheck(s.options, s.planes);
  ASSERT_EQ(found.all.traps.size(), 1u);
  EXPECT_EQ(ring[found.all.traps[0].drainY][found.all.traps[0].drainX], '.');
  EXPECT_EQ(testing::DifferenceFromPlain(s.options, s.planes), "");
}

TEST(PrintCheck, PeelJumpNeedsBothTheFactorAndTheGrowth) {
  const Layer small = {"......", ".##...", ".##...", "......"};
  // 4 pixels grow to 9, a ratio of 2.25 and 5 more pixels. A jump needs the ratio above the factor
  // and the growth at least peelMinPixels. Factor 2.25 therefore reports nothing, minimum 6
  // reports nothing, and factor 0 never reports.
  const Layer big = {"###...", "###...", "###...", "......"};  // 9 over 4: 2.25 times, 5 more
  struct Case {
    double factor;
    uint64_t minPixels;
    bool jump;
  };
  for (const Case& c : {Case{2, 5, true}, Case{2, 6, false}, Case{2.25, 0, false}, Case{0, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.factor) + " " + std::to_string(c.minPixels));
    Stack s = MakeStack({small, big});
    s.options.peelFactor = c.factor;
    s.options.peelMinPixels = c.minPixels;
    PrintCheck check(s.options);
    EXPECT_FALSE(check.Add(s.planes[0].data()).peel.has_value());
    const PrintCheckFindings f = check.Add(s.planes[1].data());
    ASSERT_EQ(f.peel.has_value(), c.jump);
    if (!c.jump) continue;
    EXPECT_EQ(testing::Text(*f.peel), "peel 1 9/4 grown 5 box 0,0-3,3");
  }
}

struct ThinCase {
  const char* name;
  std::vector<Layer> layers;
  uint32_t width;
  uint64_t minPixels;
  std::vector<std::string> thin;
};

TEST(PrintCheck, ThinWallsAndPinsButNotCorners) {
  // The wall's bridge is 2 rows tall, and the reported part covers x 7 to 12, 12 pixels. In the
  // block, the pin is 2 × 2 per layer over three layers, also 12 pixels, so a minimum of 12 keeps
  // it and 13 drops it.
  const Layer wall = {"######........######", "######........######", "####################",
                      "####################", "######........######", "######........######"};
  const Layer block = {"######.....", "######.....", "######...##", "######...##", "######.....", "######....."};
  const std::vector<ThinCase> cases = {
      {"a 2-pixel wall between blocks", {wall}, 2, 0, {"thin 0-0 px 12 box 7,2-13,4"}},
      {"a block's corners", {Layer(6, "######")}, 2, 0, {}},
      {"a block's corners, wider disc", {Layer(6, "######")}, 4, 0, {}},
      {"a pin beside a block", {block, block, block}, 2, 0, {"thin 0-2 px 12 box 9,2-11,4"}},
      {"a pin of as many pixels as asked", {block, block, block}, 2, 12, {"thin 0-2 px 12 box 9,2-11,4"}},
      {"a pin of too few pixels", {block, block, block}, 2, 13, {}},
  };
  for (const ThinCase& c : cases) {
    SCOPED_TRACE(c.name);
    Stack s = MakeStack(c.layers);
    // Cavities are turned off so that the only findings are thin ones.
    s.options.cavities = false;
    s.options.thinWidth = c.width;
    s.options.thinMinPixels = c.minPixels;
    const testing::GatheredFindings found = testing::RunPrintCheck(s.options, s.planes);
    EXPECT_EQ(found.misplaced, "");
    EXPECT_EQ(testing::Lines(found.all.thin), c.thin);
    EXPECT_EQ(testing::DifferenceFromPlain(s.options, s.planes), "");
  }
}

TEST(PrintCheck, RejectsOptionsOutsideTheirRanges) {
  auto options = [] {
    PrintCheckOptions o;
    o.width = o.height = 10;
    o.x1 = o.y1 = 10;
    return o;
  };
  PrintCheckOptions o = options();
  // Each of these values is rejected on its own: x0 equal to the width (an empty window), y1 past
  // the height, thinWidth 1 and peelFactor 1.
  o.x0 = 10;
  EXPECT_THROW(PrintCheck{o}, std::invalid_argument);
  o = options();
  o.y1 = 11;
  EXPECT_THROW(PrintCheck{o}, std::invalid_argument);
  o = options();
  o.thinWidth = 1;
  EXPECT_THROW(PrintCheck{o}, std::invalid_argument);
  o = options();
  o.peelFactor = 1;
  EXPECT_THROW(PrintCheck{o}, std::invalid_argument);
  EXPECT_NO_THROW(PrintCheck{options()});
}

// Random stacks, windows not aligned to words, and every option, against the plain check.
TEST(PrintCheck, AgreesWithThePlainCheckOnRandomStacks) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&](uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(random); };
    PrintCheckOptions o;
    // One seed in ten allows widths up to 150, so rows span several words and windows start inside
    // a word.
    o.width = static_cast<uint16_t>(pick(1, seed % 10 == 0 ? 150 : 14));
    o.height = static_cast<uint16_t>(pick(1, 10));
    o.x0 = static_cast<uint16_t>(pick(0, o.width - 1u));
    o.x1 = static_cast<uint16_t>(pick(o.x0 + 1u, o.width));
    o.y0 = static_cast<uint16_t>(pick(0, o.height - 1u));
    o.y1 = static_cast<uint16_t>(pick(o.y0 + 1u, o.height));
    o.cavities = pick(0, 5) != 0;
    const uint32_t widths[] = {0, 2, 3, 4, 5, 7};
    o.thinWidth = widths[pick(0, 5)];
    const double factors[] = {0, 1.5, 2};
    o.peelFactor = factors[pick(0, 2)];
    o.peelMinPixels = pick(0, 3);
    o.thinMinPixels = pick(0, 3);
    o.minTrapPixels = pick(0, 3);
    o.minCupPixels = pick(0, 2);
    const uint32_t layers = pick(1, 9);
    // Solid more often than not, so that walls close cavities; in half the stacks most layers
    // repeat the one below with a few pixels changed, so that cavities run over layers.
    const uint32_t density = pick(50, 90);
    // Only even seeds repeat layers. A repeated pixel keeps the bit below it and flips with an 8%
    // chance.
    const uint32_t repeatChance = seed % 2 == 0 ? 75 : 0;
    const size_t perRow = scan::BitPlaneWordsPerRow(o.width);
    std::vector<std::vector<uint64_t>> planes(layers, std::vector<uint64_t>(o.height * perRow));
    for (uint32_t k = 0; k < layers; ++k) {
      const bool repeat = k > 0 && pick(0, 99) < repeatChance;
      for (uint32_t y = 0; y < o.height; ++y) {
        for (uint32_t x = 0; x < o.width; ++x) {
          const uint64_t bit = uint64_t{1} << (x % 64);
          const size_t at = y * perRow + x / 64;
          const bool solid = repeat ? ((planes[k - 1][at] & bit) != 0) != (pick(0, 99) < 8) : pick(0, 99) < density;
          if (solid) planes[k][at] |= bit;
        }
        // Bits past the row's end carry nothing.
        if (o.width % 64 != 0) planes[k][(y + 1) * perRow - 1] |= ~uint64_t{0} << (o.width % 64);
      }
    }
    EXPECT_EQ(testing::DifferenceFromPlain(o, planes), "") << "seed " << seed;
  }
}

}  // namespace
}  // namespace vatcore::slicekit
