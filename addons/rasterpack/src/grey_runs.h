// The run scan the layer encoders share: where a run of pixels that agree on some bits ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vatcore::rasterpack {

// The first index j in [i, end) whose byte differs from `value` in the bits of `mask`, or
// `end`. Long runs go 32 bytes a step (8, a word at a time, where SSE2 is missing), so a dark
// layer costs little more than reading it.
inline size_t RunEnd(const uint8_t* p, size_t i, size_t end, uint8_t value, uint8_t mask) {
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  const __m128i m = _mm_set1_epi8(static_cast<char>(mask));
  const __m128i zero = _mm_setzero_si128();
  while (end - i >= 32) {
    const __m128i a = _mm_and_si128(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), v), m);
    const __m128i b = _mm_and_si128(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)), v), m);
    const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero))) |
                          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, zero))) << 16;
    if (same != 0xFFFFFFFFu) return i + static_cast<size_t>(__builtin_ctz(~same));
    i += 32;
  }
#endif
  const uint64_t v8 = uint64_t{value} * 0x0101010101010101u;
  const uint64_t m8 = uint64_t{mask} * 0x0101010101010101u;
  while (end - i >= 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    const uint64_t differ = (word ^ v8) & m8;
    if (differ != 0) return i + static_cast<size_t>(__builtin_ctzll(differ) / 8);  // little-endian bytes
    i += 8;
  }
  while (i < end && ((p[i] ^ value) & mask) == 0) ++i;
  return i;
}

}  // namespace vatcore::rasterpack
