/*
 * Tests LayerScanner, which turns one raster into 4-connected groups stored as runs within each
 * row. Given the runs of the layer below, it also counts how many of each group's pixels sit on
 * solid pixels and which groups below it touches. The pixel encoding decides which pixels are
 * solid, background or candidate. A randomized test checks both layers of random rasters against
 * the reference model's column-walk fill.
 */
#include "scan/layer_scan.h"

#include <gtest/gtest.h>

#include <random>

#include "raster.h"
#include "reference_model.h"
#include "scan/pixel_encoding.h"
#include "scan_checks.h"

namespace vatcore::supportscan {
namespace {

using namespace vatcore::scan;
using testing::Raster;

// Uses a fresh scanner for each call; pass the runs of the layer below to get support counts and
// overlaps, or nullptr for a first layer.
LayerScanResult ScanOne(const Raster& raster, const LayerRuns* previous = nullptr) {
  LayerScanner scanner;
  LayerScanResult result;
  scanner.Scan(raster.pixels.data(), raster.width, raster.height, previous, result);
  return result;
}

// WriteLabels overwrites only pixels covered by runs, so labelling a copy leaves background words
// as the raster had them.
std::vector<uint32_t> Labels(const LayerScanResult& scan, const Raster& raster) {
  std::vector<uint32_t> labelled = raster.pixels;
  WriteLabels(scan.runs, labelled.data());
  return labelled;
}

TEST(LayerScan, EmptyLayerHasOnlyThePlaceholder) {
  const LayerScanResult scan = ScanOne(Raster(7, 5));
  EXPECT_EQ(scan.groupCount(), 0u);
  EXPECT_EQ(scan.pixelCount, 0u);
  // groups[0] is a placeholder so that ids index groups directly; groupCount leaves it out.
  EXPECT_EQ(scan.groups.size(), 1u);
}

TEST(LayerScan, SinglePixelRaster) {
  const LayerScanResult scan = ScanOne(Raster::FromText({"#"}));
  ASSERT_EQ(scan.groupCount(), 1u);
  const GroupMeasure& g = scan.groups[1];
  EXPECT_EQ(g.numPixel, 1u);
  EXPECT_EQ(g.box.xMin, 0);
  // Boxes are half-open: the pixel at x = 0 gives xMin 0 and xMax 1.
  EXPECT_EQ(g.box.xMax, 1);
  EXPECT_EQ(g.box.yMin, 0);
  EXPECT_EQ(g.box.yMax, 1);
}

TEST(LayerScan, RingIsOneGroupCountedOnce) {
  const Raster raster = Raster::FromText({
      "#####.",
      "#...#.",
      "#...##",
      "#####.",
  });
  // The two sides join only through rows 0 and 3, so the scanner must merge labels without
  // counting any pixel twice; the nub at x = 5 widens the box to 6.
  const LayerScanResult scan = ScanOne(raster);
  ASSERT_EQ(scan.groupCount(), 1u);
  EXPECT_EQ(scan.groups[1].numPixel, 15u);
  EXPECT_EQ(scan.pixelCount, 15u);
  EXPECT_EQ(scan.groups[1].box.xMax, 6);
}

TEST(LayerScan, CornerTouchingPixelsAreSeparateGroups) {
  const LayerScanResult scan = ScanOne(Raster::FromText({
      "#.#.",
      ".#.#",
      "#.#.",
  }));
  // Diagonal neighbours do not connect, so the result is six single-pixel groups.
  EXPECT_EQ(scan.groupCount(), 6u);
  for (uint32_t id = 1; id <= 6; ++id) EXPECT_EQ(scan.groups[id].numPixel, 1u);
}

TEST(LayerScan, IdsFollowTopmostThenLeftmostPixel) {
  // The U's right arm is met first in row 0 at x = 4; the left block at (0, 1) comes later.
  const Raster raster = Raster::FromText({
      "....#.#",
      "##..#.#",
      "##..###",
      "..#....",
  });
  const LayerScanResult scan = ScanOne(raster);
  ASSERT_EQ(scan.groupCount(), 3u);
  EXPECT_EQ(scan.groups[1].numPixel, 7u);  // the U
  EXPECT_EQ(scan.groups[2].numPixel, 4u);  // the block
  EXPECT_EQ(scan.groups[3].numPixel, 1u);
  // Index 7 is (0, 1), the block's first pixel; index 23 is the lone pixel at (2, 3).
  const std::vector<uint32_t> labels = Labels(scan, raster);
  EXPECT_EQ(labels[4], LabelWord(1));
  EXPECT_EQ(labels[7], LabelWord(2));
  EXPECT_EQ(labels[3 * 7 + 2], LabelWord(3));
  EXPECT_EQ(labels[0], testing::kBackground);  // background keeps the host's word
}

TEST(LayerScan, PixelEncodingDecidesSolidBackgroundAndCandidate) {
  using testing::Pixel;
  Raster raster(6, 1);
  raster.At(0, 0) = Pixel(0, 200, 100, 255);  // red 0: background whatever green and blue
  raster.At(1, 0) = Pixel(1, 0, 0, 255);      // red 1: solid, candidate
  raster.At(2, 0) = Pixel(9, 0, 255, 255);    // blue 255: solid, not a candidate
  raster.At(3, 0) = Pixel(9, 0, 0, 254);      // not opaque: background
  raster.At(4, 0) = Pixel(9, 0, 0, 0x80);     // looks like a label word: background
  raster.At(5, 0) = Pixel(9, 0, 3, 255);
  const LayerScanResult scan = ScanOne(raster);
  // Pixels 1 and 2 form group 1, with only pixel 1 counted as a candidate; pixels 3 and 4 are
  // background and split off pixel 5.
  ASSERT_EQ(scan.groupCount(), 2u);
  EXPECT_EQ(scan.groups[1].numPixel, 2u);
  EXPECT_EQ(scan.groups[1].candidateCount, 1u);
  EXPECT_EQ(scan.groups[2].numPixel, 1u);
  EXPECT_EQ(scan.groups[2].box.xMin, 5);
}

TEST(LayerScan, IdenticalLayerRestsFullyOnOneGroup) {
  const Raster raster = Raster::FromText({"..###", "#.###", "#...."});
  const LayerScanResult below = ScanOne(raster);
  const LayerScanResult scan = ScanOne(raster, &below.runs);
  for (uint32_t id = 1; id <= scan.groupCount(); ++id) {
    EXPECT_EQ(scan.groups[id].supportedPixel, scan.groups[id].numPixel);
    // overlapStart is an offset table: the overlaps of group id run from
    // overlaps[overlapStart[id]] up to overlapStart[id + 1].
    ASSERT_EQ(scan.overlapStart[id + 1] - scan.overlapStart[id], 1u);
    EXPECT_EQ(scan.overlaps[scan.overlapStart[id]].previousId, id);
  }
}

TEST(LayerScan, PartlyOverhangingGroupCountsOnlyPixelsOverSolid) {
  const LayerScanResult below = ScanOne(Raster::FromText({"##..#", "....."}));
  // Below, id 1 is the pair at x 0–1 and id 2 the pixel at x 4. Only row 0 of the group above sits
  // on them, 2 + 1 = 3 pixels, listed by rising previous id.
  const LayerScanResult scan = ScanOne(Raster::FromText({"#####", "#####"}), &below.runs);
  ASSERT_EQ(scan.groupCount(), 1u);
  EXPECT_EQ(scan.groups[1].supportedPixel, 3u);
  ASSERT_EQ(scan.overlaps.size(), 2u);
  EXPECT_EQ(scan.overlaps[0].previousId, 1u);
  EXPECT_EQ(scan.overlaps[0].count, 2u);
  EXPECT_EQ(scan.overlaps[1].previousId, 2u);
  EXPECT_EQ(scan.overlaps[1].count, 1u);
}

TEST(LayerScan, RowsWiderThanOneMaskBlock) {
  // Runs crossing the 64-pixel blocks of the run finder, ending at the row's end.
  Raster raster(200, 3);
  raster.Fill(10, 0, 200, 1);
  raster.Fill(63, 1, 65, 2);
  raster.Fill(0, 2, 128, 3, testing::kSolidOnly);
  // Row 1's pair at x 63–64 touches both row 0 (x ≥ 10) and row 2 (x < 128), joining all three
  // rows into one group; row 2 is solid only, so there are 190 + 2 candidates.
  const LayerScanResult scan = ScanOne(raster);
  ASSERT_EQ(scan.groupCount(), 1u);
  EXPECT_EQ(scan.groups[1].numPixel, 190u + 2u + 128u);
  EXPECT_EQ(scan.groups[1].candidateCount, 192u);
  EXPECT_EQ(scan.groups[1].box.xMin, 0);
  EXPECT_EQ(scan.groups[1].box.xMax, 200);
}

TEST(LayerScan, LabelAtReadsTheRuns) {
  const Raster raster = Raster::FromText({"#.##", "...#"});
  const LayerScanResult scan = ScanOne(raster);
  EXPECT_EQ(scan.runs.LabelAt(0, 0), 1u);
  EXPECT_EQ(scan.runs.LabelAt(1, 0), 0u);
  EXPECT_EQ(scan.runs.LabelAt(3, 1), 2u);
  // Coordinates outside the raster give 0, as background does.
  EXPECT_EQ(scan.runs.LabelAt(9, 9), 0u);
}

// Random rasters of every kind of pixel, two layers, against the column-walk fill.
TEST(LayerScan, MatchesTheColumnFillOnRandomLayers) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    // Sizes run from 1 × 1 to 150 × 40 with a density chosen per round. About a tenth of filled
    // pixels get red 0 and about a twentieth get a random alpha.
    const uint16_t w = static_cast<uint16_t>(1 + rng() % 150), h = static_cast<uint16_t>(1 + rng() % 40);
    const int density = static_cast<int>(rng() % 100);
    auto randomLayer = [&] {
      Raster r(w, h);
      for (uint32_t& v : r.pixels) {
        const int roll = static_cast<int>(rng() % 100);
        if (roll >= density) continue;
        const uint8_t red = (rng() % 10 == 0) ? 0 : static_cast<uint8_t>(1 + rng() % 255);
        const uint8_t blue = (rng() % 3 == 0) ? 255 : static_cast<uint8_t>(rng() % 256);
        const uint8_t alpha = (rng() % 20 == 0) ? static_cast<uint8_t>(rng() % 256) : 255;
        v = testing::Pixel(red, static_cast<uint8_t>(rng()), blue, alpha);
      }
      return r;
    };
    const Raster first = randomLayer(), second = randomLayer();
    std::vector<uint32_t> top(static_cast<size_t>(w) * h, 0);
    // The reference scans both layers with a shared top buffer, the second against the first; an
    // empty difference string means the scanner matched it.
    testing::reference::Layer ref0{w, h, first.pixels, {}, {}, 0, {}};
    testing::reference::Scan(ref0, nullptr, 0, top);
    testing::reference::Layer ref1{w, h, second.pixels, {}, {}, 0, {}};
    testing::reference::Scan(ref1, &ref0, 1, top);

    LayerScanner scanner;
    LayerScanResult scan0, scan1;
    scanner.Scan(first.pixels.data(), w, h, nullptr, scan0);
    scanner.Scan(second.pixels.data(), w, h, &scan0.runs, scan1);

    ASSERT_EQ(testing::DifferenceFromReference(scan0, ref0, first.pixels), "") << "round " << round;
    ASSERT_EQ(testing::DifferenceFromReference(scan1, ref1, second.pixels), "") << "round " << round;
  }
}

}  // namespace
}  // namespace vatcore::supportscan
