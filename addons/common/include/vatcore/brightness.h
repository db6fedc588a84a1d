// The brightness of a grey byte, v / 255, as a table of the same doubles the division gives:
// sums of brightness over a layer add these in pixel order.
#pragma once

#include <array>

namespace vatcore {

inline const std::array<double, 256>& ByteBrightness() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int v = 0; v < 256; ++v) t[v] = static_cast<double>(v) / 255.0;
    return t;
  }();
  return table;
}

}  // namespace vatcore
