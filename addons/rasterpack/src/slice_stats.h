// Pixel statistics of one layer image.
#pragma once

#include <cstdint>

namespace vatcore::rasterpack {

struct SliceStats {
  double numPixelsNotBlack = 0;  // sum of v / 255 over pixels whose first byte v is not 0
  double layerVolume = 0;        // factorA × factorB added once per such pixel
};

// `bytes` holds imageWidth × imageHeight pixels of 4 bytes; only the first byte of each is
// read. The sums run pixel by pixel in row-major order, in double precision, so the result is
// exact to the bit for a given image.
SliceStats MeasureSlice(const uint8_t* bytes, uint32_t imageWidth, uint32_t imageHeight, float factorA, float factorB);

}  // namespace vatcore::rasterpack
