#include "support_mesh.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "support_scenes.h"

namespace vatcore::slicekit {
namespace {

using Corner = std::array<float, 3>;

// Per shell: every directed edge is matched by the same edge the other way, exactly once (closed
// and consistently wound), and the signed volume is positive (facing out).
void ExpectClosedOutward(const SupportMesh& mesh, const std::string& name) {
  ASSERT_EQ(mesh.corners.size() % 9, 0u);
  double total = 0;
  for (size_t s = 0; s < mesh.shells.size(); ++s) {
    const size_t first = mesh.shells[s], end = s + 1 < mesh.shells.size() ? mesh.shells[s + 1] : mesh.Triangles();
    std::map<std::pair<Corner, Corner>, int> edges;
    double volume = 0;
    for (size_t t = first; t < end; ++t) {
      const float* f = &mesh.corners[t * 9];
      const Corner c[3] = {{f[0], f[1], f[2]}, {f[3], f[4], f[5]}, {f[6], f[7], f[8]}};
      for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(std::isfinite(c[k][0]) && std::isfinite(c[k][1]) && std::isfinite(c[k][2])) << name;
        ++edges[{c[k], c[(k + 1) % 3]}];
      }
      const double ax = c[0][0], ay = c[0][1], az = c[0][2], bx = c[1][0], by = c[1][1], bz = c[1][2];
      const double cx = c[2][0], cy = c[2][1], cz = c[2][2];
      volume += (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6;
    }
    for (const auto& [edge, count] : edges) {
      ASSERT_EQ(count, 1) << name << ", shell " << s << ": an edge used twice the same way";
      const auto back = edges.find({edge.second, edge.first});
      ASSERT_TRUE(back != edges.end()) << name << ", shell " << s << ": an open edge";
    }
    EXPECT_GT(volume, 0) << name << ", shell " << s;
    total += volume;
  }
  EXPECT_NEAR(mesh.volume, total, 1e-6 * std::max(1.0, total)) << name;
}

TEST(SupportMesh, ShellsAreClosedAndFaceOutward) {
  std::vector<testing::Scene> scenes;
  for (uint32_t seed = 1; seed <= 25; ++seed) {
    testing::Scene s = testing::RandomScene(seed);
    s.sizes.sides = 6 + seed % 3 * 13;
    scenes.push_back(s);
  }
  for (const testing::Scene& s : scenes) {
    const SupportStructure structure = BuildSupports(s.points, testing::Columns(s), s.sizes);
    const SupportMesh mesh = MeshSupports(structure);
    const size_t parts =
        structure.tips.size() + structure.braces.size() + structure.bases.size() + structure.pad.size();
    size_t segments = 0;
    for (const SupportPillar& p : structure.pillars) segments += p.segments.size();
    EXPECT_EQ(mesh.shells.size(), parts + segments) << s.name;
    ExpectClosedOutward(mesh, s.name);
  }
}

TEST(SupportMesh, OneCylinderAndOneSlabHaveTheirFacetCountsAndVolumes) {
  SupportStructure s;
  s.sides = 8;
  s.pillars.push_back({0, {{{0, 0, 3}, {0, 0, 1}, 1, 1}}, Landing::kPad});
  s.pad.push_back({{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}}, 1});
  const SupportMesh mesh = MeshSupports(s);
  ASSERT_EQ(mesh.shells.size(), 2u);
  EXPECT_EQ(mesh.shells[1], 32u);          // 8 sides × (2 wall + 2 cap) triangles
  EXPECT_EQ(mesh.Triangles(), 32u + 12u);  // 2 + 2 caps, 8 walls
  // An octagon of circumradius 1 (area 2√2) 2 mm tall; a frustum of squares 2 and 4 mm wide.
  EXPECT_NEAR(mesh.volume, 2 * 2 * std::sqrt(2.0) + (4 + 16 + 8) / 3.0, 1e-9);
  ExpectClosedOutward(mesh, "cylinder and slab");
}

}  // namespace
}  // namespace vatcore::slicekit
