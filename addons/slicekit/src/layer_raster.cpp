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
    uint8_t* side = target.sideRow;
    if (target.greyWords != nullptr) {
      uint32_t* grey = target.greyWords + rowStart;
      for (uint32_t x = window.x0; x < window.x1; ++x) grey[x] = kBackgroundWord | (uint32_t{m[x]} * 0x010101u);
    }
    if (target.sumBrightness) {
      for (uint32_t x = window.x0; x < window.x1; ++x) {
        if (m[x] != 0) sum += brightness[m[x]];
      }
    }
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
      if (image != nullptr) {
        for (size_t j = 0; j < 8 && k * 8 + j < imageBytes; ++j) {
          image[1 + k * 8 + j] = reversed[static_cast<uint8_t>(solid >> (8 * j))];
        }
      }
      if (target.words != nullptr) {
        uint32_t* words = target.words + rowStart;
        for (uint32_t x = from; x < to; ++x) {
          const uint64_t bit = uint64_t{1} << (x - base);
          words[x] = (solid & bit) == 0 ? kBackgroundWord : (candidate & bit) != 0 ? kCandidateWord : kSolidWord;
        }
      }
      // Where a stretch starts, it stands on the highest solid layer so far.
      for (uint64_t c = candidate; c != 0; c &= c - 1) {
        const uint32_t x = base + static_cast<uint32_t>(std::countr_zero(c)) - window.x0;
        standsOn[x] = top[x];
      }
      // Runs of solid pixels: highest layer and side band.
      for (uint64_t s = solid; s != 0;) {
        const uint32_t first = static_cast<uint32_t>(std::countr_zero(s));
        const uint32_t length = static_cast<uint32_t>(std::countr_one(s >> first));
        const uint32_t x = base + first - window.x0;
        std::fill_n(top + x, length, topValue);
        std::fill_n(side + x, length, uint8_t{1});
        s = length + first >= 64 ? 0 : s & (~uint64_t{0} << (first + length));
      }
    }
  }
  return sum;
}

}  // namespace vatcore::slicekit
