// The hull under construction: a closed triangle mesh kept as half-edges in flat arrays
// linked by 32-bit indices. Faces and half-edges removed while the hull grows are retired
// and their slots handed out again, last retired first, so the arrays stay near the size of
// the live hull. Every face carries its plane and the points that still lie outside it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "quickhull/structs/plane.h"

namespace vatcore::meshkit {

// "None"; also marks a retired half-edge (m_endVertex) or a retired face (m_firstEdge).
inline constexpr uint32_t kNone = 0xFFFFFFFFu;

// An owned list of point indices (the points lying outside one face).
using PointList = std::vector<uint32_t>;
using PointListPtr = std::unique_ptr<PointList>;

struct HalfEdge {
  uint32_t m_endVertex;  // point at which the half-edge ends; kNone when retired
  uint32_t m_opp;        // the same edge run the other way, in the neighbouring face
  uint32_t m_ownerFace;
  uint32_t m_nextEdge;  // next half-edge around the same face
};

struct Face {
  uint32_t m_firstEdge = kNone;  // kNone when retired
  Plane m_plane;
  float m_farthestPointValue = 0.0f;  // largest plane value among the assigned points
  uint32_t m_farthestPoint = 0;
  uint32_t m_visitedOnIteration = 0;    // expansion step of the last visibility test
  uint8_t m_visibleNow : 1 = 0;         // visible in step m_visitedOnIteration
  uint8_t m_inQueue : 1 = 0;            // the face index is in the work queue
  uint8_t m_horizonMask : 3 = 0;        // bit j: the j-th half-edge of faceEdges is on the horizon
  PointListPtr m_pointsOnPositiveSide;  // never empty while present
  // Points that lie above the face but within the tolerance, set aside as inside: the build
  // looks at them again once no point is left outside (null when there are none).
  PointListPtr m_nearPoints;

  bool isDisabled() const { return m_firstEdge == kNone; }
};

class Mesh {
 public:
  std::vector<Face> m_faces;
  std::vector<HalfEdge> m_halfEdges;
  std::vector<uint32_t> m_retiredFaces;
  std::vector<uint32_t> m_retiredHalfEdges;

  // The tetrahedron a→b→c, a→c→d, b→a→d, c→b→d: four faces, twelve half-edges, no planes
  // and no points. Equal indices are allowed and give a flat or collapsed tetrahedron.
  static Mesh makeTetrahedron(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

  // A half-edge slot: the last retired one (old fields kept, the caller overwrites them),
  // else a new record of four zeros. Throws std::length_error when indices would run out.
  uint32_t allocateHalfEdge();

  // A face slot: the last retired one (only m_farthestPointValue is reset), else a new face
  // that counts as retired until the caller sets m_firstEdge. Throws std::length_error when
  // indices would run out.
  uint32_t allocateFace();

  // Marks half-edge i retired and stacks it for reuse.
  void retireHalfEdge(uint32_t i);

  // Marks face i retired, stacks it for reuse and hands its point list (possibly null) back.
  PointListPtr retireFace(uint32_t i);

  // (e0, e1, e2): the face's first half-edge and the two that follow it.
  std::array<uint32_t, 3> faceEdges(uint32_t f) const {
    const uint32_t e0 = m_faces[f].m_firstEdge;
    const uint32_t e1 = m_halfEdges[e0].m_nextEdge;
    return {e0, e1, m_halfEdges[e1].m_nextEdge};
  }

  // The end points of faceEdges(f), in that order.
  std::array<uint32_t, 3> faceVertices(uint32_t f) const {
    const std::array<uint32_t, 3> e = faceEdges(f);
    return {m_halfEdges[e[0]].m_endVertex, m_halfEdges[e[1]].m_endVertex, m_halfEdges[e[2]].m_endVertex};
  }

  // (start, end) of half-edge e; the start is the end of its opposite.
  std::array<uint32_t, 2> edgeVertices(uint32_t e) const {
    return {m_halfEdges[m_halfEdges[e].m_opp].m_endVertex, m_halfEdges[e].m_endVertex};
  }
};

}  // namespace vatcore::meshkit
