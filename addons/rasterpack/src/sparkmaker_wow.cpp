#include "sparkmaker_wow.h"

#include <cstring>

#include "column_scan.h"

namespace vatcore::rasterpack {

namespace {

// Bit i of the result is bit 63 − i of x.
uint64_t ReverseBits(uint64_t x) {
  x = __builtin_bswap64(x);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
  x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
  return ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
}

// ORs the 64 bits of `bits` into the little-endian bit array `bytes` of `size` bytes, bit i at
// bit `at` + i. Bits that would land past the array must be 0.
void OrBitsAt(uint8_t* bytes, size_t size, uint64_t at, uint64_t bits) {
  const size_t b = static_cast<size_t>(at >> 3);
  const unsigned shift = static_cast<unsigned>(at & 7);
  const uint64_t low = bits << shift;
  const uint8_t high = shift == 0 ? 0 : static_cast<uint8_t>(bits >> (64 - shift));
  if (b + 9 <= size) {
    uint64_t word;
    std::memcpy(&word, bytes + b, 8);
    word |= low;
    std::memcpy(bytes + b, &word, 8);
    bytes[b + 8] |= high;
    return;
  }
  // Near the end of the array, byte by byte.
  for (size_t k = 0; k < 8 && b + k < size; ++k) bytes[b + k] |= static_cast<uint8_t>(low >> (8 * k));
  if (b + 8 < size) bytes[b + 8] |= high;
}

}  // namespace

// A column of the scan runs from screen row screenHeight down to row 1, so the region's rows
// come in reverse: each column's bits are reversed 64 at a time and ORed into the zeroed plane
// where the column's region begins.
void EncodeSparkMakerWow(const PackedColumns& packed, const ScreenWindow& w, GrowableBytes& out) {
  RequireScreenSides(w);
  const uint64_t height = w.screenHeight;
  const uint64_t samples = uint64_t{w.screenWidth} * height;
  out.Clear();
  out.ResizeZeroed(static_cast<size_t>((samples + 7) / 8));
  if (packed.region.empty()) return;
  uint8_t* bytes = out.data();
  const size_t size = out.size();
  const uint32_t rows = packed.plane.rows();
  const uint32_t above = w.screenHeight + 1 - packed.region.rows.end;  // dark samples atop each column
  ForEachBitColumn(packed.plane, [&](uint32_t x, const uint64_t* bits) {
    const uint64_t start = (uint64_t{packed.region.columns.begin} + x) * height + above;
    // Sample start + k is plane row rows − 1 − k; 64 samples at a time.
    for (uint32_t k = 0; k < rows; k += 64) {
      const int64_t hi = int64_t{rows} - 1 - k, lo = hi - 63;
      uint64_t v;  // bit m: plane row lo + m (0 below row 0)
      if (lo < 0) {
        v = bits[0] << (-lo);
      } else {
        const uint64_t q = static_cast<uint64_t>(lo) >> 6;
        const unsigned off = static_cast<unsigned>(lo & 63);
        v = off == 0 ? bits[q] : (bits[q] >> off) | (bits[q + 1] << (64 - off));
      }
      if (v != 0) OrBitsAt(bytes, size, start + k, ReverseBits(v));
    }
  });
}

void EncodeSparkMakerWow(const uint32_t* pixels, const ScreenWindow& w, GrowableBytes& out) {
  EncodeSparkMakerWow(PackColumnScan(pixels, w, kSingleLevelThreshold), w, out);
}

}  // namespace vatcore::rasterpack
