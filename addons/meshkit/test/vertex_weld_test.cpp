/*
 * Tests welding on a 0.0001 grid. GridValue truncates each coordinate × 10000 toward zero and
 * saturates to INT32_MIN. KeyText renders a cell as text. WeldVertices gives each xyz triple the
 * float offset of the first vertex in the same cell, and also reports vertexCount, uniqVertexCount
 * and biggestIndex. A random soup is checked against a std::map keyed by the text key.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>

#include "grid_key.h"
#include "key_text.h"
#include "vertex_weld.h"

namespace vatcore::meshkit {
namespace {

using testing::VertexKey;

std::vector<uint32_t> Indices(const WeldResult& result) {
  // The index buffer holds vertexCount uint32 entries.
  const uint32_t* begin = result.indices.as<uint32_t>();
  return std::vector<uint32_t>(begin, begin + result.vertexCount);
}

WeldResult Weld(const std::vector<float>& floats) {
  return WeldVertices(FloatInput{reinterpret_cast<const uint8_t*>(floats.data()), floats.size()});
}

TEST(GridKey, GridValuesTruncateTowardZeroAndSaturateToTheMinimum) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float c;
    int32_t q;
  } cases[] = {
      {0.00009f, 0},
      {-0.00009f, 0},
      {0.0f, 0},
      {-0.0f, 0},
      {0.0001f, 1},
      {1.2345f, 12345},
      {1.23449999f, 12344},
      {-1.0f, -10000},
      {2.5f, 25000},
      {214748.34f, 2147483392},
      {-214748.34f, -2147483392},
      {214748.36f, INT32_MIN},   // the product rounds to 2^31
      {-214748.36f, INT32_MIN},  // the product is −2^31 exactly, which fits
      {-214748.5f, INT32_MIN},   // below −2^31
      {1e30f, INT32_MIN},
      {-1e30f, INT32_MIN},
      {inf, INT32_MIN},
      {-inf, INT32_MIN},
      {std::numeric_limits<float>::quiet_NaN(), INT32_MIN},
  };
  // For example, 1.2345 × 10000 truncates to 12345, and ±0.00009 truncates to 0. Results outside
  // the int32 range and NaN give INT32_MIN.
  for (const auto& c : cases) EXPECT_EQ(GridValue(c.c), c.q) << c.c;
}

TEST(GridKey, KeyTextIsPlainDecimalJoinedByUnderscores) {
  // 0.12345 × 10000 truncates to 1234.
  EXPECT_EQ(VertexKey(0.12345f, -1.0f, 2.5f), "1234_-10000_25000");
  EXPECT_EQ(VertexKey(0.0f, -0.0f, 0.00009f), "0_0_0");
  // Both 1e30 and NaN saturate to INT32_MIN.
  EXPECT_EQ(VertexKey(1e30f, 0.0f, std::nanf("")), "-2147483648_0_-2147483648");
}

TEST(WeldVertices, TwoTrianglesSharingAnEdge) {
  const std::vector<float> a = {0, 0, 0}, b = {1, 0, 0}, c = {0, 1, 0}, d = {1, 1, 0};
  std::vector<float> floats;
  for (const auto* v : {&a, &b, &c, &b, &c, &d}) floats.insert(floats.end(), v->begin(), v->end());
  const WeldResult result = Weld(floats);
  // Indices are float offsets of first occurrences: b first appears as vertex 1 (offset 3), c as
  // vertex 2 (offset 6) and d as vertex 5 (offset 15), so biggestIndex is 15.
  EXPECT_EQ(Indices(result), (std::vector<uint32_t>{0, 3, 6, 3, 6, 15}));
  EXPECT_EQ(result.uniqVertexCount, 4u);
  EXPECT_EQ(result.biggestIndex, 15u);
}

TEST(WeldVertices, EmptyInputAndIncompleteVertices) {
  for (const std::vector<float>& floats : {std::vector<float>{}, std::vector<float>{1, 2}}) {
    const WeldResult result = Weld(floats);
    // Fewer than three floats make no vertex, and all counts stay zero.
    EXPECT_EQ(result.vertexCount, 0u);
    EXPECT_EQ(result.biggestIndex, 0u);
    EXPECT_EQ(result.uniqVertexCount, 0u);
  }
  const WeldResult partial = Weld({1, 2, 3, 1, 2, 3, 4, 5});  // the last two floats are ignored
  EXPECT_EQ(Indices(partial), (std::vector<uint32_t>{0, 0}));
}

TEST(WeldVertices, DistinctVerticesKeepTheirOwnOffsets) {
  std::vector<float> floats;
  for (int v = 0; v < 1000; ++v) floats.insert(floats.end(), {v * 0.001f, 0.5f, -v * 0.002f});
  const WeldResult result = Weld(floats);
  for (uint32_t v = 0; v < 1000; ++v) ASSERT_EQ(Indices(result)[v], 3 * v);
  EXPECT_EQ(result.uniqVertexCount, 1000u);
  EXPECT_EQ(result.biggestIndex, 3u * 999);
}

TEST(WeldVertices, CellsFollowTheGridNotTheDistance) {
  // Closer than 0.0001 apart yet in different cells; the cell around 0 is twice as wide.
  const WeldResult near = Weld({1.2345f, 0, 0, 1.23449999f, 0, 0, 0.00009f, 0, 0, -0.00009f, 0, 0});
  // 1.2345 and 1.23449999 fall in cells 12345 and 12344. Both ±0.00009 fall in cell 0, so the
  // fourth vertex reuses offset 6; cell 0 spans (−0.0001, 0.0001).
  EXPECT_EQ(Indices(near), (std::vector<uint32_t>{0, 3, 6, 6}));
  // Out-of-range and NaN components collapse to one value.
  const WeldResult far = Weld({1e9f, 1, 1, -1e9f, 1, 1, std::nanf(""), 1, 1});
  // ±1e9 × 10000 overflows and NaN saturates, so all three share x = INT32_MIN.
  EXPECT_EQ(Indices(far), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(far.uniqVertexCount, 1u);
}

// The fast map against the plain formulation: a map keyed by the {fmt} text.
TEST(WeldVertices, SeededSoupsMatchAMapKeyedByText) {
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
    std::uniform_int_distribution<int> kind(0, 9);
    std::vector<float> positions;
    for (int i = 0; i < 2000; ++i) {
      const int k = kind(random);
      // Mostly random positions; some on grid edges, some huge, some NaN.
      const float scale = k == 0 ? 1e6f : 1.0f;
      float x = coordinate(random) * scale, y = coordinate(random), z = coordinate(random);
      if (k == 1) x = std::round(x * 10000.0f) / 10000.0f;
      if (k == 2) y = std::numeric_limits<float>::quiet_NaN();
      positions.insert(positions.end(), {x, y, z});
    }
    std::uniform_int_distribution<size_t> pick(0, positions.size() / 3 - 1);
    std::vector<float> floats;
    // Drawing 30000 vertices from 2000 positions makes repeats common.
    for (int v = 0; v < 30000; ++v) {
      const size_t p = pick(random);
      floats.insert(floats.end(), positions.begin() + 3 * p, positions.begin() + 3 * p + 3);
    }

    std::map<std::string, uint32_t> map;
    std::vector<uint32_t> expected;
    uint64_t next = 0, biggest = 0;
    for (size_t o = 0; o < floats.size(); o += 3, next += 3) {
      // emplace keeps the first offset for a key, which is the index a weld gives every later
      // duplicate.
      const auto [it, inserted] = map.emplace(VertexKey(floats[o], floats[o + 1], floats[o + 2]), uint32_t(next));
      expected.push_back(it->second);
      // Since next only grows, biggest ends as the offset of the last new key.
      if (inserted && next > biggest) biggest = next;
    }

    const WeldResult result = Weld(floats);
    EXPECT_EQ(Indices(result), expected) << "seed " << seed;
    EXPECT_EQ(result.uniqVertexCount, map.size());
    EXPECT_EQ(result.biggestIndex, biggest);
  }
}

}  // namespace
}  // namespace vatcore::meshkit
