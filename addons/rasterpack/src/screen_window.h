// A layer image of imageWidth × imageHeight pixels placed at (offsetX, offsetY) on a printer
// screen of screenWidth × screenHeight pixels, and the lit test the encoders share.
#pragma once

#include <cstdint>

namespace vatcore::rasterpack {

struct ScreenWindow {
  uint32_t imageWidth = 0;
  uint32_t imageHeight = 0;
  uint32_t offsetX = 0;
  uint32_t offsetY = 0;
  uint32_t screenWidth = 0;
  uint32_t screenHeight = 0;
};

// Screen and (for the image walkers) image coordinates are 16-bit quantities.
constexpr uint32_t kMaxSide = 65535;

// The threshold of the single-level encoders: lit when the alpha byte is 255 and any colour
// byte is non-zero.
constexpr uint32_t kSingleLevelThreshold = 0xFF000000u;

// A pixel word (bytes b0..b3 read little-endian) is lit when it is above the threshold word.
constexpr bool IsLit(uint32_t word, uint32_t threshold) { return word > threshold; }

// A half-open range of coordinates.
struct Span {
  uint32_t begin = 0;
  uint32_t end = 0;
  bool empty() const { return begin >= end; }
  uint32_t size() const { return empty() ? 0 : end - begin; }
};

// The coordinates c with lowest <= c < limit that lie in the window [offset, offset + extent),
// where offset + extent is an unsigned 32-bit sum: a sum that wraps leaves nothing inside.
inline Span VisibleSpan(uint32_t offset, uint32_t extent, uint32_t lowest, uint32_t limit) {
  const uint64_t end = uint64_t{offset} + extent;
  if (end > UINT32_MAX) return {};
  Span span{offset > lowest ? offset : lowest, static_cast<uint32_t>(end < limit ? end : limit)};
  if (span.empty()) return {};
  return span;
}

}  // namespace vatcore::rasterpack
