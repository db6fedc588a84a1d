#include "run_length.h"

#include <bit>
#include <cstring>

namespace layerpack {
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

}  // namespace

void AppendRun(uint64_t length, uint8_t level, std::vector<uint8_t>& code) {
  int shift = 60;
  while (shift > 0 && (length >> shift) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) code.push_back(static_cast<uint8_t>(level | ((length >> shift) & 0xF)));
}

void EncodeLayer(const GreyView& image, std::vector<uint8_t>& code) {
  code.clear();
  if (image.width == 0 || image.height == 0 || image.pixels == nullptr) return;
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

}  // namespace layerpack
