// Small rasters for the tests, drawn as text or as rectangles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vatcore::supportscan::testing {

constexpr uint32_t Pixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) |
         (static_cast<uint32_t>(a) << 24);
}
constexpr uint32_t kBackground = Pixel(0, 0, 0, 255);
constexpr uint32_t kCandidate = Pixel(255, 255, 0, 255);    // solid, blue 0
constexpr uint32_t kSolidOnly = Pixel(255, 255, 255, 255);  // solid, blue 255: never a support

struct Raster {
  uint16_t width = 0, height = 0;
  std::vector<uint32_t> pixels;

  Raster(uint16_t w, uint16_t h, uint32_t fill = kBackground)
      : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}

  // '#' a candidate pixel, 'o' a solid pixel with blue 255, anything else background.
  static Raster FromText(const std::vector<std::string>& rows) {
    Raster r(static_cast<uint16_t>(rows.empty() ? 0 : rows[0].size()), static_cast<uint16_t>(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y) {
      for (size_t x = 0; x < rows[y].size(); ++x) {
        r.At(x, y) = rows[y][x] == '#' ? kCandidate : rows[y][x] == 'o' ? kSolidOnly : kBackground;
      }
    }
    return r;
  }

  uint32_t& At(size_t x, size_t y) { return pixels[y * width + x]; }
  void Fill(size_t x0, size_t y0, size_t x1, size_t y1, uint32_t value = kCandidate) {
    for (size_t y = y0; y < y1; ++y) {
      for (size_t x = x0; x < x1; ++x) At(x, y) = value;
    }
  }
};

}  // namespace vatcore::supportscan::testing
