// The bounding box of a group of pixels in layer coordinates, maxima exclusive.
#pragma once

#include <cstdint>

namespace vatcore::scan {

struct Box {
  uint16_t xMin = 0, yMin = 0;
  uint16_t xMax = 0, yMax = 0;  // exclusive

  uint16_t width() const { return static_cast<uint16_t>(xMax - xMin); }
  uint16_t height() const { return static_cast<uint16_t>(yMax - yMin); }
  bool operator==(const Box&) const = default;
};

}  // namespace vatcore::scan
