#include "layer_raster.h"

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vatcore/brightness.h"

namespace vatcore::slicekit {

namespace {

// Bits of mask bytes [from, to) of one 64-pixel word starting at `base` whose value is at least
// 128 (the high bit): bit x - base for byte x.
inline uint64_t HighBits(const uint8_t* row, uint32_t base, uint32_t from, uint32_t to) {
  uint64_t bits = 0;
#if defined(__SSE2__)
  if (from == base && to == base + 64) {
    for (uint32_t i = 0; i < 64; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base + i));
      bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << i;
    }
    return bits;
  }
#endif
  for (uint32_t x = from; x < to; ++x) bits |= static_cast<uint64_t>(row[x] >> 7) << (x - base);
  return bits;
}

// The byte with its bits in the opposite order.
const std::array<uint8_t, 256>& Reversed() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
      int r = 0;
      for (int b = 0; b < 8; ++b) r |= ((v >> b) & 1) << (7 - b);
      t[v] = static_cast<uint8_t>(r);
    }
    return t;
  }();
  return table;
}

// The grey words of mask bytes [x0, x1) of one row.
inline void WriteGreyRow(const uint8_t* m, uint32_t x0, uint32_t x1, uint32_t* grey) {
  for (uint32_t x = x0; x < x1; ++x) grey[x] = kBackgroundWord | (uint32_t{m[x]} * 0x010101u);
}

// Adds value / 255 of every pixel not black in bytes [x0, x1) to `sum`, left to right.
inline void AddRowBrightness(const uint8_t* m, uint32_t x0, uint32_t x1, const std::array<double, 256>& brightness,
                             double& sum) {
  for (uint32_t x = x0; x < x1; ++x) {
    if (m[x] != 0) sum += brightness[m[x]];
  }
}

// The image bytes of word `k` of a row (pixel 0 in the high bit of each byte), stopping at the
// row's `imageBytes`; image[0] is the row's filter byte.
inline void WriteImageBytes(uint64_t solid, size_t k, size_t imageBytes, const std::array<uint8_t, 256>& reversed,
                            uint8_t* image) {
  for (size_t j = 0; j < 8 && k * 8 + j < imageBytes; ++j) {
    image[1 + k * 8 + j] = reversed[static_cast<uint8_t>(solid >> (8 * j))];
  }
}

// The pixel words of [from, to) of the word starting at `base`.
inline void WritePixelWords(uint64_t solid, uint64_t candidate, uint32_t base, uint32_t from, uint32_t to,
                            uint32_t* words) {
  for (uint32_t x = from; x < to; ++x) {
    const uint64_t bit = uint64_t{1} << (x - base);
    words[x] = (solid & bit) == 0 ? kBackgroundWord : (candidate & bit) != 0 ? kCandidateWord : kSolidWord;
  }
}

// Where a stretch starts, it stands on the highest solid layer so far. `first` is the word's
// first pixel counted from the window's left edge.
inline void MarkStandsOn(uint64_t candidate, uint32_t first, const uint16_t* top, uint16_t* standsOn) {
  for (uint64_t c = candidate; c != 0; c &= c - 1) {
    const uint32_t x = first + static_cast<uint32_t>(std::countr_zero(c));
    standsOn[x] = top[x];
  }
}

// Runs of solid pixels: highest layer and side band.
inline void MarkSolidRuns(uint64_t solid, uint32_t first, uint16_t topValue, uint16_t* top, uint8_t* side) {
  for (uint64_t s = solid; s != 0;) {
    const uint32_t bit = static_cast<uint32_t>(std::countr_zero(s));
    const uint32_t length = static_cast<uint32_t>(std::countr_one(s >> bit));
    const uint32_t x = first + bit;
    std::fill_n(top + x, length, topValue);
    std::fill_n(side + x, length, uint8_t{1});
    s = length + bit >= 64 ? 0 : s & (~uint64_t{0} << (bit + length));
  }
}

}  // namespace

double BuildLayerRaster(const uint8_t* mask, const uint8_t* below, const RasterWindow& window, uint32_t layer,
                        const LayerRasterTarget& target) {
  const uint32_t w = window.Width();
  if (w == 0) return 0;
  const auto topValue = static_cast<uint16_t>(std::min<uint32_t>(layer + 1, 65535));
  const size_t bitWords = BitWordsPerRow(window.stride);
  const size_t imageRow = ImageRowBytes(window.stride);
  const size_t imageBytes = imageRow - 1;
  const std::array<uint8_t, 256>& reversed = Reversed();
  const std::array<double, 256>& brightness = vatcore::ByteBrightness();
  double sum = 0;
  for (uint32_t y = window.y0; y < window.y1; ++y) {
    const size_t rowStart = size_t{y} * window.stride;
    const uint8_t* m = mask + rowStart;
    const uint8_t* b = below + rowStart;
    // Indexed by x - window.x0.
    uint16_t* top = target.top + size_t{y - window.y0} * w;
    uint16_t* standsOn = target.standsOn + size_t{y - window.y0} * w;
    if (target.greyWords != nullptr) WriteGreyRow(m, window.x0, window.x1, target.greyWords + rowStart);
    if (target.sumBrightness) AddRowBrightness(m, window.x0, window.x1, brightness, sum);
    uint8_t* image = target.imageRows != nullptr ? target.imageRows + size_t{y} * imageRow : nullptr;
    if (image != nullptr) image[0] = 0;  // filter type none
    // A 64-pixel word at a time; pixels outside the window are never solid.
    for (uint32_t base = window.x0 & ~63u; base < window.x1; base += 64) {
      const uint32_t from = std::max(base, window.x0);
      const uint32_t to = std::min(base + 64, window.x1);
      const uint64_t solid = HighBits(m, base, from, to);
      const uint64_t candidate = solid & ~HighBits(b, base, from, to);
      const size_t k = base / 64;
      if (target.solidBits != nullptr) target.solidBits[size_t{y} * bitWords + k] = solid;
      if (target.candidateBits != nullptr) target.candidateBits[size_t{y} * bitWords + k] = candidate;
      if (image != nullptr) WriteImageBytes(solid, k, imageBytes, reversed, image);
      if (target.words != nullptr) WritePixelWords(solid, candidate, base, from, to, target.words + rowStart);
      MarkStandsOn(candidate, base - window.x0, top, standsOn);
      MarkSolidRuns(solid, base - window.x0, topValue, top, target.sideRow);
    }
  }
  return sum;
}

}  // namespace vatcore::slicekit
