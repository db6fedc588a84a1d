/*
 * Tests the half-edge Mesh and the IndexListPool. makeTetrahedron is checked against a literal
 * table of all twelve half-edges, so any change to its layout must update that table. The table is
 * also checked for closure: opposites pair up and each face is a three-step cycle. Faces and
 * half-edges are retired and reallocated through last-in-first-out free lists, and the tests pin
 * which fields survive reuse. The pool keeps a released list only while its capacity stays within
 * a bound set by its length.
 */
#include <gtest/gtest.h>

#include "quickhull/structs/index_list_pool.h"
#include "quickhull/structs/mesh.h"

namespace vatcore::meshkit {
namespace {

using Edge = std::array<uint32_t, 4>;  // end, opp, owner, next

// Packs the four links in the order the Edge alias names, so a whole half-edge compares in one
// expectation and a mismatch prints all four.
Edge Fields(const HalfEdge& e) { return {e.m_endVertex, e.m_opp, e.m_ownerFace, e.m_nextEdge}; }

TEST(Mesh, TetrahedronHasTheFixedHalfEdgeTable) {
  const uint32_t a = 10, b = 11, c = 12, d = 13;
  const Mesh mesh = Mesh::makeTetrahedron(a, b, c, d);
  // Face f owns half-edges 3f to 3f+2 in one cycle. For example, edge 0 runs a→b because the edge
  // before it in face 0 (edge 2) ends at a, and its opposite 6 runs b→a because edge 8 ends at b.
  const std::vector<Edge> expected = {{b, 6, 0, 1},  {c, 9, 0, 2},  {a, 3, 0, 0},  {c, 2, 1, 4},
                                      {d, 11, 1, 5}, {a, 7, 1, 3},  {a, 0, 2, 7},  {d, 5, 2, 8},
                                      {b, 10, 2, 6}, {b, 1, 3, 10}, {d, 8, 3, 11}, {c, 4, 3, 9}};
  ASSERT_EQ(mesh.m_halfEdges.size(), 12u);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(Fields(mesh.m_halfEdges[i]), expected[i]) << "half-edge " << i;

  ASSERT_EQ(mesh.m_faces.size(), 4u);
  // A face's vertices are the ends of its three half-edges in cycle order; face 1 takes the ends
  // of edges 3, 4 and 5, which are c, d and a.
  const std::array<std::array<uint32_t, 3>, 4> vertices = {{{b, c, a}, {c, d, a}, {a, d, b}, {b, d, c}}};
  for (uint32_t f = 0; f < 4; ++f) {
    const Face& face = mesh.m_faces[f];
    EXPECT_EQ(face.m_firstEdge, 3 * f);
    EXPECT_EQ(mesh.faceVertices(f), vertices[f]);
    EXPECT_EQ(face.m_farthestPointValue, 0.0f);
    EXPECT_EQ(face.m_farthestPoint, 0u);
    EXPECT_EQ(face.m_visitedOnIteration, 0u);
    // Adding the three flags checks in one expectation that all of them start at zero.
    EXPECT_EQ(face.m_visibleNow + face.m_inQueue + face.m_horizonMask, 0);
    EXPECT_FALSE(face.m_pointsOnPositiveSide);
  }
  EXPECT_TRUE(mesh.m_retiredFaces.empty());
  EXPECT_TRUE(mesh.m_retiredHalfEdges.empty());
  // The start a is the end of edge 2, which comes before edge 0 in face 0; a is also the end of
  // its opposite, edge 6.
  EXPECT_EQ(mesh.edgeVertices(0), (std::array<uint32_t, 2>{a, b}));
}

TEST(Mesh, TetrahedronIsClosedWithSymmetricOpposites) {
  const Mesh mesh = Mesh::makeTetrahedron(0, 1, 2, 3);
  for (uint32_t e = 0; e < 12; ++e) {
    const HalfEdge& edge = mesh.m_halfEdges[e];
    EXPECT_EQ(mesh.m_halfEdges[edge.m_opp].m_opp, e);
    // A different owner means no half-edge is paired with a sibling in its own face.
    EXPECT_NE(mesh.m_halfEdges[edge.m_opp].m_ownerFace, edge.m_ownerFace);
    // The opposite runs the same edge the other way.
    const auto [start, end] = mesh.edgeVertices(e);
    EXPECT_EQ(mesh.edgeVertices(edge.m_opp), (std::array<uint32_t, 2>{end, start}));
    // Three steps around a face come back.
    const uint32_t next = edge.m_nextEdge;
    // Two more next steps from next lead back to e, so every face is a triangle.
    EXPECT_EQ(mesh.m_halfEdges[mesh.m_halfEdges[next].m_nextEdge].m_nextEdge, e);
  }
}

TEST(Mesh, CollapsedTetrahedronOfOnePoint) {
  // Repeated indices still build the full twelve-edge topology; only the end vertices collapse.
  const Mesh mesh = Mesh::makeTetrahedron(0, 0, 0, 0);
  for (const HalfEdge& edge : mesh.m_halfEdges) EXPECT_EQ(edge.m_endVertex, 0u);
  for (uint32_t f = 0; f < 4; ++f) EXPECT_EQ(mesh.faceVertices(f), (std::array<uint32_t, 3>{0, 0, 0}));
}

TEST(Mesh, RetiredFaceComesBackWithItsQueueFlag) {
  Mesh mesh = Mesh::makeTetrahedron(0, 1, 2, 3);
  Face& face = mesh.m_faces[2];
  face.m_inQueue = 1;
  face.m_farthestPointValue = 7.0f;
  face.m_farthestPoint = 9;
  face.m_visitedOnIteration = 5;
  face.m_pointsOnPositiveSide = std::make_unique<PointList>(PointList{4, 5});

  // retireFace hands the point list to the caller, leaving the face's pointer empty and the face
  // disabled.
  PointListPtr list = mesh.retireFace(2);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (PointList{4, 5}));
  EXPECT_TRUE(mesh.m_faces[2].isDisabled());
  EXPECT_FALSE(mesh.m_faces[2].m_pointsOnPositiveSide);

