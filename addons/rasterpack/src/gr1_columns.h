// GR1 column segments of one layer: every vertical run of lit pixels of the image.
#pragma once

#include <cstdint>

#include "lit_bit_plane.h"
#include "vatcore/block_pool.h"

namespace vatcore::rasterpack {

// Replaces `out` with the big-endian segment list: a 32-bit count M, then per segment the
// first row + offsetY, the last row + offsetY and the column + offsetX, 16 bits each (modulo
// 65536). Columns left to right, runs from row 0 down; a run reaching the last row ends
// there. Lit means IsLit(word, 0xFF000000). `pixels` holds imageWidth × imageHeight words;
// both sides must be at most 65535 (std::invalid_argument otherwise).
void EncodeGr1Columns(const uint32_t* pixels, uint32_t imageWidth, uint32_t imageHeight, uint32_t offsetX,
                      uint32_t offsetY, GrowableBytes& out);

// The two halves of the above: the lit bits of the whole image (the only read of its pixels;
// the side check throws here), then the segments from those bits.
LitBitPlane PackGr1Image(const uint32_t* pixels, uint32_t imageWidth, uint32_t imageHeight);
// The first half from lit bits the caller already packed: the whole image's bits, copied with
// the bits past its width cleared (the same side check).
LitBitPlane PackGr1Image(const LitBitImage& image);
void EncodeGr1Columns(const LitBitPlane& plane, uint32_t offsetX, uint32_t offsetY, GrowableBytes& out);

}  // namespace vatcore::rasterpack
