/*
 * Welds in one pass. Each vertex's grid key is looked up in a GridKeyMap: the first vertex of a
 * cell stores its float offset 3v there, and every later vertex of that cell receives that stored
 * offset.
 */
#include "vertex_weld.h"

#include "grid_key.h"
#include "grid_key_map.h"

namespace vatcore::meshkit {

WeldResult WeldVertices(FloatInput input) {
  WeldResult result;
  result.vertexCount = input.count / 3;
  // Keeps the byte count vertexCount × 4 within size_t.
  if (result.vertexCount > SIZE_MAX / 4) throw std::bad_alloc();
  result.indices = vatcore::BlockPool::Shared().Acquire(static_cast<size_t>(result.vertexCount) * 4);
  uint32_t* indices = result.indices.as<uint32_t>();

  GridKeyMap map;
  uint64_t next = 0;
  for (uint64_t v = 0; v < result.vertexCount; ++v, next += 3) {
    const GridKey key = GridKeyOf(input[3 * v], input[3 * v + 1], input[3 * v + 2]);
    bool inserted;
    // Entries are 32-bit: an offset past 2^32 keeps its low bits.
    indices[v] = map.FindOrInsert(key, static_cast<uint32_t>(next), inserted);
    if (inserted) {
      ++result.uniqVertexCount;
      if (next > result.biggestIndex) result.biggestIndex = next;
    }
  }
  return result;
}

}  // namespace vatcore::meshkit
