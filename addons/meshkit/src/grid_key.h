// The 0.0001 grid cell of a vertex: three 32-bit integers. They stand for the text key
// "x_y_z" that names the cell (testing/key_text.h), which the welding never builds.
#pragma once

#include <array>
#include <cstdint>

namespace vatcore::meshkit {

using GridKey = std::array<int32_t, 3>;

// The grid value of one coordinate: the single-precision product 10000 × c truncated toward
// zero; a product of 2^31 or more, below −2^31, or NaN gives −2147483648.
inline int32_t GridValue(float c) {
  const float product = 10000.0f * c;
  // Written out: converting an out-of-range float to an integer is undefined in C++.
  if (!(product >= -2147483648.0f && product < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(product);
}

inline GridKey GridKeyOf(float x, float y, float z) { return {GridValue(x), GridValue(y), GridValue(z)}; }

}  // namespace vatcore::meshkit
