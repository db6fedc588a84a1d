/*
 * Tests ComputeGroupNeed on hand-worked cases and on random ones checked against reference::Need
 * through NeedDifference. Each case builds GroupFacts, the layer below's strengths per group id
 * with element 0 unused, and the group's sparse overlaps with those groups. It then reads the
 * support count, carried strength, island flag, need and sampling steps. The cases cover the first
 * layer, one-pixel groups, islands, the three vetoes, the grid step choice, 32-bit overflow,
 * non-finite strengths and saturation.
 */
#include "strength_model.h"
#include "typical_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "need_checks.h"

namespace vatcore::supportscan {
namespace {

using vatcore::scan::Overlap;

// The worked numbers below read these settings as a support strength of 30, an island multiplier
// of 1.5, an island strength of 2, a first-support divisor of 2, a growth strength of 10 and 10
// samples per support.
SupportSettings Settings() { return testing::TypicalSettings(); }

// Arguments in GroupFacts order: pixels, supported pixels, candidates, then box width and height,
// with a 10 by 10 box by default.
GroupFacts Facts(uint32_t numPixel, uint32_t supportedPixel, uint32_t candidates = 0, uint16_t w = 10,
                 uint16_t h = 10) {
  return {numPixel, supportedPixel, candidates, w, h};
}

TEST(StrengthModel, FirstLayerStandsOnThePlate) {
  SupportSettings s = Settings();
  s.strengthOfPlatePixel = 3.5f;
  // On the first layer the result is the plate strength, with no overlaps and no strengths below
  // (nullptr).
  const GroupNeed need = ComputeGroupNeed(Facts(500, 0), true, {}, nullptr, s);
  EXPECT_EQ(need.supportCount, 0u);
  EXPECT_EQ(need.strength, 3.5f);
}

TEST(StrengthModel, OnePixelGroupGetsNothingAndCarriesNothing) {
  const std::vector<float> strengths{0.0f, 5.0f};
  const BaseStrengths below(strengths, 1.0f);
  const std::vector<Overlap> overlaps{{1, 1}};
  // The early return for one pixel leaves the strength at 0, even resting on a group of strength
  // 5.
  EXPECT_EQ(ComputeGroupNeed(Facts(1, 1), false, overlaps, &below, Settings()).strength, 0.0f);
  const GroupNeed island = ComputeGroupNeed(Facts(1, 0), false, {}, &below, Settings());
  EXPECT_EQ(island.supportCount, 0u);
  EXPECT_EQ(island.strength, 0.0f);
}

TEST(StrengthModel, IslandOfHundredPixels) {
  const std::vector<float> strengths{0.0f};
  const BaseStrengths below(strengths, 1.0f);
  const GroupNeed need = ComputeGroupNeed(Facts(100, 0, 0), false, {}, &below, Settings());
  EXPECT_TRUE(need.isIsland);
  EXPECT_EQ(need.supportCount, 6u);                          // ⌈100 / 30⌉ = 4, × 1.5
  EXPECT_EQ(need.strength, (4.0f * 30.0f * 2.0f) / 100.0f);  // before the multiplier
  EXPECT_EQ(need.stepX, 2);                                  // no candidates: default grid
  EXPECT_EQ(need.stepY, 1);
}

TEST(StrengthModel, OverhangBelowOnePercentIsVetoed) {
  const std::vector<float> strengths{0.0f, 0.0f};
  const BaseStrengths below(strengths, 1.0f);
  // Only 5 of 1000 pixels overhang: 100 × 5 = 500 is below 1000, so the 1 % veto zeroes the count.
  const std::vector<Overlap> overlaps{{1, 995}};
  EXPECT_EQ(ComputeGroupNeed(Facts(1000, 995), false, overlaps, &below, Settings()).supportCount, 0u);
}

TEST(StrengthModel, WorkedExampleOfNineHundredOnStrengthOne) {
  SupportSettings s = Settings();
  s.supportStrength = 50;
  const std::vector<float> strengths{0.0f, 1.0f};
  const BaseStrengths below(strengths, 1.0f);
  const std::vector<Overlap> overlaps{{1, 900}};
  // need = 1000 − 1 × 1 × 900 = 100, and N = ⌈100 / 50⌉ = 2. No veto applies: 50 / 2 = 25 and 900
  // / 10 = 90 are both below 100. strength = (2 × 50 + 900) / 1000 = 1.
  const GroupNeed need = ComputeGroupNeed(Facts(1000, 900, 1000), false, overlaps, &below, s);
  EXPECT_EQ(need.need, 100.0f);
  EXPECT_EQ(need.supportCount, 2u);
  EXPECT_EQ(need.strength, 1.0f);
  EXPECT_FALSE(need.isIsland);
  // 1000 candidates > 2 × 10 samples: r = √50 = 7.07, a box of equal sides gives x the ceiling.
  EXPECT_EQ(need.stepX, 8);
  EXPECT_EQ(need.stepY, 7);
}

TEST(StrengthModel, GridSpacingGivesTheLongerSideTheCoarserStep) {
  const std::vector<float> strengths{0.0f};
  const BaseStrengths below(strengths, 1.0f);
  // Island of 300 pixels: N = 10 × 1.5 = 15, k = 150, c = 600 → r = 2.
  EXPECT_EQ(ComputeGroupNeed(Facts(300, 0, 600, 10, 30), false, {}, &below, Settings()).stepX, 2);
  // c = 1000 → r = √(1000/150) = 2.58: a = 3, b = 2.
  const GroupNeed tall = ComputeGroupNeed(Facts(300, 0, 1000, 10, 30), false, {}, &below, Settings());
  // Here the box is taller than wide (10 < 30), so y takes the ceiling 3 and x the floor 2.
  EXPECT_EQ(tall.stepX, 2);
  EXPECT_EQ(tall.stepY, 3);
  const GroupNeed wide = ComputeGroupNeed(Facts(300, 0, 1000, 30, 10), false, {}, &below, Settings());
  EXPECT_EQ(wide.stepX, 3);
  EXPECT_EQ(wide.stepY, 2);
  // c ≤ k keeps 2 × 1.
  const GroupNeed few = ComputeGroupNeed(Facts(300, 0, 150, 30, 10), false, {}, &below, Settings());
  EXPECT_EQ(few.stepX, 2);
  EXPECT_EQ(few.stepY, 1);
}

TEST(StrengthModel, IslandMultiplierThatLeavesNoSupportKeepsTheDefaultGrid) {
  // ⌈100 / 30⌉ = 4 supports, × 0.1 = 0.4: none. With 100 candidates a grid for no support would
  // divide by zero and give steps of 2^31 − 1.
  SupportSettings s = Settings();
  s.islandSupportMultiplier = 0.1f;
  const std::vector<float> strengths{0.0f};
  const BaseStrengths below(strengths, 1.0f);
  // The count drops to 0 only after the island multiplier, and the N ≥ 1 guard then skips the grid
  // computation.
  const GroupNeed need = ComputeGroupNeed(Facts(100, 0, 100), false, {}, &below, s);
  EXPECT_TRUE(need.isIsland);
  EXPECT_EQ(need.supportCount, 0u);
  EXPECT_EQ(need.stepX, 2);
  EXPECT_EQ(need.stepY, 1);
}

TEST(StrengthModel, SinglePixelContactMultipliesTheNeedButIsNoIsland) {
  const std::vector<float> strengths{0.0f, 1.0f};
  const BaseStrengths below(strengths, 1.0f);
  const std::vector<Overlap> overlaps{{1, 1}};
  // need = (61 − 1) × 1.5 = 90. A supported pixel count of 1 is not 0, so the group is no island,
  // and neither the wait test (15) nor the growth test (0.1) exceeds 90.
  const GroupNeed need = ComputeGroupNeed(Facts(61, 1), false, overlaps, &below, Settings());
  EXPECT_FALSE(need.isIsland);
  EXPECT_EQ(need.need, 60.0f * 1.5f);
  EXPECT_EQ(need.supportCount, 3u);  // ⌈90 / 30⌉, no island multiplier
}

TEST(StrengthModel, SmallNeedWaitsForFirstSupportMinStrength) {
  const std::vector<float> strengths{0.0f, 1.0f};
  const BaseStrengths below(strengths, 1.0f);
  // need 14 < 30 / 2 = 15: no support yet.
  const std::vector<Overlap> o1{{1, 86}};
  EXPECT_EQ(ComputeGroupNeed(Facts(100, 86), false, o1, &below, Settings()).supportCount, 0u);
  // need 16: one support (carried / growth = 84 / 10 = 8.4 is not above 16).
  const std::vector<Overlap> o2{{1, 84}};
  EXPECT_EQ(ComputeGroupNeed(Facts(100, 84), false, o2, &below, Settings()).supportCount, 1u);
}

TEST(StrengthModel, GrowthVetoWhenTheBaseIsStrong) {
  SupportSettings s = Settings();
  s.strengthTransmited = 0.25f;
  const std::vector<float> strengths{0.0f, 4.0f};
  const BaseStrengths below(strengths, s.strengthTransmited);
  // need = 100 − 0.25 × 4 × 80 = 20 (≥ 15); carried = 320, 320 / 10 = 32 > 20 and 30 > 20.
  const std::vector<Overlap> overlaps{{1, 80}};
  const GroupNeed need = ComputeGroupNeed(Facts(100, 80), false, overlaps, &below, s);
  EXPECT_EQ(need.need, 20.0f);
  EXPECT_EQ(need.supportCount, 0u);
  // With N = 0 the strength is just the carried sum over the pixels: 0.25 is not applied to it,
  // only to the need.
  EXPECT_EQ(need.strength, 320.0f / 100.0f);
}

TEST(StrengthModel, OverhangVetoDoesNotWrapOnHugeGroups) {
  // 42 950 000 overhanging pixels: 100 × that wraps in 32 bits to 32 704, below numPixel.
  const std::vector<float> strengths{0.0f, 0.0f};
  const BaseStrengths below(strengths, 1.0f);
  const std::vector<Overlap> overlaps{{1, 7050000}};
  // Computed in 64 bits, 100 × 42 950 000 exceeds 50 000 000, so there is no veto. The need equals
  // the pixel count, which also disables the wait test.
  const GroupNeed need = ComputeGroupNeed(Facts(50000000, 7050000), false, overlaps, &below, Settings());
  EXPECT_GT(need.supportCount, 0u);
}

TEST(StrengthModel, NonFiniteStrengthBelowSpoilsTheSumEvenWithoutContact) {
  // Group 2 below has an infinite strength and no contact: its term is inf × 0 = NaN.
  const std::vector<float> strengths{0.0f, 1.0f, INFINITY};
  const BaseStrengths below(strengths, 1.0f);
  const std::vector<Overlap> overlaps{{1, 50}};
  const GroupNeed need = ComputeGroupNeed(Facts(100, 50), false, overlaps, &below, Settings());
  // NaN fails the need < 0 test, so clamping at zero does not remove it.
  EXPECT_TRUE(std::isnan(need.need));
  EXPECT_EQ(need.supportCount, 0u);  // ⌈NaN⌉ converts to 0
  EXPECT_TRUE(std::isnan(need.strength));
}

TEST(StrengthModel, HugeCountsSaturate) {
  SupportSettings s = Settings();
  s.supportStrength = 1e-30f;
  s.firstSupportMinStrength = 1e-30f;
  s.islandSupportMultiplier = 1e30f;
  const std::vector<float> strengths{0.0f};
  const BaseStrengths below(strengths, 1.0f);
  // ⌈100 / 1e-30⌉ is far beyond 32 bits and saturates, as does the island multiplier of 1e30
  // applied after it. 100 candidates never exceed the wanted samples, so no grid step is computed.
  const GroupNeed need = ComputeGroupNeed(Facts(100, 0, 100), false, {}, &below, s);
  EXPECT_EQ(need.supportCount, UINT32_MAX);
}

// Random groups on random layers below, with settings and strengths that include zeros,
// negatives and non-finite values, against the transcription that adds one term per group below.
TEST(StrengthModel, MatchesTheDenseSumOnRandomGroups) {
  std::mt19937 rng(90210);
  const float values[] = {0.0f, 1.0f, 0.5f, 1.5f, 2.0f, 30.0f, -1.0f, 1e-30f, 1e30f, INFINITY, -INFINITY, NAN};
  auto any = [&] { return values[rng() % 12]; };
  // Draws from 1, 0.5, 1.5, 2 and 30, scaled by 1 to 4, so the divisor settings are never zero,
  // negative or non-finite.
  auto positive = [&] { return values[1 + rng() % 5] * static_cast<float>(1 + rng() % 4); };
  for (int round = 0; round < 3000; ++round) {
    SupportSettings s = Settings();
    if (round % 2 == 1) {
      s.strengthTransmited = any();
      s.islandSupportMultiplier = any();
      s.islandStrengthSupport = any();
      s.strengthOfPlatePixel = any();
      s.supportStrength = positive();
      s.growthStrength = positive();
      s.firstSupportMinStrength = positive();
      s.numberOfSamplePerSupport = positive();
    }
    testing::reference::NeedInput in;
    in.firstLayer = rng() % 20 == 0;
    const uint32_t groupsBelow = rng() % 6;
    in.strengthBelow.assign(groupsBelow + 1, 0.0f);
    in.overlap.assign(groupsBelow + 1, 0);
    for (uint32_t j = 1; j <= groupsBelow; ++j) {
      in.strengthBelow[j] = rng() % 8 == 0 ? any() : static_cast<float>(rng() % 400) / 100.0f;
      // About half the groups below get no overlap, so untouched groups still add their term. A
      // third of the touched ones get 1 or 2 pixels, which reaches the single-pixel-contact case.
      if (rng() % 2 == 0) in.overlap[j] = 1 + rng() % (rng() % 3 == 0 ? 2 : 3000);
      in.supportedPixel += in.overlap[j];
    }
    // A third of rounds add at most 3 unsupported pixels, which exercises the 1 % veto and fully
    // supported groups.
    in.numPixel = in.supportedPixel + (rng() % 3 == 0 ? rng() % 4 : rng() % 5000);
    // A zero pixel count arises only with no overlap and no extra pixels. It is skipped, since the
    // model divides by the pixel count.
    if (in.numPixel == 0) continue;
    in.candidateCount = static_cast<uint32_t>(rng() % (uint64_t{in.numPixel} + 1));
    in.boxWidth = static_cast<uint16_t>(1 + rng() % 200);
    in.boxHeight = static_cast<uint16_t>(1 + rng() % 200);
    // NeedDifference returns the empty text when ComputeGroupNeed and the reference agree.
    ASSERT_EQ(testing::NeedDifference(in, s), "") << "round " << round;
  }
}

}  // namespace
}  // namespace vatcore::supportscan
