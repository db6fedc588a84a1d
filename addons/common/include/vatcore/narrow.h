// Named narrowing conversions that are defined for every input.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace vatcore {

// The double rounded to single precision, as IEEE rounding gives it: values beyond the float
// range round to ±FLT_MAX or overflow to ±infinity instead of being undefined behaviour.
inline float NarrowToFloat(double value) {
  if (std::isnan(value) || std::fabs(value) <= static_cast<double>(FLT_MAX)) return static_cast<float>(value);
  // Half an ulp above FLT_MAX is where round-to-nearest goes to infinity.
  const double overflow = 0x1.ffffffp127;
  if (std::fabs(value) < overflow) return value < 0 ? -FLT_MAX : FLT_MAX;
  return value < 0 ? -INFINITY : INFINITY;
}

}  // namespace vatcore
