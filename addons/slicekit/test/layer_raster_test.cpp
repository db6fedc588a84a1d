#include "layer_raster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vatcore::slicekit {
namespace {

// The rasters of one layer pair, from a plain loop over the window.
struct Rasters {
  std::vector<uint64_t> solid, candidate;
  std::vector<uint8_t> image;
  std::vector<uint16_t> top, standsOn;
  std::vector<uint8_t> side;
  double brightness = 0;
};

Rasters Expected(const std::vector<uint8_t>& mask, const std::vector<uint8_t>& below, const RasterWindow& w) {
  Rasters r;
  r.solid.assign(BitWordsPerRow(w.stride) * (w.y1 + 1), 0);
  r.candidate = r.solid;
  r.image.assign(ImageRowBytes(w.stride) * (w.y1 + 1), 0);
  r.top.assign(size_t{w.Width()} * w.Height(), 0);
  r.standsOn = r.top;
  r.side.assign(w.Width(), 0);
  for (uint32_t y = w.y0; y < w.y1; ++y) {
    for (uint32_t x = w.x0; x < w.x1; ++x) {
      const uint8_t v = mask[size_t{y} * w.stride + x];
      if (v != 0) r.brightness += v / 255.0;
      if (v < 128) continue;
      const size_t q = size_t{y - w.y0} * w.Width() + (x - w.x0);
      r.solid[y * BitWordsPerRow(w.stride) + x / 64] |= uint64_t{1} << (x % 64);
      r.image[y * ImageRowBytes(w.stride) + 1 + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
      if (below[size_t{y} * w.stride + x] < 128) {
        r.candidate[y * BitWordsPerRow(w.stride) + x / 64] |= uint64_t{1} << (x % 64);
        r.standsOn[q] = 0;
      }
      r.top[q] = 1;
      r.side[x - w.x0] = 1;
    }
  }
  return r;
}

// Windows that start and end inside, at and across word and byte edges; images whose width is
// not a multiple of 64 or 8, so the last word of a row runs past the image.
TEST(BuildLayerRaster, BitPlanesAndImageRowsMatchAPlainLoop) {
  const RasterWindow windows[] = {
      {0, 0, 70, 3, 70}, {3, 1, 69, 4, 70},   {63, 0, 65, 2, 70}, {64, 0, 128, 2, 130},
      {5, 0, 6, 1, 9},   {1, 2, 131, 5, 131}, {0, 0, 1, 1, 1},
  };
  for (const RasterWindow& w : windows) {
    const std::string what = std::to_string(w.x0) + ".." + std::to_string(w.x1) + " of " + std::to_string(w.stride);
    const size_t pixels = size_t{w.stride} * (w.y1 + 1);
    std::vector<uint8_t> mask(pixels, 0), below(pixels, 0);
    // Values on both sides of 128 inside the window only, different on every row.
    for (uint32_t y = w.y0; y < w.y1; ++y) {
      for (uint32_t x = w.x0; x < w.x1; ++x) {
        mask[size_t{y} * w.stride + x] = static_cast<uint8_t>((x * 37 + y * 11) % 5 == 0 ? 0 : (x * 53 + y) % 256);
        below[size_t{y} * w.stride + x] = static_cast<uint8_t>((x * 29 + y * 7) % 256);
      }
    }
    const Rasters want = Expected(mask, below, w);
    Rasters got;
    // Filled with junk where the window's words are written, cleared elsewhere.
    got.solid.assign(want.solid.size(), 0);
    got.candidate.assign(want.candidate.size(), 0);
    got.image.assign(want.image.size(), 0);
    got.top.assign(want.top.size(), 0);
    got.standsOn.assign(want.standsOn.size(), 7);
    got.side.assign(want.side.size(), 0);
    for (uint32_t y = w.y0; y < w.y1; ++y) {
      for (uint32_t k = w.x0 / 64; k <= (w.x1 - 1) / 64; ++k)
        got.solid[y * BitWordsPerRow(w.stride) + k] = ~uint64_t{0};
    }
    LayerRasterTarget t;
    t.solidBits = got.solid.data();
    t.candidateBits = got.candidate.data();
    t.imageRows = got.image.data();
    t.top = got.top.data();
    t.standsOn = got.standsOn.data();
    t.sideRow = got.side.data();
    t.sumBrightness = true;
    got.brightness = BuildLayerRaster(mask.data(), below.data(), w, 0, t);
    EXPECT_EQ(got.solid, want.solid) << what;
    EXPECT_EQ(got.candidate, want.candidate) << what;
    EXPECT_EQ(got.image, want.image) << what;
    EXPECT_EQ(got.top, want.top) << what;
    EXPECT_EQ(got.side, want.side) << what;
    EXPECT_EQ(got.brightness, want.brightness) << what;
    // A support at a candidate stands on the plate; other pixels keep what they held.
    for (size_t q = 0; q < got.standsOn.size(); ++q) {
      const uint32_t x = w.x0 + static_cast<uint32_t>(q % w.Width());
      const uint32_t y = w.y0 + static_cast<uint32_t>(q / w.Width());
      const bool candidate = (want.candidate[y * BitWordsPerRow(w.stride) + x / 64] >> (x % 64)) & 1u;
      EXPECT_EQ(got.standsOn[q], candidate ? 0 : 7) << what << " at " << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace vatcore::slicekit
