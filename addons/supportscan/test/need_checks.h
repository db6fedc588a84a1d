// The strength model against the dense transcription of reference_model.h, shared by the seeded
// random test and the fuzz target.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "reference_model.h"
#include "strength_model.h"

namespace vatcore::supportscan::testing {

// Equal bits, or both NaN.
inline bool SameFloat(float a, float b) {
  return (a != a && b != b) || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Runs ComputeGroupNeed on `in` as the layer analysis does (the touched groups below as
// overlaps by rising id, the strengths below as the base) and names the first field in which
// it differs from the transcription; empty when they agree.
inline std::string NeedDifference(const reference::NeedInput& in, const vatcore::supportscan::SupportSettings& s) {
  using namespace vatcore::supportscan;
  std::vector<vatcore::scan::Overlap> overlaps;
  for (uint32_t j = 0; j < in.overlap.size(); ++j) {
    if (in.overlap[j] != 0) overlaps.push_back({j, in.overlap[j]});
  }
  const BaseStrengths base(in.strengthBelow, s.strengthTransmited);
  const GroupFacts facts{in.numPixel, in.supportedPixel, in.candidateCount, in.boxWidth, in.boxHeight};
  const GroupNeed fast = ComputeGroupNeed(facts, in.firstLayer, overlaps, in.firstLayer ? nullptr : &base, s);
  const reference::NeedOutput plain = reference::Need(in, s);
  if (fast.supportCount != plain.supportCount) {
    return "supportCount " + std::to_string(fast.supportCount) + ", expected " + std::to_string(plain.supportCount);
  }
  if (!SameFloat(fast.strength, plain.strength)) {
    return "strength " + std::to_string(fast.strength) + ", expected " + std::to_string(plain.strength);
  }
  if (!SameFloat(fast.need, plain.need))
    return "need " + std::to_string(fast.need) + ", expected " + std::to_string(plain.need);
  if (fast.isIsland != plain.isIsland) return "isIsland";
  if (fast.stepX != plain.stepX || fast.stepY != plain.stepY) {
    return "steps " + std::to_string(fast.stepX) + " x " + std::to_string(fast.stepY) + ", expected " +
           std::to_string(plain.stepX) + " x " + std::to_string(plain.stepY);
  }
  return {};
}

}  // namespace vatcore::supportscan::testing
