// What every fuzz target shares: a reader that turns libFuzzer's bytes into values front to
// back (so that a seed file can be written field by field), and the way a target reports a
// broken property.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// Reads fixed-width little-endian values from the input, front to back. Past the end every
// value reads as 0, so any input, however short, decodes to something.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }
  size_t remaining() const { return empty() ? 0 : size_ - at_; }

  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t U32() { return static_cast<uint32_t>(U16()) | static_cast<uint32_t>(U16()) << 16; }
  uint64_t U64() { return static_cast<uint64_t>(U32()) | static_cast<uint64_t>(U32()) << 32; }
  // Any bit pattern: NaN, infinities and subnormals included.
  float FloatBits() { return std::bit_cast<float>(U32()); }
  // A value in [low, high], from one byte (high − low < 256) or two.
  uint32_t InRange(uint32_t low, uint32_t high) {
    const uint32_t span = high - low + 1;
    return low + (span <= 256 ? Byte() : U16()) % span;
  }
  // The rest of the input.
  std::string Rest() {
    std::string rest(reinterpret_cast<const char*>(data_ + (empty() ? size_ : at_)), remaining());
    at_ = size_;
    return rest;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A broken property: the message on standard error, then abort(), which libFuzzer records as a
// crash and saves the input that caused it.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz: property broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz

// Fails with `message` (only evaluated then) unless `condition` holds.
#define FUZZ_REQUIRE(condition, message)     \
  do {                                       \
    if (!(condition)) ::fuzz::Fail(message); \
  } while (false)
