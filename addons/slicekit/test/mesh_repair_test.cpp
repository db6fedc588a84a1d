/*
 * Runs RepairMesh on small fixture meshes and compares each count in the returned MeshCheck with
 * what the case expects. It then checks that a sphere with scattered flipped facets comes back
 * with every shared edge run in opposite directions, and that empty or short input gives no
 * facets. The last test checks that a stop flag that is already set throws RepairStopped, while a
 * clear flag gives the same result as passing none.
 */
#include "mesh_repair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <string>

#include "mesh_fixtures.h"

namespace vatcore::slicekit {
namespace {

using testing::Box;
using testing::Corners;

struct RepairCase {
  std::string name;
  std::function<Corners()> make;
  // Expected values, compared field by field with the MeshCheck of the repaired mesh.
  uint64_t facets, degenerate, openEdges, nonManifoldEdges, shells, cavities, flipped;
  bool closed;
  double volume;
};

// Box facets 1, 4 and 9 lie on three different faces, so the case expects flipped to be 3 while
// the box stays closed with volume 8.
Corners FlippedFacets() {
  Corners c = Box(0, 0, 0, 2, 2, 2);
  for (size_t f : {1, 4, 9}) testing::Flip(c, f);
  return c;
}

// Every facet reversed, yet the case expects volume 8 and flipped 12, so orientation is counted
// against the repaired result.
Corners InsideOut() {
  Corners c = Box(0, 0, 0, 2, 2, 2);
  for (size_t f = 0; f < 12; ++f) testing::Flip(c, f);
  return c;
}

// Facets 2 and 3 are the two triangles of the z1 face. Facet 3 goes first because erasing 2 first
// would shift the old facet 3 down to index 2. The square's four edges are left open, which the
// case expects to be counted and then filled.
Corners OpenTop() {
  Corners c = Box(0, 0, 0, 2, 2, 2);
  testing::Remove(c, 3);
  testing::Remove(c, 2);
  return c;
}

// Three broken facets on a closed box: the count rises to 15 while degenerate is 3 and the volume
// stays 8.
Corners WithDegenerate() {
  Corners c = Box(0, 0, 0, 2, 2, 2);
  testing::AddFacet(c, {0, 0, 0}, {1, 1, 1}, {2, 2, 2});  // collinear
  testing::AddFacet(c, {0, 0, 0}, {0, 0, 0}, {2, 0, 0});  // repeated corner
  const float nan = std::numeric_limits<float>::quiet_NaN();
  testing::AddFacet(c, {nan, 0, 0}, {0, 1, 0}, {2, 0, 0});
  return c;
}

// A hollow box drawn as two outward boxes: the inner one is a cavity.
Corners Hollow() { return testing::Join(Box(0, 0, 0, 4, 4, 4), Box(1, 1, 1, 3, 3, 3)); }

// Two boxes overlapping: both stay solid (neither is inside the other).
Corners Overlapping() { return testing::Join(Box(0, 0, 0, 2, 2, 2), Box(1, 1, 1, 3, 3, 3)); }

// Two boxes sharing one edge: the edge has four facets.
Corners SharedEdge() { return testing::Join(Box(0, 0, 0, 1, 1, 1), Box(1, 1, 0, 2, 2, 1)); }

TEST(MeshRepair, ChecksAndOrients) {
  // Volumes: the hollow box is 4³ − 2³ = 56, and the overlapping boxes add to 8 + 8 = 16 even
  // though they share a unit cube.
  const RepairCase cases[] = {
      {"closed box", [] { return Box(0, 0, 0, 2, 2, 2); }, 12, 0, 0, 0, 1, 0, 0, true, 8},
      {"three facets flipped", FlippedFacets, 12, 0, 0, 0, 1, 0, 3, true, 8},
      {"inside out", InsideOut, 12, 0, 0, 0, 1, 0, 12, true, 8},
      {"top missing, filled", OpenTop, 10, 0, 4, 0, 1, 0, 0, true, 8},
      {"degenerate facets", WithDegenerate, 15, 3, 0, 0, 1, 0, 0, true, 8},
      {"hollow box", Hollow, 24, 0, 0, 0, 2, 1, 12, true, 64 - 8},
      {"overlapping boxes", Overlapping, 24, 0, 0, 0, 2, 0, 0, true, 16},
      {"boxes sharing an edge", SharedEdge, 24, 0, 0, 1, 2, 0, 0, false, 2},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Corners corners = c.make();
    const MeshCheck check = RepairMesh(corners).check;
    EXPECT_EQ(check.facets, c.facets);
    EXPECT_EQ(check.degenerate, c.degenerate);
    EXPECT_EQ(check.openEdges, c.openEdges);
    EXPECT_EQ(check.nonManifoldEdges, c.nonManifoldEdges);
    EXPECT_EQ(check.shells, c.shells);
    EXPECT_EQ(check.cavities, c.cavities);
    EXPECT_EQ(check.flipped, c.flipped);
    EXPECT_EQ(check.closed, c.closed);
    // A mesh left open has no volume worth checking.
    if (c.closed) {
      EXPECT_NEAR(check.volume, c.volume, 1e-9);
    }
  }
}

// Every repaired facet runs each of its edges against its neighbour's.
TEST(MeshRepair, NeighboursAgreeAfterRepair) {
  // Twelve rings of 16 sectors give 16 + 16 fan facets plus 10 × 32 quad facets, 352 in all. Every
  // seventh facet is then flipped.
  Corners c = testing::Sphere(0, 0, 0, 5, 12, 16);
  for (size_t f = 0; f < c.size() / 9; f += 7) testing::Flip(c, f);
  const RepairedMesh mesh = RepairMesh(c);
  EXPECT_GT(mesh.check.disagreeingEdges, 0u);
  EXPECT_EQ(mesh.check.unorientableEdges, 0u);
  // Each edge gets +1 from a facet that runs it from the lower corner index to the higher, and −1
  // otherwise. Two facets that run a shared edge in opposite directions cancel to 0.
  std::vector<int> balance(mesh.edgeCount, 0);
  for (const Facet& f : mesh.facets) {
    for (int k = 0; k < 3; ++k) balance[f.edges[k]] += f.corners[k] < f.corners[(k + 1) % 3] ? 1 : -1;
  }
  for (int b : balance) EXPECT_EQ(b, 0);
  // With all neighbours agreeing, a positive volume means the whole sphere faces outward, not
  // inward.
  EXPECT_GT(mesh.check.volume, 0);
}

TEST(MeshRepair, EmptyAndShortInputs) {
  EXPECT_EQ(RepairMesh({}).check.facets, 0u);
  // Eight floats are one short of a facet, so nothing is read and the mesh cannot be closed.
  const float eight[8] = {};
  const MeshCheck check = RepairMesh(eight).check;
  EXPECT_EQ(check.facets, 0u);
  EXPECT_FALSE(check.closed);
}

// A stop flag already set gives the repair up, before any stage as past the last; one left
// clear changes nothing.
TEST(MeshRepair, StopFlag) {
  Corners c = testing::Sphere(0, 0, 0, 5, 12, 16);
  for (size_t f = 0; f < c.size() / 9; f += 5) testing::Flip(c, f);
  // A preset flag must throw even for empty input, so the flag is read before any work is done.
  std::atomic<bool> stop{true};
  EXPECT_THROW(RepairMesh(c, &stop), RepairStopped);
  EXPECT_THROW(RepairMesh({}, &stop), RepairStopped);
  // With the flag cleared, the output must match a call with no flag down to each facet's corners.
  stop = false;
  const RepairedMesh flagged = RepairMesh(c, &stop);
  const RepairedMesh plain = RepairMesh(c);
  EXPECT_EQ(flagged.check.flipped, plain.check.flipped);
  EXPECT_EQ(flagged.check.volume, plain.check.volume);
  ASSERT_EQ(flagged.facets.size(), plain.facets.size());
  for (size_t f = 0; f < plain.facets.size(); ++f) EXPECT_EQ(flagged.facets[f].corners, plain.facets[f].corners);
}

}  // namespace
}  // namespace vatcore::slicekit
