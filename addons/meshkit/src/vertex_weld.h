// Welding of a triangle soup's vertices: every vertex is mapped to the first vertex in the
// same 0.0001 grid cell.
#pragma once

#include <cstdint>

#include "float_input.h"
#include "vatcore/block_pool.h"

namespace vatcore::meshkit {

struct WeldResult {
  vatcore::Block indices;  // vertexCount 32-bit entries
  uint64_t vertexCount = 0;
  uint64_t biggestIndex = 0;     // the largest entry written (0 when none)
  uint64_t uniqVertexCount = 0;  // the number of distinct cells
};

// Reads floor(count / 3) vertices from `input` (an incomplete last triple ignored). Entry v
// is 3u, u the first vertex in v's cell: the float offset of that vertex, not compacted, kept
// to its low 32 bits. Throws std::bad_alloc when memory runs out.
WeldResult WeldVertices(FloatInput input);

}  // namespace vatcore::meshkit
