#include "hole_fill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mesh_fixtures.h"
#include "mesh_repair.h"

namespace vatcore::slicekit {
namespace {

using testing::Corners;

// Removes the facets whose middle passes `cut`, returning how many.
size_t RemoveWhere(Corners& c, const std::function<bool(double, double, double)>& cut) {
  Corners kept;
  size_t removed = 0;
  for (size_t f = 0; f < c.size() / 9; ++f) {
    const float* p = c.data() + f * 9;
    if (cut((p[0] + p[3] + p[6]) / 3.0, (p[1] + p[4] + p[7]) / 3.0, (p[2] + p[5] + p[8]) / 3.0)) {
      ++removed;
      continue;
    }
    kept.insert(kept.end(), p, p + 9);
  }
  c = kept;
  return removed;
}

// The cube with the facets (0, 1) of one square and (0) of the square diagonally next to it
// removed: two triangular holes touching at one corner of the grid.
Corners PinchedCube() {
  Corners c = testing::GridCube(4, 4);
  // Top face (the second): square (1, 1) is facets 2 × (4 + 1) .. of that face.
  const size_t top = 32;
  const size_t a = top + 2 * (1 * 4 + 1), b = top + 2 * (2 * 4 + 2) + 1;  // share grid point (2, 2)
  testing::Remove(c, b);
  testing::Remove(c, a);
  return c;
}

// Every edge of the filled mesh has two facets running it opposite ways.
void ExpectClosedAndAgreeing(const RepairedMesh& mesh) {
  std::vector<int> balance(mesh.edgeCount, 0), uses(mesh.edgeCount, 0);
  for (const Facet& f : mesh.facets) {
    for (int k = 0; k < 3; ++k) {
      balance[f.edges[k]] += f.corners[k] < f.corners[(k + 1) % 3] ? 1 : -1;
      ++uses[f.edges[k]];
    }
  }
  for (uint32_t e = 0; e < mesh.edgeCount; ++e) {
    ASSERT_EQ(uses[e], 2) << "edge " << e;
    ASSERT_EQ(balance[e], 0) << "edge " << e;
  }
}

TEST(HoleFill, PinchedHoleSplitsIntoTwoLoops) {
  const RepairedMesh mesh = RepairMesh(PinchedCube());
  EXPECT_EQ(mesh.check.openEdges, 6u);
  EXPECT_EQ(mesh.check.holes, 2u);
  EXPECT_EQ(mesh.check.holesFilled, 2u);
  EXPECT_EQ(mesh.check.holesLeft, 0u);
  ASSERT_EQ(mesh.check.filled.size(), 2u);
  for (const FilledHole& h : mesh.check.filled) {
    EXPECT_EQ(h.facets, 1u);
    EXPECT_NEAR(h.area, 0.5, 1e-6);
    EXPECT_NEAR(h.perimeter, 2 + std::sqrt(2.0), 1e-6);
  }
  EXPECT_TRUE(mesh.check.closed);
  EXPECT_NEAR(mesh.check.volume, 64, 1e-4);
  ExpectClosedAndAgreeing(mesh);
}

struct FilledCase {
  std::string name;
  std::function<Corners()> make;
  uint64_t holes;
  double volume;     // of the closed original
  double tolerance;  // share of it the filled mesh may miss
};

Corners Sphere() { return testing::Sphere(0, 0, 0, 10, 48, 64); }

TEST(HoleFill, PatchesFaceOutwardWithTheirShell) {
  const double sphere = 4.0 / 3 * M_PI * 1000 * 0.9957;  // the facets cut the sphere short
  const FilledCase cases[] = {
      {"cube without its top",
       [] {
         Corners c = testing::GridCube(4, 4);
         RemoveWhere(c, [](double, double, double z) { return z > 3.99; });
         return c;
       },
       1, 64, 1e-6},
      {"pinched holes", PinchedCube, 2, 64, 1e-6},
      {"sphere with three caps off its underside",
       [] {
         Corners c = Sphere();
         RemoveWhere(c, [](double x, double y, double z) {
           return std::hypot(x - 4, y, z + 9.1) < 3 || std::hypot(x + 5, y + 3, z + 7.5) < 2.2 ||
                  (z < -9.6 && x < 0 && y > 0);
         });
         return c;
       },
       3, sphere, 0.003},
      {"sphere turned inside out, one cap off",
       [] {
         Corners c = Sphere();
         RemoveWhere(c, [](double, double, double z) { return z < -8; });
         for (size_t f = 0; f < c.size() / 9; ++f) testing::Flip(c, f);
         return c;
       },
       1, sphere, 0.003},
  };
  for (const FilledCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RepairedMesh mesh = RepairMesh(c.make());
    EXPECT_EQ(mesh.check.holes, c.holes);
    EXPECT_EQ(mesh.check.holesFilled, c.holes);
    EXPECT_TRUE(mesh.check.closed);
    EXPECT_NEAR(mesh.check.volume / c.volume, 1, c.tolerance);
    ExpectClosedAndAgreeing(mesh);
  }
}

// A cap cut from a sphere comes back as a dome on the sphere, not a flat lid: the patch's
// corners stay near the sphere.
TEST(HoleFill, CapOfASphereIsADome) {
  Corners c = Sphere();
  RemoveWhere(c, [](double, double, double z) { return z < -7; });
  const RepairedMesh mesh = RepairMesh(c);
  ASSERT_EQ(mesh.check.holesFilled, 1u);
  double worst = 0;
  for (const Vertex& v : mesh.vertices)
    worst = std::max(worst, std::fabs(std::hypot(double{v.x}, double{v.y}, double{v.z}) - 10));
  EXPECT_LT(worst, 0.1);
}

TEST(HoleFill, UnfillableLoopsAreLeftAndCounted) {
  const float tetra[] = {0, 0, 0, 0, 10, 0, 10, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 10, 0, 10, 0};
  const struct {
    std::string name;
    Corners corners;
    uint64_t holes;
  } cases[] = {
      {"one facet", Corners(tetra, tetra + 9), 1},
      {"tetrahedron without its slanted face (more than half its shell)", Corners(tetra, tetra + 27), 1},
      {"a box with four of its faces gone (the hole is more than half its shell)",
       [] {
         Corners c = testing::GridCube(4, 1);
         RemoveWhere(c, [](double, double, double z) { return z > 3.99; });
         RemoveWhere(c, [](double x, double, double) { return x > 3.99; });
         RemoveWhere(c, [](double, double y, double) { return y > 3.99; });
         RemoveWhere(c, [](double, double, double z) { return z < 0.01; });
         return c;
       }(),
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RepairedMesh mesh = RepairMesh(c.corners);
    EXPECT_EQ(mesh.check.holes, c.holes);
    EXPECT_EQ(mesh.check.holesLeft, c.holes);
    EXPECT_EQ(mesh.check.holesFilled, 0u);
    EXPECT_FALSE(mesh.check.closed);
    EXPECT_EQ(mesh.facets.size(), mesh.check.facets);
  }
}

}  // namespace
}  // namespace vatcore::slicekit
