#include "lit_bit_plane.h"

#include <bit>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VATCORE_RASTERPACK_AVX2 1
#endif

namespace vatcore::rasterpack {

// Lit bit images are rows of little-endian words, read here as native words.
static_assert(std::endian::native == std::endian::little);

#if VATCORE_RASTERPACK_AVX2
namespace {

// The whole words of PackLitRow, eight pixels per compare; for processors that have AVX2.
__attribute__((target("avx2"))) void PackLitWordsAvx2(const uint32_t* row, uint32_t words, uint32_t threshold,
                                                      uint64_t* out) {
  const __m256i bias = _mm256_set1_epi32(static_cast<int>(0x80000000u));
  const __m256i limit = _mm256_set1_epi32(static_cast<int>(threshold ^ 0x80000000u));
  for (uint32_t w = 0; w < words; ++w) {
    const uint32_t* p = row + size_t{w} * 64;
    uint64_t mask = 0;
    for (int q = 0; q < 8; ++q) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8 * q));
      const __m256i gt = _mm256_cmpgt_epi32(_mm256_xor_si256(v, bias), limit);
      mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(gt)))) << (8 * q);
    }
    out[w] = mask;
  }
}

bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();  // may run before the runtime's own initialisation of the test
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

}  // namespace
#endif

void PackLitRow(const uint32_t* row, uint32_t count, uint32_t threshold, uint64_t* out) {
  const uint32_t full = count / 64;
  uint32_t w = 0;
#if VATCORE_RASTERPACK_AVX2
  if (HasAvx2()) {
    PackLitWordsAvx2(row, full, threshold, out);
    w = full;
  }
#endif
#if defined(__SSE2__)
  // Unsigned compare through signed lanes: flip the top bit of both sides.
  const __m128i bias = _mm_set1_epi32(static_cast<int>(0x80000000u));
  const __m128i limit = _mm_set1_epi32(static_cast<int>(threshold ^ 0x80000000u));
  for (; w < full; ++w) {
    const uint32_t* p = row + size_t{w} * 64;
    uint64_t mask = 0;
    for (int q = 0; q < 16; ++q) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * q));
      const __m128i gt = _mm_cmpgt_epi32(_mm_xor_si128(v, bias), limit);
      mask |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(gt))) << (4 * q);
    }
    out[w] = mask;
  }
#endif
  for (; w < full; ++w) {
    const uint32_t* p = row + size_t{w} * 64;
    uint64_t mask = 0;
    for (int j = 0; j < 64; ++j) mask |= static_cast<uint64_t>(IsLit(p[j], threshold)) << j;
    out[w] = mask;
  }
  if (count % 64 != 0) {
    const uint32_t* p = row + size_t{full} * 64;
    uint64_t mask = 0;
    for (uint32_t j = 0; j < count % 64; ++j) mask |= static_cast<uint64_t>(IsLit(p[j], threshold)) << j;
    out[full] = mask;
  }
}

void Transpose64(uint64_t block[64]) {
  // Swap ever smaller off-diagonal blocks: 32 × 32, then 16 × 16, ... down to single bits.
  uint64_t mask = 0x00000000FFFFFFFFull;
  for (unsigned j = 32; j != 0; j >>= 1, mask ^= mask << j) {
    for (unsigned k = 0; k < 64; k = ((k | j) + 1) & ~j) {
      const uint64_t t = ((block[k] >> j) ^ block[k | j]) & mask;
      block[k] ^= t << j;
      block[k | j] ^= t;
    }
  }
}

void LitBitPlane::Build(const uint32_t* pixels, uint64_t stride, uint32_t columns, uint32_t rowBegin, uint32_t rowEnd,
                        uint32_t threshold) {
  BuildMany(pixels, stride, columns, rowBegin, rowEnd, &threshold, 1, this);
}

void LitBitPlane::Allocate(uint32_t columns, uint32_t rows, size_t count, LitBitPlane* planes) {
  const auto words = static_cast<uint32_t>(LitBitImage::RowWords(columns));
  // One pooled block for the whole batch: a batch of separate blocks could outnumber what the
  // pool keeps, and every call would then fault in fresh pages.
  const uint64_t planeWords = uint64_t{rows} * words;
  if (count != 0 && planeWords > SIZE_MAX / 8 / count) throw std::bad_alloc();
  Block block = BlockPool::Shared().Acquire(static_cast<size_t>(planeWords * 8 * count));
  uint64_t* base = block.as<uint64_t>();
  for (size_t k = 0; k < count; ++k) {
    planes[k].storage_ = Block();
    planes[k].words_ = base + planeWords * k;
    planes[k].columns_ = columns;
    planes[k].rows_ = rows;
    planes[k].wordsPerRow_ = words;
  }
  if (count != 0) planes[0].storage_ = std::move(block);
}

void LitBitPlane::BuildMany(const uint32_t* pixels, uint64_t stride, uint32_t columns, uint32_t rowBegin,
                            uint32_t rowEnd, const uint32_t* thresholds, size_t count, LitBitPlane* planes) {
  const uint32_t rows = rowEnd > rowBegin ? rowEnd - rowBegin : 0;
  Allocate(columns, rows, count, planes);
  if (count == 0) return;
  const uint32_t words = planes[0].wordsPerRow_;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint32_t* row = pixels + (uint64_t{rowBegin} + r) * stride;
    for (size_t k = 0; k < count; ++k) {
      PackLitRow(row, columns, thresholds[k], planes[k].words_ + uint64_t{r} * words);
    }
  }
}

namespace {
uint64_t LoadWord(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}
}  // namespace

void LitBitPlane::Build(const LitBitImage& image, uint32_t x0, uint32_t columns, uint32_t rowBegin, uint32_t rowEnd) {
  const uint32_t rows = rowEnd > rowBegin ? rowEnd - rowBegin : 0;
  Allocate(columns, rows, 1, this);
  if (columns == 0 || rows == 0) return;
  const uint32_t words = wordsPerRow_;
  const uint64_t stride = LitBitImage::RowWords(image.width) * 8;  // bytes per image row
  const uint32_t shift = x0 % 64;
  // The image words that hold the region's columns: first .. last of each row.
  const uint64_t first = x0 / 64;
  const uint64_t last = (uint64_t{x0} + columns - 1) / 64;
  const uint64_t tail = columns % 64 == 0 ? ~uint64_t{0} : (uint64_t{1} << (columns % 64)) - 1;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* row = image.bytes + (uint64_t{rowBegin} + r) * stride + first * 8;
    uint64_t* out = words_ + uint64_t{r} * words;
    if (shift == 0) {
      std::memcpy(out, row, size_t{words} * 8);
    } else {
      // Plane word k is image bits [x0 + 64k, x0 + 64k + 64): the top of image word first + k
      // and, when the region reaches into it, the bottom of the next one.
      uint64_t low = LoadWord(row);
      for (uint32_t k = 0; k < words; ++k) {
        const uint64_t high = first + k + 1 <= last ? LoadWord(row + (uint64_t{k} + 1) * 8) : 0;
        out[k] = low >> shift | high << (64 - shift);
        low = high;
      }
    }
    out[words - 1] &= tail;
  }
}

}  // namespace vatcore::rasterpack
