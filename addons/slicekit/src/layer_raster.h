// The layer rasters the analyses and the encoders are given, rebuilt from a layer's mask, and
// what the pictures keep of all layers: per pixel the highest solid layer and where a support
// placed there stands, and per height band the columns that hold material.
//
// A pixel is solid when its mask value is at least 128 (at least half covered); a solid pixel
// whose pixel below is not solid is a candidate (a place a support may reach).
//
// Raster words (little-endian R, G, B, A): background opaque black; a solid pixel white, with
// blue 0 on a candidate. The grey raster carries the mask's level in R, G and B.
//
// Bit planes: one bit per pixel, rows of ceil(stride / 64) little-endian 64-bit words, bit x % 64
// of word x / 64 for pixel x. The image rows are those of a 1-bit greyscale PNG image: per row a
// filter byte (0, none) and ceil(stride / 8) bytes, the leftmost pixel in the high bit, 1 solid.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster_window.h"

namespace vatcore::slicekit {

inline constexpr uint32_t kBackgroundWord = 0xff000000u;
inline constexpr uint32_t kSolidWord = 0xffffffffu;
inline constexpr uint32_t kCandidateWord = 0xff00ffffu;

// Words of one bit-plane row, bytes of one image row (filter byte included).
constexpr size_t BitWordsPerRow(uint32_t stride) { return (size_t{stride} + 63) / 64; }
constexpr size_t ImageRowBytes(uint32_t stride) { return 1 + (size_t{stride} + 7) / 8; }

// Where one layer's rasters go. `words`, `greyWords`, `solidBits`, `candidateBits` and
// `imageRows` are whole images, each null when not wanted; only the words around the window are
// written, so the rest keeps what the caller put there (nothing solid, once cleared). `top` and
// `standsOn` cover the window (Width() a row), and `sideRow` is the window's columns in the
// layer's height band.
struct LayerRasterTarget {
  uint32_t* words = nullptr;
  uint32_t* greyWords = nullptr;
  uint64_t* solidBits = nullptr;
  uint64_t* candidateBits = nullptr;
  uint8_t* imageRows = nullptr;
  uint16_t* top = nullptr;
  uint16_t* standsOn = nullptr;
  uint8_t* sideRow = nullptr;
  bool sumBrightness = false;
};

// Rebuilds the window of the rasters of layer `layer` (0-based) from its mask and the mask of
// the layer below (both whole images, `window.stride` bytes a row). Where a stretch of material
// starts (solid here, not below) `standsOn` takes the highest solid layer below (1-based, 0 for
// the plate); `top` takes layer + 1 (at most 65535) on every solid pixel, and `sideRow` 1.
// With `sumBrightness`, returns the sum of value / 255 over the pixels not black, added in
// row-major order; otherwise 0.
double BuildLayerRaster(const uint8_t* mask, const uint8_t* below, const RasterWindow& window, uint32_t layer,
                        const LayerRasterTarget& target);

}  // namespace vatcore::slicekit
