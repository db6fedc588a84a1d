// The support need of one group: how much of it the layer below does not carry, how many
// supports that takes, the strength per pixel it passes upward and the spacing of the grid
// on which its supports are sampled. All arithmetic is in 32-bit floats, in the order written.
#pragma once

#include <cstdint>
#include <span>

#include "scan/layer_scan.h"
#include "settings.h"

namespace vatcore::supportscan {

struct GroupFacts {
  uint32_t numPixel = 0;
  uint32_t supportedPixel = 0;
  uint32_t candidateCount = 0;
  uint16_t boxWidth = 0;
  uint16_t boxHeight = 0;
};

struct GroupNeed {
  uint32_t supportCount = 0;  // N: supports to place (0: no placement)
  float strength = 0.0f;      // strength per pixel passed to the layer above
  bool isIsland = false;
  int32_t stepX = 2;
  int32_t stepY = 1;
  float need = 0.0f;
};

// What the layer below offers: the strength of each of its groups (index = id, element 0 the
// placeholder) and how many of those make a non-finite term in the need sum.
class BaseStrengths {
 public:
  BaseStrengths(std::span<const float> strengths, float strengthTransmited);
  std::span<const float> strengths() const { return strengths_; }
  // Whether group j's term can be non-finite (it then spoils the sum even with no overlap).
  bool ScaledIsNonFinite(uint32_t j) const;
  bool StrengthIsNonFinite(uint32_t j) const;
  uint64_t scaledNonFiniteCount() const { return scaledNonFinite_; }
  uint64_t strengthNonFiniteCount() const { return strengthNonFinite_; }

 private:
  std::span<const float> strengths_;
  float transmitted_;
  uint64_t scaledNonFinite_ = 0;
  uint64_t strengthNonFinite_ = 0;
};

// The need model for one group of layer n of the stack (firstLayer: n = 1). `overlaps` are the
// group's overlaps with the layer below by rising id; `below` is null for the first layer.
GroupNeed ComputeGroupNeed(const GroupFacts& group, bool firstLayer, std::span<const scan::Overlap> overlaps,
                           const BaseStrengths* below, const SupportSettings& settings);

}  // namespace vatcore::supportscan
