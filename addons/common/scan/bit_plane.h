// A layer given as packed bit planes instead of RGBA words: H rows of ceil(W / 64)
// little-endian 64-bit words, row-major; bit x % 64 of word x / 64 of row y is pixel (x, y).
// Bits at x ≥ W in the last word of a row carry nothing and are masked off wherever a plane is
// read, so a producer may leave them as they are.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vatcore::scan {

static_assert(std::endian::native == std::endian::little, "bit-plane words are read as little-endian");

constexpr uint32_t BitPlaneWordsPerRow(uint32_t width) { return (width + 63) / 64; }

// Bytes of one plane of a width × height layer (at most 2^16 × 2^10 × 8, no overflow).
constexpr uint64_t BitPlaneBytes(uint16_t width, uint16_t height) {
  return uint64_t{height} * BitPlaneWordsPerRow(width) * 8;
}

// The two planes of one layer. `solid` marks the solid pixels (an RGBA word with red not 0 and
// alpha 255); `candidate` marks the solid pixels that may carry a support (blue below 255). A
// candidate bit over a pixel that is not solid counts as nothing. `candidate` may be null: no
// pixel is a candidate.
struct LayerBits {
  const uint64_t* solid = nullptr;
  const uint64_t* candidate = nullptr;
};

// Calls emit(begin, end) for every maximal stretch [begin, end) of set bits of `row` inside
// [first, last), left to right, a word at a time. `row` holds at least ceil(last / 64) words.
template <typename Emit>
void ForEachSetStretch(const uint64_t* row, uint32_t first, uint32_t last, Emit&& emit) {
  // The lowest index in [x, last) whose bit is `set`, or `last`.
  auto next = [&](uint32_t x, bool set) -> uint32_t {
    const uint64_t flip = set ? 0 : ~uint64_t{0};
    const uint32_t lastWord = (last - 1) / 64;
    uint32_t k = x / 64;
    uint64_t word = (row[k] ^ flip) & (~uint64_t{0} << (x % 64));
    while (word == 0) {
      if (k == lastWord) return last;
      word = row[++k] ^ flip;
    }
    const uint32_t at = k * 64 + static_cast<uint32_t>(std::countr_zero(word));
    return at < last ? at : last;
  };
  uint32_t x = first;
  while (x < last) {
    const uint32_t begin = next(x, true);
    if (begin >= last) return;
    const uint32_t end = next(begin, false);
    emit(begin, end);
    x = end;
  }
}

}  // namespace vatcore::scan
