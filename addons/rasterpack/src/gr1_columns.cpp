/*
 * Turns an image into GR1 column segments in two passes. The pixel words, or bits the caller
 * already packed, are checked for side limits and packed once into a LitBitPlane. The plane's
 * columns are then walked for lit runs, and each run becomes three big-endian 16-bit fields. A
 * 4-byte count goes first, but it is only known after the walk, so it is written as zeros and
 * filled in at the end.
 */
#include "gr1_columns.h"

#include <stdexcept>

#include "lit_bit_plane.h"

namespace vatcore::rasterpack {

namespace {
void AppendBigEndian16(GrowableBytes& out, uint32_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  out.Append(bytes, 2);
}

void RequireImageSides(uint32_t imageWidth, uint32_t imageHeight) {
  if (imageWidth > kMaxSide || imageHeight > kMaxSide) {
    throw std::invalid_argument("image sides above 65535 are not supported");
  }
}
}  // namespace

LitBitPlane PackGr1Image(const LitBitImage& image) {
  RequireImageSides(image.width, image.height);
  LitBitPlane plane;
  // With a zero side the plane keeps its default of zero columns and rows, so the encoder writes
  // just a count of 0.
  if (image.width != 0 && image.height != 0) plane.Build(image, 0, image.width, 0, image.height);
  return plane;
}

LitBitPlane PackGr1Image(const uint32_t* pixels, uint32_t imageWidth, uint32_t imageHeight) {
  RequireImageSides(imageWidth, imageHeight);
  LitBitPlane plane;
  if (imageWidth != 0 && imageHeight != 0) {
    // The stride is imageWidth because the pixel rows lie back to back.
    plane.Build(pixels, imageWidth, imageWidth, 0, imageHeight, kSingleLevelThreshold);
  }
  return plane;
}

void EncodeGr1Columns(const uint32_t* pixels, uint32_t imageWidth, uint32_t imageHeight, uint32_t offsetX,
                      uint32_t offsetY, GrowableBytes& out) {
  EncodeGr1Columns(PackGr1Image(pixels, imageWidth, imageHeight), offsetX, offsetY, out);
}

void EncodeGr1Columns(const LitBitPlane& plane, uint32_t offsetX, uint32_t offsetY, GrowableBytes& out) {
  out.Clear();
  // Reserves the count field; the real count overwrites it once every segment has been appended.
  const uint8_t placeholder[4] = {0, 0, 0, 0};
  out.Append(placeholder, 4);
  uint64_t segments = 0;
  const uint32_t imageHeight = plane.rows();
  if (plane.columns() != 0 && imageHeight != 0) {
    ForEachBitColumn(plane, [&](uint32_t x, const uint64_t* bits) {
      ForEachRunAscending(bits, imageHeight, [&](bool lit, uint32_t start, uint32_t n) {
        // Unlit runs are skipped, so only lit runs become segments.
        if (!lit) return;
        AppendBigEndian16(out, (start + offsetY) & 0xFFFFu);
        // The last row is start + n - 1: a run at start 3 with n 4 covers rows 3 to 6, written as
        // 13 and 16 when offsetY is 10. Each field wraps modulo 65536, so 65530 + 10 becomes 4.
        AppendBigEndian16(out, (start + n - 1 + offsetY) & 0xFFFFu);
        AppendBigEndian16(out, (x + offsetX) & 0xFFFFu);
        ++segments;
      });
    });
  }
  // At most 32768 × 65535 segments: the count fits its 32 bits.
  const uint32_t count = static_cast<uint32_t>(segments);
  // Read only after the last Append, so it points at the buffer that holds the finished list.
  uint8_t* head = out.data();
  head[0] = static_cast<uint8_t>(count >> 24);
  head[1] = static_cast<uint8_t>(count >> 16);
  head[2] = static_cast<uint8_t>(count >> 8);
  head[3] = static_cast<uint8_t>(count);
}

}  // namespace vatcore::rasterpack
