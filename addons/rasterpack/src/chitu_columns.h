// Single-level Chitu run bytes of one layer.
#pragma once

#include <cstdint>

#include "column_scan.h"
#include "screen_window.h"
#include "vatcore/block_pool.h"

namespace vatcore::rasterpack {

// Appends to `out` one Chitu run byte per run of the column scan of `w` (threshold
// 0xFF000000): dark n → n, lit n → 0x80 + n. `pixels` holds imageWidth × imageHeight words.
void EncodeChituColumns(const uint32_t* pixels, const ScreenWindow& w, GrowableBytes& out);
// The same from the layer's lit bits, packed by PackColumnScan(pixels, w, kSingleLevelThreshold)
// or cut from the caller's bits by PackColumnScan(litBits, w).
void EncodeChituColumns(const PackedColumns& packed, const ScreenWindow& w, GrowableBytes& out);

}  // namespace vatcore::rasterpack
