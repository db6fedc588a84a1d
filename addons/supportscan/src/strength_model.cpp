#include "strength_model.h"

#include <cmath>

#include "vatcore/narrow.h"

namespace vatcore::supportscan {

BaseStrengths::BaseStrengths(std::span<const float> strengths, float strengthTransmited)
    : strengths_(strengths), transmitted_(strengthTransmited) {
  for (uint32_t j = 0; j < strengths.size(); ++j) {
    scaledNonFinite_ += ScaledIsNonFinite(j) ? 1 : 0;
    strengthNonFinite_ += StrengthIsNonFinite(j) ? 1 : 0;
  }
}

bool BaseStrengths::ScaledIsNonFinite(uint32_t j) const { return !std::isfinite(transmitted_ * strengths_[j]); }

bool BaseStrengths::StrengthIsNonFinite(uint32_t j) const { return !std::isfinite(strengths_[j]); }

namespace {

// The need of a group the layer below touches, and the strength it carries up to it.
struct CarriedNeed {
  float need = 0.0f;
  float carried = 0.0f;
};

// The sum runs over every group below in id order. Groups the group does not touch add a zero
// term, which leaves a finite sum unchanged; only a non-finite factor times zero (NaN) changes
// it, and NaN then stays whatever follows.
CarriedNeed NeedLeftByBelow(const GroupFacts& group, float numPixel, std::span<const scan::Overlap> overlaps,
                            const BaseStrengths& below, const SupportSettings& settings) {
  CarriedNeed out{numPixel, 0.0f};
  uint64_t scaledInOverlaps = 0, strengthInOverlaps = 0;
  for (const scan::Overlap& overlap : overlaps) {
    const float s = below.strengths()[overlap.previousId];
    const float o = static_cast<float>(overlap.count);
    out.need = out.need - (settings.strengthTransmited * s) * o;
    out.carried = out.carried + o * s;
    scaledInOverlaps += below.ScaledIsNonFinite(overlap.previousId) ? 1 : 0;
    strengthInOverlaps += below.StrengthIsNonFinite(overlap.previousId) ? 1 : 0;
  }
  if (below.scaledNonFiniteCount() > scaledInOverlaps) out.need = NAN;
  if (below.strengthNonFiniteCount() > strengthInOverlaps) out.carried = NAN;
  if (group.supportedPixel == 1) out.need = out.need * settings.islandSupportMultiplier;
  return out;
}

// N, the supports the need takes before the island multiplier, after the vetoes: a small need
// of a supported group, a need the carried strength covers, and fewer than 1 % overhanging.
uint32_t SupportsForNeed(const GroupFacts& group, float numPixel, bool island, const CarriedNeed& c,
                         const SupportSettings& settings) {
  const float S = settings.supportStrength;
  uint32_t N;
  if (S / settings.firstSupportMinStrength > c.need && c.need != numPixel && !island) {
    N = 0;
  } else {
    N = SaturateToU32(std::ceil(c.need / S));
  }
  if (c.carried / settings.growthStrength > c.need && S > c.need) N = 0;
  // Counted in 64 bits: in 32 bits the product wraps for groups with more than 42949672
  // overhanging pixels and vetoes them at random.
  const uint64_t overhang = static_cast<uint64_t>(group.numPixel) - group.supportedPixel;
  if (static_cast<uint64_t>(group.numPixel) > 100 * overhang) N = 0;
  return N;
}

// The grid on which `N` (≥ 1) supports are sampled: wider than the default when the group has
// more candidates than N supports take samples, the longer step along the box's longer side.
void SetSampleSteps(const GroupFacts& group, uint32_t N, const SupportSettings& settings, GroupNeed& result) {
  const float c = static_cast<float>(group.candidateCount);
  const float k = static_cast<float>(N) * settings.numberOfSamplePerSupport;
  if (!(c > k)) return;  // NaN included
  float r = std::sqrt(c / k);
  if (r < 1.0f) r = 1.0f;
  const int32_t a = SaturateToI32(std::ceil(r));
  const int32_t b = SaturateToI32(std::floor(r));
  if (group.boxWidth < group.boxHeight) {
    result.stepX = b;
    result.stepY = a;
  } else {
    result.stepX = a;
    result.stepY = b;
  }
}

}  // namespace

GroupNeed ComputeGroupNeed(const GroupFacts& group, bool firstLayer, std::span<const scan::Overlap> overlaps,
                           const BaseStrengths* below, const SupportSettings& settings) {
  GroupNeed result;
  if (firstLayer) {
    result.strength = settings.strengthOfPlatePixel;
    return result;
  }
  if (group.numPixel == 1) {
    result.strength = 0.0f;
    return result;
  }
  const float numPixel = static_cast<float>(group.numPixel);
  const bool island = group.supportedPixel == 0;
  CarriedNeed c{numPixel, 0.0f};
  if (!island) c = NeedLeftByBelow(group, numPixel, overlaps, *below, settings);
  result.isIsland = island;
  if (c.need < 0.0f) c.need = 0.0f;
  result.need = c.need;

  uint32_t N = SupportsForNeed(group, numPixel, island, c, settings);
  const float strengthFactor = island ? settings.islandStrengthSupport : 1.0f;
  result.strength = (static_cast<float>(N) * settings.supportStrength * strengthFactor + c.carried) / numPixel;

  if (island) N = SaturateToU32(static_cast<float>(N) * settings.islandSupportMultiplier);
  // The grid of the supports actually placed: an island multiplier that leaves none leaves the
  // default grid (a grid for zero supports would divide by zero).
  if (N >= 1) SetSampleSteps(group, N, settings, result);
  result.supportCount = N;
  return result;
}

}  // namespace vatcore::supportscan
