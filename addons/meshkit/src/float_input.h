// Caller memory read in place as consecutive 32-bit little-endian floats.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vatcore::meshkit {

static_assert(std::endian::native == std::endian::little, "inputs are little-endian floats");

// `count` floats starting at `bytes` (any alignment). Nothing past bytes + 4 × count is read.
struct FloatInput {
  const uint8_t* bytes = nullptr;
  uint64_t count = 0;

  // A byte length that is not a multiple of 4 leaves its last one to three bytes unread.
  static FloatInput FromBytes(const void* data, uint64_t byteLength) {
    return {static_cast<const uint8_t*>(data), byteLength / 4};
  }

  float operator[](uint64_t i) const {
    float value;
    std::memcpy(&value, bytes + 4 * i, sizeof value);
    return value;
  }
};

}  // namespace vatcore::meshkit
