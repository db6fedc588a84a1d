// A fast reader for the plainest greyscale PNG files, those a slicer writes for its layers:
// 1 or 8 bits a pixel, not interlaced, only the IHDR, IDAT and IEND chunks. The image data is
// inflated in one piece instead of a row at a time, which is several times faster on layers
// whose rows are shorter than a deflate match can reach.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vatcore::layerpack {

// The decoded rows: row y's pixels start at data() + 1 + y × stride() (each row keeps its filter
// byte in front), 8 bits a pixel, or 1 bit a pixel with the leftmost in the high bit.
struct PlainGreyImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;  // bits a pixel: 1 or 8
  std::vector<uint8_t> rows;

  size_t RowBytes() const { return depth == 8 ? width : (size_t{width} + 7) / 8; }
  size_t stride() const { return RowBytes() + 1; }
  const uint8_t* Row(uint32_t y) const { return rows.data() + 1 + y * stride(); }
};

// Decodes `bytes` (a whole file) into `image` when it is such a PNG file and sound: signature,
// chunk order and checksums, the deflate stream and its checksum, the exact amount of data,
// filter types. False otherwise (`image` unspecified), also for a sound PNG file of another kind:
// the caller then reads the file with a general decoder. Refuses images of more than
// `maxPixels` pixels before allocating them. Throws std::bad_alloc.
bool DecodePlainGreyPng(const std::vector<uint8_t>& bytes, uint64_t maxPixels, PlainGreyImage& image);

}  // namespace vatcore::layerpack
