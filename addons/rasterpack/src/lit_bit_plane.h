// Lit bits of an image region, one bit per pixel, packed 64 columns to a word, and the bit
// tricks that turn them into runs. Every screen encoder reads the image once, row-major and
// sequentially, into such a plane (from its pixel words, or from lit bits the caller already
// packed); the column encoders then transpose 64 × 64 bit blocks to get whole columns and walk
// their runs a word at a time instead of sample by sample.
#pragma once

#include <cstdint>
#include <vector>

#include "screen_window.h"
#include "vatcore/block_pool.h"

namespace vatcore::rasterpack {

// Bit x % 64 of out[x / 64] = IsLit(row[x], threshold) for x < count; bits past count are 0.
void PackLitRow(const uint32_t* row, uint32_t count, uint32_t threshold, uint64_t* out);

// In-place transpose of a 64 × 64 bit matrix: afterwards bit i of block[j] is what bit j of
// block[i] was.
void Transpose64(uint64_t block[64]);

// A caller's lit bits of a whole image of width × height pixels: `height` rows of
// RowWords(width) little-endian 64-bit words, row-major; bit x % 64 of word x / 64 of row y is
// pixel (x, y), and bits at x >= width are ignored (they may hold anything). `bytes` needs no
// particular alignment and holds at least Bytes(width, height) bytes.
struct LitBitImage {
  const uint8_t* bytes = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;

  // Counted in 64 bits: any 32-bit sides fit (at most 2^61 bytes).
  static uint64_t RowWords(uint32_t width) { return (uint64_t{width} + 63) / 64; }
  static uint64_t Bytes(uint32_t width, uint32_t height) { return RowWords(width) * 8 * height; }
};

// Lit bits of image rows [rowBegin, rowEnd) and columns [0, columns) (or, built from a
// LitBitImage, columns [x0, x0 + columns)).
class LitBitPlane {
 public:
  // `pixels` holds rows of `stride` words; the region must lie inside it.
  void Build(const uint32_t* pixels, uint64_t stride, uint32_t columns, uint32_t rowBegin, uint32_t rowEnd,
             uint32_t threshold);

  // Builds planes[k] for thresholds[k], k < count, in one sweep: each image row is read from
  // memory once and packed for every threshold while it is still in cache.
  static void BuildMany(const uint32_t* pixels, uint64_t stride, uint32_t columns, uint32_t rowBegin, uint32_t rowEnd,
                        const uint32_t* thresholds, size_t count, LitBitPlane* planes);

  // The bits of image columns [x0, x0 + columns) and rows [rowBegin, rowEnd) of `image`, which
  // must contain that region: each plane word is put together from at most two image words
  // (shifted when x0 is not a multiple of 64), and the bits past `columns` are cleared.
  void Build(const LitBitImage& image, uint32_t x0, uint32_t columns, uint32_t rowBegin, uint32_t rowEnd);

  // Bytes of one plane of the given size.
  static uint64_t Bytes(uint32_t columns, uint32_t rows) { return uint64_t{rows} * LitBitImage::RowWords(columns) * 8; }

  uint32_t columns() const { return columns_; }
  uint32_t rows() const { return rows_; }
  uint32_t words_per_row() const { return wordsPerRow_; }
  // Row r of the plane (image row rowBegin + r).
  const uint64_t* Row(uint32_t r) const { return words_ + uint64_t{r} * wordsPerRow_; }

 private:
  // Points planes[0 .. count) at one pooled block of `count` planes of columns × rows bits.
  static void Allocate(uint32_t columns, uint32_t rows, size_t count, LitBitPlane* planes);

