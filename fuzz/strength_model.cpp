// Fuzz target of the strength model: one group on a few groups below, with settings and
// strengths that may be zero, negative, huge or not finite, compared with the transcription
// that adds one term per group below; and the sampling grid it picks is one the placement can
// use (both steps at least 1).
//
// Input: the ten settings (1 byte each picking a value, 4 more bytes when it picks raw bits;
// the four divisors are made finite and above 0 as the binding requires), a flags byte (first
// layer), the group count below (0 to 8), per group below its strength (as a setting) and
// overlap (4 bytes), the pixels not resting on anything (4 bytes), the candidate count
// (4 bytes) and the box sides (2 bytes each).
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "fuzz_input.h"
#include "need_checks.h"
#include "reference_model.h"
#include "settings.h"

namespace {

namespace reference = vatcore::supportscan::testing::reference;
using vatcore::supportscan::SupportSettings;
using vatcore::supportscan::testing::NeedDifference;

// A float from a table of telling values, or (from 0xF0 up) any bit pattern.
float ReadValue(fuzz::ByteReader& in) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kValues[] = {0.0f,  -0.0f,  1.0f,  0.5f, 1.5f,  2.0f,  10.0f,       30.0f,
                               -1.0f, 1e-30f, 1e30f, kInf, -kInf, NAN,   3.4e38f,     1e-45f,
                               0.01f, 100.0f, 0.99f, 4.0f, 7.0f,  1e-6f, 16777216.0f, 4294967296.0f};
  const uint8_t b = in.Byte();
  if (b >= 0xF0) return in.FloatBits();
  return kValues[b % std::size(kValues)];
}

// A divisor setting as the binding stores it: finite and above 0.
float ReadDivisor(fuzz::ByteReader& in) {
  const float v = std::fabs(ReadValue(in));
  return vatcore::supportscan::IsUsableDivisor(v) ? v : 1.0f;
}

// A count up to `limit`, biased towards small values and the top of the range.
uint32_t ReadCount(fuzz::ByteReader& in, uint32_t limit) {
  const uint32_t raw = in.U32();
  const uint64_t range = uint64_t{limit} + 1;
  switch (raw & 3) {
    case 0:
      return static_cast<uint32_t>((raw >> 2) % 4 % range);
    case 1:
      return static_cast<uint32_t>((raw >> 2) % 200 % range);
    case 2:
      return limit - static_cast<uint32_t>((raw >> 2) % 3 % range);
    default:
      return static_cast<uint32_t>((raw >> 2) % range);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  SupportSettings s;
  s.supportStrength = ReadDivisor(in);
  s.growthStrength = ReadDivisor(in);
  s.strengthTransmited = ReadValue(in);
  s.firstSupportMinStrength = ReadDivisor(in);
  s.numberOfSamplePerSupport = ReadDivisor(in);
  s.islandSupportMultiplier = ReadValue(in);
  s.islandStrengthSupport = ReadValue(in);
  s.smallRadius = ReadValue(in);
  s.bigRadius = ReadValue(in);
  s.strengthOfPlatePixel = ReadValue(in);

  reference::NeedInput group;
  group.firstLayer = (in.Byte() & 1) != 0;
  const uint32_t groupsBelow = in.InRange(0, 8);
  group.strengthBelow.assign(groupsBelow + 1, 0.0f);  // the placeholder's strength is 0
  group.overlap.assign(groupsBelow + 1, 0);
  uint64_t supported = 0;
  for (uint32_t j = 1; j <= groupsBelow; ++j) {
    group.strengthBelow[j] = ReadValue(in);
    group.overlap[j] = ReadCount(in, static_cast<uint32_t>(UINT32_MAX - supported));
    supported += group.overlap[j];
  }
  group.supportedPixel = static_cast<uint32_t>(supported);
  group.numPixel = group.supportedPixel + ReadCount(in, UINT32_MAX - group.supportedPixel);
  if (group.numPixel == 0) return 0;  // a group has at least one pixel
  group.candidateCount = ReadCount(in, group.numPixel);
  group.boxWidth = in.U16();
  group.boxHeight = in.U16();

  const std::string difference = NeedDifference(group, s);
  FUZZ_REQUIRE(difference.empty(), "strength model: " + difference);
  const reference::NeedOutput need = reference::Need(group, s);
  FUZZ_REQUIRE(need.stepX >= 1 && need.stepY >= 1,
               "grid steps " + std::to_string(need.stepX) + " x " + std::to_string(need.stepY));
  return 0;
}
