/*
 * Flattens a half-edge hull mesh into render buffers. A depth-first walk starts at the first live
 * face and crosses each edge to the face on its other side, skipping disabled faces. Each reached
 * face adds its three corners as indices into a vertex list that grows in order of first use.
 */
#include "quickhull/convex_hull.h"

namespace vatcore::meshkit {

ConvexHull::ConvexHull(const Mesh& mesh, std::span<const Vec3> points) {
  const std::vector<Face>& faces = mesh.m_faces;
  uint32_t start = 0;
  while (start < faces.size() && faces[start].isDisabled()) ++start;
  if (start == faces.size()) return;

  std::vector<uint8_t> done(faces.size(), 0);
  std::vector<uint32_t> position(points.size(), kNone);  // point index → vertex position
  std::vector<uint32_t> stack{start};
  while (!stack.empty()) {
    const uint32_t f = stack.back();
    stack.pop_back();
    // A face can be pushed more than once before it is reached; this check skips the repeats.
    if (done[f]) continue;
    done[f] = 1;
    for (const uint32_t e : mesh.faceEdges(f)) {
      const uint32_t neighbour = mesh.m_halfEdges[mesh.m_halfEdges[e].m_opp].m_ownerFace;
      if (!faces[neighbour].isDisabled() && !done[neighbour]) stack.push_back(neighbour);
    }
    for (const uint32_t v : mesh.faceVertices(f)) {
      // For example, faces (4,7,9) then (7,4,2) give vertices 4,7,9,2 and indices 0,1,2,1,0,3.
      if (position[v] == kNone) {
        position[v] = static_cast<uint32_t>(m_vertexBuffer.size());
        m_vertexBuffer.push_back(points[v]);
      }
      m_indexBuffer.push_back(position[v]);
    }
  }
}

}  // namespace vatcore::meshkit
