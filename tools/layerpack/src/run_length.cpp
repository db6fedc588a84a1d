#include "run_length.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vatcore::layerpack {
namespace {

constexpr uint64_t kLevelMask = 0xF0F0F0F0F0F0F0F0ull;

// Number of leading bytes in [p, end) whose level equals `level`.
size_t SameLevelPrefix(const uint8_t* p, const uint8_t* end, uint8_t level) {
  const uint8_t* const start = p;
  if constexpr (std::endian::native == std::endian::little) {
    // Slice images are mostly long runs: compare eight pixels at a time.
    const uint64_t wanted = 0x0101010101010101ull * level;
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      const uint64_t differ = (word & kLevelMask) ^ wanted;
      if (differ != 0) return static_cast<size_t>(p - start) + static_cast<size_t>(std::countr_zero(differ) / 8);
      p += 8;
    }
  }
  while (p < end && (*p & 0xF0) == level) ++p;
  return static_cast<size_t>(p - start);
}

// The code of a one-bit image: runs found a 64-bit word at a time, the leftmost pixel in the
// word's high bit.
void EncodeOneBit(const GreyView& image, std::vector<uint8_t>& code) {
  const size_t rowBytes = image.RowBytes();
  bool lit = (image.pixels[0] & 0x80) != 0;
  uint64_t length = 0;
  for (uint32_t row = 0; row < image.height; ++row) {
    const uint8_t* p = image.pixels + static_cast<size_t>(row) * image.stride;
    for (uint32_t x = 0; x < image.width;) {
      // The next pixels (up to 64, fewer at the row's end) as a word, first pixel highest.
      const uint32_t count = std::min<uint32_t>(64, image.width - x);
      uint64_t word = 0;
      const size_t first = x / 8;
      const size_t bytes = std::min<size_t>(8, rowBytes - first);
      for (size_t i = 0; i < bytes; ++i) word |= uint64_t{p[first + i]} << (56 - 8 * i);
      // x is a multiple of 64, so the word starts at a byte edge; drop the bits past the row.
      if (count < 64) word &= ~uint64_t{0} << (64 - count);
      uint32_t taken = 0;
      while (taken < count) {
        // Pixels from `taken` on that keep the current level.
        const uint64_t differ = (lit ? ~word : word) << taken;
        const uint32_t same = std::min<uint32_t>(static_cast<uint32_t>(std::countl_zero(differ)), count - taken);
        length += same;
        taken += same;
        if (taken < count) {
          AppendRun(length, lit ? 0xF0 : 0x00, code);
          lit = !lit;
          length = 0;
        }
      }
      x += count;
    }
  }
  AppendRun(length, lit ? 0xF0 : 0x00, code);
}

}  // namespace

void AppendRun(uint64_t length, uint8_t level, std::vector<uint8_t>& code) {
  int shift = 60;
  while (shift > 0 && (length >> shift) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) code.push_back(static_cast<uint8_t>(level | ((length >> shift) & 0xF)));
}

void EncodeLayer(const GreyView& image, std::vector<uint8_t>& code) {
  code.clear();
  if (image.width == 0 || image.height == 0 || image.pixels == nullptr) return;
  if (image.oneBit) {
    EncodeOneBit(image, code);
    return;
  }
  uint8_t level = image.pixels[0] & 0xF0;
  uint64_t length = 0;
  for (uint32_t row = 0; row < image.height; ++row) {
    const uint8_t* p = image.pixels + static_cast<size_t>(row) * image.stride;
    const uint8_t* const end = p + image.width;
    while (p < end) {
      const size_t same = SameLevelPrefix(p, end, level);
      length += same;
      p += same;
      if (p < end) {
        // The level changes here: the run so far is complete.
        AppendRun(length, level, code);
        level = *p & 0xF0;
        length = 0;
      }
    }
  }
  AppendRun(length, level, code);
}

}  // namespace vatcore::layerpack
