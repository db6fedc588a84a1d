/*
 * Builds the starting tetrahedron and recycles slots through two stacks of retired indices.
 * Retiring a face or half-edge writes kNone into it and pushes its index; allocating pops the most
 * recent index before growing an array. A reused half-edge keeps its old fields and a reused face
 * keeps all but m_farthestPointValue, so callers must set every field they rely on.
 */
#include "quickhull/structs/mesh.h"

#include <cassert>
#include <stdexcept>
#include <utility>

namespace vatcore::meshkit {

Mesh Mesh::makeTetrahedron(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  Mesh mesh;
  // Each record is {end, opp, owner, next}. Face f holds records 3f to 3f+2 in a cycle, and
  // opposites pair 0↔6, 1↔9, 2↔3, 4↔11, 5↔7 and 8↔10; for example, record 0 runs a→b, its start
  // being the end of record 2.
  mesh.m_halfEdges = {
      {b, 6, 0, 1},  {c, 9, 0, 2},  {a, 3, 0, 0},   // face 0: a→b→c
      {c, 2, 1, 4},  {d, 11, 1, 5}, {a, 7, 1, 3},   // face 1: a→c→d
      {a, 0, 2, 7},  {d, 5, 2, 8},  {b, 10, 2, 6},  // face 2: b→a→d
      {b, 1, 3, 10}, {d, 8, 3, 11}, {c, 4, 3, 9},   // face 3: c→b→d
  };
  mesh.m_faces.resize(4);
  for (uint32_t f = 0; f < 4; ++f) mesh.m_faces[f].m_firstEdge = 3 * f;
  return mesh;
}

uint32_t Mesh::allocateHalfEdge() {
  if (!m_retiredHalfEdges.empty()) {
    const uint32_t index = m_retiredHalfEdges.back();
    m_retiredHalfEdges.pop_back();
    return index;
  }
  // Index kNone is reserved to mean none, so the largest index handed out is kNone − 1.
  if (m_halfEdges.size() >= kNone) throw std::length_error("Mesh: too many half-edges");
  const auto index = static_cast<uint32_t>(m_halfEdges.size());
  m_halfEdges.push_back({0, 0, 0, 0});
  return index;
}

uint32_t Mesh::allocateFace() {
  if (!m_retiredFaces.empty()) {
    const uint32_t index = m_retiredFaces.back();
    m_retiredFaces.pop_back();
    Face& face = m_faces[index];
    // retireFace moved the point list out and left the pointer null, so a recycled face starts
    // with no points.
    assert(face.isDisabled() && !face.m_pointsOnPositiveSide);
    face.m_farthestPointValue = 0.0f;
    return index;
  }
  if (m_faces.size() >= kNone) throw std::length_error("Mesh: too many faces");
  const auto index = static_cast<uint32_t>(m_faces.size());
  // A default Face has m_firstEdge kNone.
  m_faces.emplace_back();
  return index;
}

void Mesh::retireHalfEdge(uint32_t i) {
  // LinksClosed in the tests looks for this mark to catch a live face that still links a recycled
  // slot.
  m_halfEdges[i].m_endVertex = kNone;
  m_retiredHalfEdges.push_back(i);
}

PointListPtr Mesh::retireFace(uint32_t i) {
  Face& face = m_faces[i];
  face.m_firstEdge = kNone;
  m_retiredFaces.push_back(i);
  return std::move(face.m_pointsOnPositiveSide);
}

}  // namespace vatcore::meshkit