  Block storage_;              // the first plane of a batch owns the block of the whole batch
  uint64_t* words_ = nullptr;  // this plane's words inside it
  uint32_t columns_ = 0;
  uint32_t rows_ = 0;
  uint32_t wordsPerRow_ = 0;
};

// Calls visit(x, bits) for every column x of the plane, left to right, where bit r of the
// word array `bits` (r < plane.rows()) is the lit bit of plane row r in that column.
template <typename Visit>
void ForEachBitColumn(const LitBitPlane& plane, Visit&& visit) {
  const uint32_t rows = plane.rows();
  const uint32_t blocks = (rows + 63) / 64;
  if (plane.columns() == 0 || blocks == 0) {
    for (uint32_t x = 0; x < plane.columns(); ++x) visit(x, static_cast<const uint64_t*>(nullptr));
    return;
  }
  std::vector<uint64_t> columns(size_t{64} * blocks);
  uint64_t block[64];
  for (uint32_t tile = 0; tile < plane.words_per_row(); ++tile) {
    for (uint32_t b = 0; b < blocks; ++b) {
      const uint32_t first = b * 64;
      const uint32_t count = rows - first < 64 ? rows - first : 64;
      uint64_t any = 0, all = ~uint64_t{0};
      for (uint32_t i = 0; i < count; ++i) {
        block[i] = plane.Row(first + i)[tile];
        any |= block[i];
        all &= block[i];
      }
      for (uint32_t i = count; i < 64; ++i) block[i] = 0;
      if (any == 0 || (count == 64 && all == ~uint64_t{0})) {
        // A block of one colour (most of a layer's background, the inside of large parts) is
        // its own transpose.
        for (uint32_t j = 0; j < 64; ++j) columns[size_t{j} * blocks + b] = any;
        continue;
      }
      Transpose64(block);
      for (uint32_t j = 0; j < 64; ++j) columns[size_t{j} * blocks + b] = block[j];
    }
    const uint32_t x0 = tile * 64;
    const uint32_t width = plane.columns() - x0 < 64 ? plane.columns() - x0 : 64;
    for (uint32_t j = 0; j < width; ++j) visit(x0 + j, columns.data() + size_t{j} * blocks);
  }
}

inline bool TestBit(const uint64_t* bits, uint32_t i) { return (bits[i >> 6] >> (i & 63)) & 1u; }

// The runs of bits [0, count), from the highest index down: emit(lit, length) per run.
template <typename Emit>
void ForEachRunDescending(const uint64_t* bits, uint32_t count, Emit&& emit) {
  uint32_t top = count;  // runs cover [0, top)
  while (top > 0) {
    const bool lit = TestBit(bits, top - 1);
    const uint64_t flip = lit ? ~uint64_t{0} : 0;
    // Highest index below top whose bit differs from `lit`.
    int64_t word = (top - 1) >> 6;
    uint64_t x = (bits[word] ^ flip) & (~uint64_t{0} >> (63 - ((top - 1) & 63)));
    while (x == 0 && word > 0) x = bits[--word] ^ flip;
    const uint32_t next = x == 0 ? 0 : static_cast<uint32_t>(word * 64 + 63 - __builtin_clzll(x)) + 1;
    emit(lit, top - next);
    top = next;
  }
}

// The runs of bits [0, count), from index 0 up: emit(lit, start, length) per run.
template <typename Emit>
void ForEachRunAscending(const uint64_t* bits, uint32_t count, Emit&& emit) {
  const uint32_t words = (count + 63) / 64;
  uint32_t start = 0;
  while (start < count) {
    const bool lit = TestBit(bits, start);
    const uint64_t flip = lit ? ~uint64_t{0} : 0;
    // Lowest index at or above start whose bit differs from `lit` (count when none).
    uint32_t word = start >> 6;
    uint64_t x = (bits[word] ^ flip) & (~uint64_t{0} << (start & 63));
    while (x == 0 && word + 1 < words) x = bits[++word] ^ flip;
    uint32_t end = x == 0 ? count : word * 64 + static_cast<uint32_t>(__builtin_ctzll(x));
    if (end > count) end = count;
    emit(lit, start, end - start);
    start = end;
  }
}

}  // namespace vatcore::rasterpack
