// GreyView: the borrowed grey layer image (8 bits or 1 bit a pixel) that the run-length code
// reads, and who keeps its pixels alive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vatcore::layerpack {

// A borrowed 8-bit grey image: `height` rows of `width` bytes, row r starting at
// pixels + r × stride (stride ≥ RowBytes(); the bytes between rows are not pixels). A black-and-
// white image may instead hold one bit a pixel (`oneBit`): ceil(width / 8) bytes a row, the
// leftmost pixel in the high bit, 1 for grey 255 and 0 for 0.
struct GreyView {
  const uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  size_t stride = 0;
  // When set, holding it keeps the pixels valid for as long as it is held, whatever the source
  // does next; when null, they are only borrowed until the source's next call.
  std::shared_ptr<const void> owner = nullptr;
  bool oneBit = false;

  size_t RowBytes() const { return oneBit ? (size_t{width} + 7) / 8 : width; }
};

}  // namespace vatcore::layerpack
