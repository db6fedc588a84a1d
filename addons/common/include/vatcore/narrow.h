// Named narrowing conversions with a defined result for every input: narrowing a double to a
// float rounds as IEEE does (overflow gives an infinity), and float-to-integer conversions
// saturate (NaN gives 0), where a plain cast would be undefined behaviour.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace vatcore {

inline float NarrowToFloat(double value) {
  if (std::isnan(value)) return NAN;
  // Halfway between FLT_MAX and 2^128: from here on the nearest float is the infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (value >= kOverflow) return INFINITY;
  if (value <= -kOverflow) return -INFINITY;
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(value);
}

// Truncates towards zero, then clamps to [0, UINT32_MAX].
inline uint32_t SaturateToU32(float value) {
  if (!(value > 0.0f)) return 0;  // NaN, zero and negatives
  if (value >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

// Truncates towards zero, then clamps to [INT32_MIN, INT32_MAX]; NaN gives 0.
inline int32_t SaturateToI32(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace vatcore
