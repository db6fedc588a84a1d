// Point clouds in the input layout of the hull's fuzz target, read by that target and by the hull
// tests, which take their regression clouds from its seeds (fuzz/corpus/convex_hull/).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quickhull/structs/vec3.h"

namespace vatcore::meshkit::testing {

// The most points a cloud input holds.
constexpr size_t kMaxCloudPoints = 300;

// The coordinates of a cloud input: a mode byte, then coordinates until the input ends (at most
// 3 × kMaxCloudPoints + 2). Mode 0: any bits (4 bytes a coordinate, little-endian). Mode 1:
// small lattice coordinates (1 signed byte each). Mode 2: fixed-point coordinates (2 signed
// bytes each, little-endian) scaled and moved by a factor and an offset picked by the mode
// byte's high bits. Bytes past the end read as 0.
inline std::vector<float> CloudCoordinates(const uint8_t* data, size_t size) {
  size_t at = 0;
  const auto byte = [&]() -> uint32_t { return at < size ? data[at++] : 0u; };
  const auto u16 = [&]() -> uint32_t {
    const uint32_t low = byte();
    return low | byte() << 8;
  };
  const uint32_t mode = byte();
  constexpr float kScales[] = {1.0f / 256, 1.0f, 1e-4f, 1e3f};
  constexpr float kOffsets[] = {0.0f, 1.0f, -250.0f, 4e4f};
  const float scale = kScales[(mode >> 4) & 3], offset = kOffsets[(mode >> 6) & 3];
  std::vector<float> coordinates;
  while (at < size && coordinates.size() < 3 * kMaxCloudPoints + 2) {
    switch (mode % 3) {
      case 0: {
        const uint32_t low = u16();
        coordinates.push_back(std::bit_cast<float>(low | u16() << 16));
        break;
      }
      case 1:
        coordinates.push_back(static_cast<float>(static_cast<int8_t>(byte())));
        break;
      default:
        coordinates.push_back(static_cast<float>(static_cast<int16_t>(u16())) * scale + offset);
        break;
    }
  }
  return coordinates;
}

// The points of a coordinate list, an incomplete last triple left out.
inline std::vector<Vec3> CloudPoints(const std::vector<float>& coordinates) {
  std::vector<Vec3> points;
  for (size_t i = 0; i + 2 < coordinates.size(); i += 3) {
    points.push_back({coordinates[i], coordinates[i + 1], coordinates[i + 2]});
  }
  return points;
}

}  // namespace vatcore::meshkit::testing
