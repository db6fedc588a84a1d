// The finished hull as a compact vertex list and a triangle index list.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quickhull/structs/mesh.h"
#include "quickhull/structs/vec3.h"

namespace vatcore::meshkit {

class ConvexHull {
 public:
  ConvexHull() = default;

  // Walks the faces of `mesh` reachable from its lowest live face (depth first) and keeps
  // each as one triangle, counter-clockwise seen from outside. `points` is the point source
  // the mesh indexes; each used point enters the vertex list once, in order of first use.
  ConvexHull(const Mesh& mesh, std::span<const Vec3> points);

  std::span<const Vec3> vertexBuffer() const { return m_vertexBuffer; }
  const std::vector<uint32_t>& indexBuffer() const { return m_indexBuffer; }

 private:
  std::vector<Vec3> m_vertexBuffer;
  std::vector<uint32_t> m_indexBuffer;
};

}  // namespace vatcore::meshkit
