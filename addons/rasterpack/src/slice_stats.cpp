/*
 * Sums a brightness table entry for the first byte of each pixel, and adds factorA × factorB once
 * for each pixel whose first byte is not zero. With SSE2, blocks of 16 pixels whose first bytes
 * are all zero are skipped. Every other block, and the tail, is summed pixel by pixel in row-major
 * order, so both paths add the same terms in the same order.
 */
#include "slice_stats.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vatcore/brightness.h"

namespace vatcore::rasterpack {

SliceStats MeasureSlice(const uint8_t* bytes, uint32_t imageWidth, uint32_t imageHeight, float factorA, float factorB) {
  const std::array<double, 256>& brightness = vatcore::ByteBrightness();
  // The product of two floats fits in a double exactly.
  const double perPixel = static_cast<double>(factorB) * static_cast<double>(factorA);
  const uint64_t pixels = uint64_t{imageWidth} * imageHeight;
  double sum = 0;
  double volume = 0;
  uint64_t i = 0;
#if defined(__SSE2__)
  // Black pixels add nothing: find the non-black ones 16 at a time, then add them in order.
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= pixels; i += 16) {
    const __m128i* p = reinterpret_cast<const __m128i*>(bytes + i * 4);
    const __m128i a = _mm_and_si128(_mm_loadu_si128(p), low);
    const __m128i b = _mm_and_si128(_mm_loadu_si128(p + 1), low);
    const __m128i c = _mm_and_si128(_mm_loadu_si128(p + 2), low);
    const __m128i d = _mm_and_si128(_mm_loadu_si128(p + 3), low);
    // Pack the 16 first bytes into one register (each is below 256, so no saturation).
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    // A block is skipped only when all 16 lanes compare equal to zero, which sets all 16 mask bits
    // (0xFFFF).
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(packed, zero)) == 0xFFFF) continue;
    for (uint64_t j = i; j < i + 16; ++j) {
      const uint8_t v = bytes[j * 4];
      if (v != 0) {
        sum += brightness[v];
        volume += perPixel;
      }
    }
  }
#endif
  for (; i < pixels; ++i) {
    const uint8_t v = bytes[i * 4];
    if (v != 0) {
      sum += brightness[v];
      volume += perPixel;
    }
  }
  return {sum, volume};
}

}  // namespace vatcore::rasterpack
