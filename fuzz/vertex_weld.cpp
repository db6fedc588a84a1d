// Fuzz target of vertex welding: a triangle soup whose vertices repeat, sit on cell edges, or
// are any bits at all, welded by the hash map and by a plain std::map keyed by the three grid
// integers of each vertex. Entries, distinct-cell count and largest entry must agree, and two
// cells' text keys must be equal exactly when their integers are.
//
// Input: a byte of trailing junk (0 to 3 bytes that complete no float, then 0 to 2 floats that
// complete no vertex), then per vertex a kind byte and its data: 0 repeats an earlier vertex
// (1 byte picks it), 1 nudges one coordinate of an earlier vertex by one unit in the last place
// (2 bytes), 2 takes three coordinates k / 10000 on the cell edges (2 signed bytes each),
// 3 takes any bits (4 bytes each).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "grid_key.h"
#include "key_text.h"
#include "vertex_weld.h"

namespace {

namespace meshkit = vatcore::meshkit;

constexpr size_t kMaxVertices = 2000;

std::vector<float> ReadSoup(fuzz::ByteReader& in) {
  std::vector<float> floats;
  while (!in.empty() && floats.size() < 3 * kMaxVertices) {
    const size_t vertices = floats.size() / 3;
    const uint8_t kind = in.Byte();
    if (kind % 4 <= 1 && vertices == 0) continue;
    switch (kind % 4) {
      case 0: {
        const size_t from = 3 * (in.Byte() % vertices);
        for (size_t k = 0; k < 3; ++k) floats.push_back(floats[from + k]);
        break;
      }
      case 1: {
        const size_t from = 3 * (in.Byte() % vertices);
        const uint8_t how = in.Byte();
        for (size_t k = 0; k < 3; ++k) floats.push_back(floats[from + k]);
        float& c = floats[floats.size() - 3 + how % 3];
        c = std::nextafter(c, how & 0x80 ? INFINITY : -INFINITY);
        break;
      }
      case 2:
        for (size_t k = 0; k < 3; ++k) floats.push_back(static_cast<float>(static_cast<int16_t>(in.U16())) / 10000.0f);
        break;
      default:
        for (size_t k = 0; k < 3; ++k) floats.push_back(in.FloatBits());
        break;
    }
  }
  return floats;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  const uint8_t junk = in.Byte();
  std::vector<float> floats = ReadSoup(in);
  for (uint32_t k = 0; k < (junk >> 2) % 3; ++k) floats.push_back(1.0f);
  // The welder reads caller memory at any alignment: start the floats one byte in.
  std::vector<uint8_t> memory(1 + 4 * floats.size() + junk % 4, 0xA5);
  if (!floats.empty()) std::memcpy(memory.data() + 1, floats.data(), 4 * floats.size());
  const meshkit::WeldResult welded =
      meshkit::WeldVertices(meshkit::FloatInput::FromBytes(memory.data() + 1, memory.size() - 1));

  // The plain formulation: the first vertex of each cell, found in an ordered map.
  const size_t vertices = floats.size() / 3;
  FUZZ_REQUIRE(welded.vertexCount == vertices, "vertex count " + std::to_string(welded.vertexCount));
  std::map<meshkit::GridKey, uint32_t> first;
  std::set<std::string> texts;
  uint64_t biggest = 0;
  const uint32_t* entries = welded.indices.as<uint32_t>();
  for (size_t v = 0; v < vertices; ++v) {
    const meshkit::GridKey key = meshkit::GridKeyOf(floats[3 * v], floats[3 * v + 1], floats[3 * v + 2]);
    const auto [it, inserted] = first.emplace(key, static_cast<uint32_t>(3 * v));
    if (inserted) {
      biggest = 3 * v;
      texts.insert(meshkit::testing::KeyText(key));
    }
    FUZZ_REQUIRE(entries[v] == it->second, "vertex " + std::to_string(v) + " maps to " + std::to_string(entries[v]) +
                                               ", expected " + std::to_string(it->second));
  }
  FUZZ_REQUIRE(welded.uniqVertexCount == first.size(), "distinct cells " + std::to_string(welded.uniqVertexCount));
  FUZZ_REQUIRE(welded.biggestIndex == biggest, "largest entry " + std::to_string(welded.biggestIndex));
  FUZZ_REQUIRE(texts.size() == first.size(), "two cells share a text key");
  return 0;
}
