/*
 * Drives LayerStack through whole layers: each Analyse call scans one raster, adds it as the next
 * layer above those already held, and reports its groups and placed supports. The tests cover
 * first-layer strength, island and overhang placement, supports carried into the layer above,
 * compaction of older layers with their bitmaps kept, the optional label, blue and top-pixel
 * buffers, and refusal of lookups and sizes the stack does not hold. Group ids start at 1, so
 * report index k describes group id k + 1.
 */
#include "layer_stack.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "raster.h"
#include "scan/pixel_encoding.h"
#include "typical_settings.h"

namespace vatcore::supportscan {
namespace {

using testing::Raster;

// Every test uses the typical settings for the given size; needBuffer asks Analyse for the extra
// buffers, and addSupport turns support placement on.
StackOptions Options(uint16_t w, uint16_t h, bool needBuffer = false, bool addSupport = true) {
  return testing::TypicalOptions(w, h, 10, needBuffer, addSupport);
}

// Analyse may rewrite the pixels in place, so the raster is taken by value and the caller's copy
// stays untouched.
LayerResult Analyse(LayerStack& stack, Raster raster) {
  return stack.Analyse(raster.pixels.data(), raster.width, raster.height);
}

TEST(LayerAnalysis, FirstLayerStandsOnThePlate) {
  LayerStack stack;
  StackOptions o = Options(20, 10);
  o.settings.strengthOfPlatePixel = 2.5f;
  stack.Configure(o, true);
  Raster r(20, 10);
  r.Fill(2, 2, 12, 8);
  const LayerResult result = Analyse(stack, r);
  ASSERT_EQ(result.report.groupCount, 1u);
  EXPECT_EQ(result.report.groups[0].measure.supportedPixel, 0u);
  EXPECT_EQ(result.report.groups[0].supportsCount, 0u);
  // Layer 0 has no layer below, so its group takes the plate strength rather than one built from
  // overlaps; stored groups are indexed by id.
  EXPECT_EQ(stack.Layer(0).groups[1].strength, 2.5f);
  EXPECT_FALSE(result.hasBuffers);
}

TEST(LayerAnalysis, FirstLayerStrengthIsOneWithoutSupportAnalysis) {
  LayerStack stack;
  stack.Configure(Options(4, 4, false, false), true);
  Raster r(4, 4);
  r.Fill(0, 0, 2, 2);
  Analyse(stack, r);
  // Without support analysis the plate setting is not applied, and the first layer's group gets
  // strength 1.
  EXPECT_EQ(stack.Layer(0).groups[1].strength, 1.0f);
}

TEST(LayerAnalysis, IslandGetsMinimaSupportsAndItsBitmapShowsThem) {
  LayerStack stack;
  stack.Configure(Options(64, 64), true);
  Raster first(64, 64);
  first.Fill(0, 0, 4, 4);
  Analyse(stack, first);
  Raster second(64, 64);
  second.Fill(0, 0, 4, 4);      // rests on the first layer
  // Columns 20 to 49 and rows 20 to 39 touch nothing in layer 0, so the whole group is unsupported
  // and every support is a minimum.
  second.Fill(20, 20, 50, 40);  // island of 600 pixels
  second.Fill(30, 25, 35, 30, testing::kSolidOnly);
  const LayerResult result = Analyse(stack, second);
  ASSERT_EQ(result.report.groupCount, 2u);
  const GroupReport& island = result.report.groups[1];
  EXPECT_EQ(island.measure.numPixel, 600u);
  EXPECT_EQ(island.supportsCount, 30u);  // ⌈600 / 30⌉ × 1.5
  for (uint32_t k = 0; k < island.supportsCount; ++k) {
    const SupportReport& s = result.report.supports[island.supportsBegin + k];
    EXPECT_TRUE(s.isMinima);
    EXPECT_EQ(s.z, 2);
    EXPECT_FALSE(s.x >= 30 && s.x < 35 && s.y >= 25 && s.y < 30);  // blue 255: never a support
    if (k > 0) {
      const SupportReport& p = result.report.supports[island.supportsBegin + k - 1];
      EXPECT_TRUE(p.y < s.y || (p.y == s.y && p.x < s.x));  // row-major
    }
  }
  GroupBitmapSource source;
  // Layer 1, group id 2 is the island; its bitmap covers only its 30 × 20 box, with one 255 byte
  // per support.
  ASSERT_TRUE(stack.FindGroupBitmap(1, 2, source));
  const std::vector<uint8_t> bitmap = MakeGroupBitmap(source);
  ASSERT_EQ(bitmap.size(), 30u * 20u);
  EXPECT_EQ(std::count(bitmap.begin(), bitmap.end(), 255), 30);
  EXPECT_EQ(std::count(bitmap.begin(), bitmap.end(), 0), 25);  // the blue-255 square
  EXPECT_EQ(std::count(bitmap.begin(), bitmap.end(), 25), 0);
  // The group resting on layer 0 got no placement: its bitmap is all 0.
  ASSERT_TRUE(stack.FindGroupBitmap(1, 1, source));
  const std::vector<uint8_t> none = MakeGroupBitmap(source);
  EXPECT_EQ(none.size(), 16u);
  EXPECT_EQ(std::count(none.begin(), none.end(), 0), 16);
}

TEST(LayerAnalysis, OverhangSupportsAreNotMinimaAndAreInheritedAbove) {
  LayerStack stack;
  stack.Configure(Options(80, 40), true);
  Raster base(80, 40);
  base.Fill(0, 0, 20, 40);
  Analyse(stack, base);
  Raster wide(80, 40);
  wide.Fill(0, 0, 60, 40);  // 1600 of 2400 pixels overhang
  const LayerResult second = Analyse(stack, wide);
  ASSERT_EQ(second.report.groupCount, 1u);
  const uint32_t count = second.report.groups[0].supportsCount;
  ASSERT_GT(count, 0u);
  EXPECT_FALSE(second.report.supports[0].isMinima);
  // A third identical layer on top of layer 1 lets its group, id 1 in layer 2, carry references to
  // supports placed in layer 1.
  Analyse(stack, wide);
  const StoredGroup& above = stack.Layer(2).groups[1];
  // At most four prior supports are kept for each group.
  ASSERT_EQ(above.priorCount, std::min<uint32_t>(count, 4));
  // The last four supports of the layer below, in ring order.
  for (uint8_t k = 0; k < above.priorCount; ++k) EXPECT_EQ(above.priorSupports[k].layer, 1u);
  const SupportReport& last = second.report.supports[count - 1];
  const bool holdsLast = std::any_of(above.priorSupports.begin(), above.priorSupports.begin() + above.priorCount,
                                     [&](const SupportRef& r) { return r.x == last.x && r.y == last.y; });
  EXPECT_TRUE(holdsLast);
}

TEST(LayerAnalysis, OlderLayersAreCompactedAndKeepTheirBitmaps) {
  LayerStack stack;
  stack.Configure(Options(64, 64), true);
  Raster plate(64, 64);
  // Layer 0 holds only a corner square, so the island in layer 1 stands on nothing and gets
  // supports.
  plate.Fill(60, 60, 64, 64);
  Analyse(stack, plate);
  Raster island(64, 64);
  island.Fill(10, 10, 40, 30);
  const LayerResult placed = Analyse(stack, island);
  GroupBitmapSource source;
  ASSERT_TRUE(stack.FindGroupBitmap(1, 1, source));
  const std::vector<uint8_t> before = MakeGroupBitmap(source);
  // Three more layers push layer 1 down until it is compacted: its group records are dropped,
  // while its bitmap stays retrievable and byte-identical.
  for (int k = 0; k < 3; ++k) Analyse(stack, island);
  EXPECT_TRUE(stack.Layer(1).compact);
  EXPECT_TRUE(stack.Layer(1).groups.empty());
  EXPECT_FALSE(stack.Layer(4).compact);
  ASSERT_TRUE(stack.FindGroupBitmap(1, 1, source));
  EXPECT_EQ(MakeGroupBitmap(source), before);
  EXPECT_EQ(std::count(before.begin(), before.end(), 255), static_cast<long>(placed.report.groups[0].supportsCount));
  // Layer 1 held a single group, so id 2 is refused.
  EXPECT_FALSE(stack.FindGroupBitmap(1, 2, source));
}

TEST(LayerAnalysis, BuffersHoldLabelsBlueMapAndTopPixels) {
  LayerStack stack;
  stack.Configure(Options(6, 2, true, false), true);
  using testing::Pixel;
  Raster layer0(6, 2);
  layer0.At(0, 0) = Pixel(5, 0, 77, 255);
  Analyse(stack, layer0);
  Raster layer1(6, 2);
  layer1.At(2, 1) = Pixel(5, 0, 255, 255);
  Analyse(stack, layer1);
  Raster layer2(6, 2);
  layer2.At(0, 0) = Pixel(5, 0, 12, 255);
  layer2.At(4, 0) = Pixel(0, 9, 9, 255);  // background keeps its word
  // Called directly, so the raster is rewritten in place: solid pixels become label words and
  // background pixels keep their value.
  LayerResult result = stack.Analyse(layer2.pixels.data(), 6, 2);
  ASSERT_TRUE(result.hasBuffers);
  EXPECT_EQ(layer2.pixels[0], vatcore::scan::LabelWord(1));
  EXPECT_EQ(layer2.pixels[4], Pixel(0, 9, 9, 255));
  EXPECT_EQ(result.blueMap.data()[0], 12);
  EXPECT_EQ(result.blueMap.data()[4], 0);
  // Top pixels are 32-bit words, one per raster pixel, at index y × 6 + x.
  const uint32_t* top = result.topPixels.as<uint32_t>();
  EXPECT_EQ(top[0], 0xFE000002u);      // solid in layers 0 and 2
  EXPECT_EQ(top[6 + 2], 0xFE000001u);  // solid in layer 1 only
  // Pixel (1, 0) was never solid in any layer.
  EXPECT_EQ(top[1], 0u);
}

TEST(LayerAnalysis, WithoutSupportAnalysisNothingIsPlaced) {
  LayerStack stack;
  stack.Configure(Options(30, 30, false, false), true);
  Raster first(30, 30);
  // An empty first layer leaves the second layer's 20 × 20 square unsupported, yet without support
  // analysis it gets no supports and an all-0 bitmap.
  Analyse(stack, first);
  Raster second(30, 30);
  second.Fill(5, 5, 25, 25);
  const LayerResult result = Analyse(stack, second);
  EXPECT_EQ(result.report.groups[0].supportsCount, 0u);
  GroupBitmapSource source;
  ASSERT_TRUE(stack.FindGroupBitmap(1, 1, source));
  const std::vector<uint8_t> bitmap = MakeGroupBitmap(source);
  EXPECT_EQ(bitmap.size(), 400u);
  EXPECT_EQ(std::count(bitmap.begin(), bitmap.end(), 0), 400);
}

TEST(LayerAnalysis, LookupsRefuseWhatTheStackDoesNotHold) {
  LayerStack stack;
  stack.Configure(Options(8, 8), true);
  Raster r(8, 8);
  r.Fill(1, 1, 3, 3);
  Analyse(stack, r);
  GroupBitmapSource source;
  // Only layer 0, group 1 exists; id 0, id 2 and layer 1 are all refused.
  EXPECT_TRUE(stack.FindGroupBitmap(0, 1, source));
  EXPECT_FALSE(stack.FindGroupBitmap(0, 0, source));
  EXPECT_FALSE(stack.FindGroupBitmap(0, 2, source));
  EXPECT_FALSE(stack.FindGroupBitmap(1, 1, source));
  stack.Clean();
  EXPECT_FALSE(stack.FindGroupBitmap(0, 1, source));
  // Clean drops every layer.
  EXPECT_EQ(stack.LayerCount(), 0u);
  stack.Clean();  // twice: nothing happens
  // After cleaning, the next layer is a first layer again.
  const LayerResult again = Analyse(stack, r);
  EXPECT_EQ(again.report.groups[0].measure.supportedPixel, 0u);
  stack.Configure(Options(8, 8), true);  // a new analysis frees the old layers
  EXPECT_EQ(stack.LayerCount(), 0u);
}

TEST(LayerAnalysis, LayerOfAnotherSizeIsRefusedAndNotAppended) {
  LayerStack stack;
  stack.Configure(Options(8, 8), true);
  Raster r(8, 9);
  // Width and height must match the Configure options; the mismatched layer throws
  // std::out_of_range and is not added.
  EXPECT_THROW(stack.Analyse(r.pixels.data(), 8, 9), std::out_of_range);
  EXPECT_EQ(stack.LayerCount(), 0u);
}

// More than 65535 active samples: the count must not wrap.
TEST(LayerAnalysis, IslandWithMoreThan65535SamplesGetsItsSupports) {
  LayerStack stack;
  StackOptions o = Options(400, 401);
  o.settings.numberOfSamplePerSupport = 100;  // keeps the 2 × 1 grid: 80000 samples
  stack.Configure(o, true);
  Raster first(400, 401);
  // The one pixel sits in row 400, which the second layer leaves empty. So layer 0 is not empty,
  // yet the 400 × 400 block above it rests on nothing and forms one island.
  first.At(0, 400) = testing::kCandidate;
  Analyse(stack, first);
  Raster second(400, 401);
  second.Fill(0, 0, 400, 400);
  const LayerResult result = Analyse(stack, second);
  ASSERT_EQ(result.report.groupCount, 1u);
  EXPECT_EQ(result.report.groups[0].supportsCount, 8001u);  // ⌈160000 / 30⌉ × 1.5
}

}  // namespace
}  // namespace vatcore::supportscan
