// Orientation of a mesh's shells: flooded across the edges of two facets so that neighbours
// agree, turned outward by signed volume, and turned inward for a shell that is a cavity
// (nested inside an odd number of other shells, decided by casting a ray).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mesh_repair.h"

namespace vatcore::slicekit {

// The facets that use each edge: uses[start[e] .. start[e + 1]) for edge e, each entry
// facet × 3 + k for the facet's edge k.
struct EdgeUses {
  std::vector<uint32_t> start;
  std::vector<uint32_t> uses;
};

struct OrientationResult {
  uint64_t shells = 0;
  uint64_t cavities = 0;
  uint64_t flipped = 0;
  uint64_t disagreeingEdges = 0;
  uint64_t unorientableEdges = 0;
  double volume = 0;
};

// Reverses the corner order (and edge order) of the facets that need it. `facets` and `uses`
// describe the same edges.
OrientationResult OrientShells(std::span<const Vertex> vertices, std::span<Facet> facets, const EdgeUses& uses);

}  // namespace vatcore::slicekit
