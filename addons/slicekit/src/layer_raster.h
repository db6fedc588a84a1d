// The layer rasters the analyses and the encoders are given, rebuilt from a layer's mask, and
// what the pictures keep of all layers: per pixel the highest solid layer and where a support
// placed there stands, and per height band the columns that hold material.
//
// Raster words (little-endian R, G, B, A): background opaque black; a solid pixel (mask value at
// least 128, at least half covered) white, with blue 0 where the pixel below is not solid (a
// place a support may reach). The grey raster carries the mask's level in R, G and B.
#pragma once

#include <cstdint>

#include "raster_window.h"

namespace vatcore::slicekit {

inline constexpr uint32_t kBackgroundWord = 0xff000000u;
inline constexpr uint32_t kSolidWord = 0xffffffffu;
inline constexpr uint32_t kCandidateWord = 0xff00ffffu;

// Where one layer's raster goes. `words` and `greyWords` (null: no grey raster) are whole images
// (`window.stride` words a row); `top`, `standsOn` cover the window (Width() a row), and
// `sideRow` is the window's columns in the layer's height band.
struct LayerRasterTarget {
  uint32_t* words = nullptr;
  uint32_t* greyWords = nullptr;
  uint16_t* top = nullptr;
  uint16_t* standsOn = nullptr;
  uint8_t* sideRow = nullptr;
};

// Rebuilds the window of the rasters of layer `layer` (0-based) from its mask and the mask of
// the layer below (both whole images, `window.stride` bytes a row). Where a stretch of material
// starts (solid here, not below) `standsOn` takes the highest solid layer below (1-based, 0 for
// the plate); `top` takes layer + 1 (at most 65535) on every solid pixel, and `sideRow` 1.
void BuildLayerRaster(const uint8_t* mask, const uint8_t* below, const RasterWindow& window, uint32_t layer,
                      const LayerRasterTarget& target);

}  // namespace vatcore::slicekit
