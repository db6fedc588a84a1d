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

GroupNeed ComputeGroupNeed(const GroupFacts& group, bool firstLayer, std::span<const scan::Overlap> overlaps,
                           const BaseStrengths* below, const SupportSettings& settings) {
  GroupNeed result;
  const float S = settings.supportStrength;
  if (firstLayer) {
    result.strength = settings.strengthOfPlatePixel;
    return result;
  }
  if (group.numPixel == 1) {
    result.strength = 0.0f;
    return result;
  }
  const float numPixel = static_cast<float>(group.numPixel);
  float need = numPixel;
  float carried = 0.0f;
  const bool island = group.supportedPixel == 0;
  if (!island) {
    // The sum runs over every group below in id order. Groups the group does not touch add a
    // zero term, which leaves a finite sum unchanged; only a non-finite factor times zero
    // (NaN) changes it, and NaN then stays whatever follows.
    uint64_t scaledInOverlaps = 0, strengthInOverlaps = 0;
    for (const scan::Overlap& overlap : overlaps) {
      const float s = below->strengths()[overlap.previousId];
      const float o = static_cast<float>(overlap.count);
      need = need - (settings.strengthTransmited * s) * o;
      carried = carried + o * s;
      scaledInOverlaps += below->ScaledIsNonFinite(overlap.previousId) ? 1 : 0;
      strengthInOverlaps += below->StrengthIsNonFinite(overlap.previousId) ? 1 : 0;
    }
    if (below->scaledNonFiniteCount() > scaledInOverlaps) need = NAN;
    if (below->strengthNonFiniteCount() > strengthInOverlaps) carried = NAN;
    if (group.supportedPixel == 1) need = need * settings.islandSupportMultiplier;
  }
  result.isIsland = island;
  if (need < 0.0f) need = 0.0f;
  result.need = need;

  uint32_t N;
  if (S / settings.firstSupportMinStrength > need && need != numPixel && !island) {
    N = 0;
  } else {
    N = SaturateToU32(std::ceil(need / S));
  }
  if (carried / settings.growthStrength > need && S > need) N = 0;
  // Fewer than 1 % of the pixels overhang. Counted in 64 bits: in 32 bits the product wraps
  // for groups with more than 42949672 overhanging pixels and vetoes them at random.
  const uint64_t overhang = static_cast<uint64_t>(group.numPixel) - group.supportedPixel;
  if (static_cast<uint64_t>(group.numPixel) > 100 * overhang) N = 0;

  const float strengthFactor = island ? settings.islandStrengthSupport : 1.0f;
  result.strength = (static_cast<float>(N) * S * strengthFactor + carried) / numPixel;

  if (island) N = SaturateToU32(static_cast<float>(N) * settings.islandSupportMultiplier);
  // The grid of the supports actually placed: an island multiplier that leaves none leaves the
  // default grid (a grid for zero supports would divide by zero).
  if (N >= 1) {
    const float c = static_cast<float>(group.candidateCount);
    const float k = static_cast<float>(N) * settings.numberOfSamplePerSupport;
    if (c > k) {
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
  }
  result.supportCount = N;
  return result;
}

}  // namespace vatcore::supportscan
