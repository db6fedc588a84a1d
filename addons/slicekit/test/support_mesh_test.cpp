#include "support_mesh.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "layer_slicer.h"
#include "mesh_repair.h"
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

// On pixels 0.019 mm wide and 0.024 mm high, a point's pillar, meshed and sliced by the slicer
// with the same pitches, stands on the point's own pixel: the pixels lit in a layer across the
// pillar cover the point and are centred on it. Points far from the middle of the screen, where
// a pitch wrong along either axis moves the pillar by many pixels.
TEST(SupportMesh, PillarsOfNonSquarePixelsSliceOverTheirPoints) {
  struct Case {
    uint32_t column, row;
  };
  const Case cases[] = {{40, 30}, {350, 270}, {60, 250}, {330, 50}, {200, 150}};
  for (const Case& c : cases) {
    testing::Scene s;
    s.width = 400, s.height = 300;
    s.pitch = 0.019, s.pitchY = 0.024;
    s.layers = 230;
    s.boxes = {{0, 400, 0, 300, 200, 220}};
    s.points = {{200, c.column, c.row, false}};
    const SupportColumns columns = testing::Columns(s, SupportColumns::CellPixelsFor(0.019));
    const SupportStructure structure = BuildSupports(s.points, columns, s.sizes);
    ASSERT_EQ(structure.pillars.size(), 1u) << c.column << ", " << c.row;
    const SupportMesh mesh = MeshSupports(structure);

    SliceSettings settings;
    settings.pitch = s.pitch;
    settings.pitchY = s.pitchY;
    settings.width = s.width;
    settings.height = s.height;
    settings.layerHeight = s.layerHeight;
    LayerSlicer slicer(RepairMesh({}), settings, WeldMesh(mesh.corners));
    std::vector<uint8_t> mask(size_t{s.width} * s.height, 0);
    slicer.Slice(120, mask.data());  // Z 6.025 mm: the pillar alone, between the pad and the tip
    EXPECT_EQ(mask[size_t{c.row} * s.width + c.column], 255) << c.column << ", " << c.row;
    double lit = 0, sumColumn = 0, sumRow = 0;
    for (uint32_t row = 0; row < s.height; ++row) {
      for (uint32_t column = 0; column < s.width; ++column) {
        if (mask[size_t{row} * s.width + column] == 0) continue;
        ++lit, sumColumn += column, sumRow += row;
      }
    }
    // A pillar 1 mm across: about 53 columns by 42 rows.
    ASSERT_GT(lit, 1000) << c.column << ", " << c.row;
    EXPECT_NEAR(sumColumn / lit, c.column, 0.5) << c.column << ", " << c.row;
    EXPECT_NEAR(sumRow / lit, c.row, 0.5) << c.column << ", " << c.row;
  }
}

}  // namespace
}  // namespace vatcore::slicekit