  // Slot 2 comes back from the free list. The test expects allocateFace to reset only
  // m_farthestPointValue and to keep m_inQueue, m_farthestPoint and m_visitedOnIteration.
  EXPECT_EQ(mesh.allocateFace(), 2u);
  const Face& again = mesh.m_faces[2];
  EXPECT_EQ(again.m_farthestPointValue, 0.0f);
  EXPECT_EQ(again.m_inQueue, 1);
  EXPECT_EQ(again.m_farthestPoint, 9u);
  EXPECT_EQ(again.m_visitedOnIteration, 5u);
  EXPECT_TRUE(again.isDisabled());  // until the caller sets its first edge
}

TEST(Mesh, RetiredSlotsAreReusedLastFirstThenNewOnesAppended) {
  Mesh mesh = Mesh::makeTetrahedron(0, 1, 2, 3);
  // Neither face held a point list, so both calls return an empty pointer.
  EXPECT_FALSE(mesh.retireFace(1));
  EXPECT_FALSE(mesh.retireFace(3));
  // Last in, first out: face 3 was retired last, so it is handed out first.
  EXPECT_EQ(mesh.allocateFace(), 3u);
  EXPECT_EQ(mesh.allocateFace(), 1u);
  const uint32_t appended = mesh.allocateFace();
  // With the free list empty, the new face is appended at the old size, 4.
  EXPECT_EQ(appended, 4u);
  EXPECT_TRUE(mesh.m_faces[appended].isDisabled());
  EXPECT_EQ(mesh.m_faces[appended].m_inQueue, 0);

  const uint32_t fresh = mesh.allocateHalfEdge();
  EXPECT_EQ(fresh, 12u);
  EXPECT_EQ(Fields(mesh.m_halfEdges[fresh]), (Edge{0, 0, 0, 0}));
  mesh.retireHalfEdge(7);
  EXPECT_EQ(mesh.m_halfEdges[7].m_endVertex, kNone);
  mesh.retireHalfEdge(4);
  EXPECT_EQ(mesh.allocateHalfEdge(), 4u);
  EXPECT_EQ(mesh.allocateHalfEdge(), 7u);
  // Edge 7 still holds opposite 5 from the tetrahedron table.
  EXPECT_EQ(mesh.m_halfEdges[7].m_opp, 5u);  // old fields stay for the caller to overwrite
  EXPECT_EQ(mesh.allocateHalfEdge(), 13u);
}

TEST(IndexListPool, KeepsListsUnlessCapacityExceeds128PerElement) {
  struct Case {
    size_t length, capacity;
    bool pooled;
  };
  // The bound is 128 × (length + 1): for length 3 that gives 512, so a capacity of 512 is kept and
  // 513 is dropped.
  for (const Case& c : {Case{0, 128, true}, Case{0, 129, false}, Case{3, 512, true}, Case{3, 513, false},
                        Case{1, 256, true}, Case{1, 257, false}}) {
    IndexListPool pool;
    auto list = std::make_unique<PointList>();
    list->reserve(c.capacity);
    // If reserve gave more than asked, the threshold cases would test nothing.
    ASSERT_EQ(list->capacity(), c.capacity);  // the standard library reserves exactly here
    list->resize(c.length);
    pool.releasePointList(std::move(list));
    EXPECT_EQ(pool.size(), c.pooled ? 1u : 0u) << c.length << " of " << c.capacity;
  }
}

TEST(IndexListPool, TakeHandsBackTheLastListEmptiedWithItsStorage) {
  IndexListPool pool;
  auto first = std::make_unique<PointList>(PointList{1, 2, 3});
  auto second = std::make_unique<PointList>(PointList{4, 5});
  const PointList* secondAddress = second.get();
  pool.releasePointList(std::move(first));
  pool.releasePointList(std::move(second));
  // The pool hands back the most recently released list, emptied but with its storage kept.
  PointListPtr taken = pool.takePointList();
  EXPECT_EQ(taken.get(), secondAddress);
  EXPECT_TRUE(taken->empty());
  EXPECT_GE(taken->capacity(), 2u);
  EXPECT_EQ(pool.size(), 1u);
  pool.clear();
  EXPECT_TRUE(pool.takePointList()->empty());  // a new list once the pool is empty
}

}  // namespace
}  // namespace vatcore::meshkit
