#include "sparkmaker_wow.h"

#include <cstring>

#include "column_scan.h"

namespace vatcore::rasterpack {

namespace {

// Sets bits [first, first + n) of a little-endian bit array.
void SetBits(uint8_t* bytes, uint64_t first, uint64_t n) {
  if (n == 0) return;
  uint64_t end = first + n;
  while (first < end && (first & 7) != 0) {
    bytes[first >> 3] |= static_cast<uint8_t>(1u << (first & 7));
    ++first;
  }
  const uint64_t whole = (end - first) >> 3;
  if (whole > 0) {
    std::memset(bytes + (first >> 3), 0xFF, whole);
    first += whole * 8;
  }
  for (; first < end; ++first) bytes[first >> 3] |= static_cast<uint8_t>(1u << (first & 7));
}

struct BitSink {
  uint8_t* bytes;
  uint64_t next = 0;
  void Run(bool lit, uint64_t n) {
    if (lit) SetBits(bytes, next, n);
    next += n;
  }
};

}  // namespace

void EncodeSparkMakerWow(const PackedColumns& packed, const ScreenWindow& w, GrowableBytes& out) {
  RequireScreenSides(w);
  const uint64_t samples = uint64_t{w.screenWidth} * w.screenHeight;
  out.Clear();
  out.ResizeZeroed(static_cast<size_t>((samples + 7) / 8));
  BitSink sink{out.data()};
  ScanColumns(packed, w, sink);
}

void EncodeSparkMakerWow(const uint32_t* pixels, const ScreenWindow& w, GrowableBytes& out) {
  EncodeSparkMakerWow(PackColumnScan(pixels, w, kSingleLevelThreshold), w, out);
}

}  // namespace vatcore::rasterpack
