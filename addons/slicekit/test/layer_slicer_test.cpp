#include "layer_slicer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "mesh_fixtures.h"

namespace vatcore::slicekit {
namespace {

using testing::Box;
using testing::Corners;

constexpr uint32_t kSide = 64;

// Settings for a kSide × kSide image of 1 mm pixels centred on (0, 0), layers of 1 mm from z = 0.
SliceSettings Settings(uint32_t levels) {
  SliceSettings s;
  s.width = s.height = kSide;
  s.pitch = 1;
  s.layerHeight = 1;
  s.levels = levels;
  return s;
}

std::vector<uint8_t> SliceLayer(const Corners& corners, uint32_t layer, uint32_t levels,
                                LayerResult* result = nullptr) {
  LayerSlicer slicer(RepairMesh(corners), Settings(levels));
  std::vector<uint8_t> mask(kSide * kSide, 7);  // untouched pixels keep 7
  const LayerResult r = slicer.Slice(layer, mask.data());
  if (result != nullptr) *result = r;
  return mask;
}

uint64_t Lit(const std::vector<uint8_t>& mask) {
  uint64_t n = 0;
  for (uint8_t v : mask) n += v == 255 ? 1 : 0;
  return n;
}

// Brightness sum in pixels (value / 255), untouched pixels left out.
double Brightness(const std::vector<uint8_t>& mask) {
  double sum = 0;
  for (uint8_t v : mask) sum += v == 7 ? 0 : v / 255.0;
  return sum;
}

TEST(LayerSlicer, CentreRuleFillsTheBoxPixels) {
  LayerResult r;
  const std::vector<uint8_t> mask = SliceLayer(Box(-5, -3, 0, 5, 3, 4), 1, 1, &r);
  EXPECT_EQ(r.solid, 60u);
  EXPECT_EQ(Lit(mask), 60u);
  EXPECT_EQ(r.loops.loops, 1u);
  EXPECT_EQ(r.loops.joined + r.loops.closedAcross, 0u);
  // Row 32 − 3 = 29 is the box's first row, column 32 − 5 = 27 its first column.
  EXPECT_EQ(mask[29 * kSide + 27], 255);
  EXPECT_EQ(mask[29 * kSide + 37], 0);  // last column of the window, right of the box
  EXPECT_EQ(mask[35 * kSide + 27], 0);
  EXPECT_EQ(mask[28 * kSide + 27], 7);  // above the window: untouched
}

// Damaged copies of a closed mesh slice to the same layers as the mesh.
TEST(LayerSlicer, RepairedMeshesSliceLikeTheClosedOne) {
  const Corners closed = testing::Sphere(0.3f, -0.2f, 10, 9.6f, 24, 32);
  struct Damage {
    std::string name;
    Corners corners;
  };
  std::vector<Damage> damages;
  {
    Corners c = closed;
    for (size_t f = 0; f < c.size() / 9; f += 10) testing::Flip(c, f);
    damages.push_back({"every tenth facet flipped", c});
  }
  {
    Corners c = closed;
    for (size_t f : {400, 300, 200, 100}) testing::Remove(c, f);
    damages.push_back({"four facets missing", c});
  }
  {
    Corners c = closed;
    for (size_t f = 0; f < c.size() / 9; ++f) testing::Flip(c, f);
    damages.push_back({"inside out", c});
  }

  for (uint32_t levels : {1u, 4u}) {
    for (uint32_t layer = 0; layer < 20; ++layer) {
      const std::vector<uint8_t> want = SliceLayer(closed, layer, levels);
      for (const Damage& d : damages) {
        SCOPED_TRACE(d.name + ", layer " + std::to_string(layer) + ", levels " + std::to_string(levels));
        const std::vector<uint8_t> got = SliceLayer(d.corners, layer, levels);
        size_t differ = 0;
        for (size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i] ? 1 : 0;
        // A missing facet moves the outline by less than a pixel where it was.
        EXPECT_LE(differ, d.name == "four facets missing" ? 3u : 0u);
      }
    }
  }
}

// Pixels need not be square: a 1 mm square on pixels 0.125 mm wide and 0.0625 mm high covers
// 8 columns by 16 rows, centred on the image, for either rule of filling.
TEST(LayerSlicer, RowPitchScalesRowsOnly) {
  for (uint32_t levels : {1u, 16u}) {
    SliceSettings s = Settings(levels);
    s.pitch = 0.125;
    s.pitchY = 0.0625;
    s.layerHeight = 0.25;
    LayerSlicer slicer(RepairMesh(Box(-0.5f, -0.5f, 0, 0.5f, 0.5f, 1)), s);
    std::vector<uint8_t> mask(kSide * kSide, 0);
    const LayerResult r = slicer.Slice(1, mask.data());
    EXPECT_EQ(r.solid, 8u * 16u) << levels << " levels";
    uint32_t c0 = kSide, c1 = 0, r0 = kSide, r1 = 0;
    for (uint32_t row = 0; row < kSide; ++row) {
      for (uint32_t col = 0; col < kSide; ++col) {
        if (mask[row * kSide + col] < 128) continue;
        c0 = std::min(c0, col), c1 = std::max(c1, col), r0 = std::min(r0, row), r1 = std::max(r1, row);
      }
    }
    EXPECT_EQ(c0, 28u);
    EXPECT_EQ(c1, 35u);
    EXPECT_EQ(r0, 24u);
    EXPECT_EQ(r1, 39u);
  }
}

// Two facets of one band of a sphere, on fine pixels: each section through the band loses two
// pieces of one outline, which leaves two open chains to be joined to each other (closing each
// on itself would leave a sliver between the two closing chords). The holed sphere is welded,
// not repaired, so that its holes stay open.
TEST(LayerSlicer, TwoHolesInOneOutline) {
  const Corners closed = testing::Sphere(0, 0, 2.5f, 2.4f, 24, 32);
  Corners holed = closed;
  const size_t band = 32 + 10 * 64;  // the band from 2.5 mm up to 2.81 mm
  testing::Remove(holed, band + 2 * 19);
  testing::Remove(holed, band + 2 * 3);
  SliceSettings s = Settings(1);
  s.pitch = 0.0625;
  s.layerHeight = 0.1;
  for (uint32_t layer : {26u}) {
    LayerSlicer a(RepairMesh(closed), s), b(WeldMesh(holed), s);
    std::vector<uint8_t> want(kSide * kSide), got(kSide * kSide);
    a.Slice(layer, want.data());
    const LayerResult r = b.Slice(layer, got.data());
    EXPECT_EQ(r.loops.loops, 1u);
    EXPECT_EQ(r.loops.loops, 1u);
    EXPECT_EQ(r.loops.closedAcross, 2u);
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i] ? 1 : 0;
    EXPECT_EQ(differ, 0u) << "layer " << layer;
  }
}

// An open box (a tube of four walls) still has a solid section: the open ends are joined.
TEST(LayerSlicer, OpenWallsAreClosed) {
  Corners tube = Box(-4, -4, 0, 4, 4, 6);
  testing::Remove(tube, 3);
  testing::Remove(tube, 2);
  testing::Remove(tube, 1);
  testing::Remove(tube, 0);
  testing::Remove(tube, 5);  // and one triangle of a wall: a gap in each section
  LayerResult r;
  const std::vector<uint8_t> mask = SliceLayer(tube, 1, 1, &r);
  EXPECT_EQ(Lit(mask), 64u);
  EXPECT_EQ(r.loops.loops, 1u);
  EXPECT_EQ(r.loops.joined + r.loops.closedAcross, 1u);
}

TEST(LayerSlicer, CavityStaysOpenAndOverlapStaysSolid) {
  const Corners hollow = testing::Join(Box(-6, -6, 0, 6, 6, 6), Box(-2, -2, 1, 2, 2, 5));
  EXPECT_EQ(Lit(SliceLayer(hollow, 2, 1)), 144u - 16u);
  const Corners overlap = testing::Join(Box(-6, -6, 0, 2, 2, 6), Box(-2, -2, 0, 6, 6, 6));
  EXPECT_EQ(Lit(SliceLayer(overlap, 2, 1)), 64u + 64u - 16u);
}

// Anti-aliased layers: grey adds up to the covered area, whole pixels stay 0 or 255, and the
// levels are the documented values.
TEST(LayerSlicer, GreyLevelsAddUpToTheArea) {
  // A box whose sides fall inside pixels: 7.3 × 4.6 mm, 33.58 pixels of area.
  const Corners box = Box(-3.55f, -2.2f, 0, 3.75f, 2.4f, 3);
  const std::vector<uint8_t> levelValues[] = {{0, 255}, {0, 85, 170, 255}, {0, 36, 73, 109, 146, 182, 219, 255}};
  for (uint32_t levels : {2u, 4u, 8u, 16u}) {
    SCOPED_TRACE(levels);
    const std::vector<uint8_t> mask = SliceLayer(box, 1, levels);
    EXPECT_NEAR(Brightness(mask), 7.3 * 4.6, levels == 2 ? 1.0 : 0.6);
    for (uint8_t v : mask) {
      if (v == 7) continue;
      bool known = false;
      for (uint32_t l = 0; l < levels; ++l) known = known || v == LevelValue(l, levels);
      EXPECT_TRUE(known) << int(v);
    }
  }
  for (const auto& values : levelValues) {
    for (uint32_t l = 0; l < values.size(); ++l) EXPECT_EQ(LevelValue(l, values.size()), values[l]);
  }
  // The interior is solid, the outside empty.
  const std::vector<uint8_t> mask = SliceLayer(box, 1, 16);
  EXPECT_EQ(mask[32 * kSide + 32], 255);
  EXPECT_EQ(mask[20 * kSide + 32], 7);  // outside the window
  EXPECT_EQ(mask[34 * kSide + 36], 0);
}

// A polygon at an angle: exact area within a fraction of a pixel, with every level count.
TEST(LayerSlicer, SlantedOutlineArea) {
  Corners prism;
  const double a = 0.5236;  // 30°
  std::array<std::array<float, 3>, 4> lo, hi;
  const double pts[4][2] = {{-9, -5}, {9, -5}, {9, 5}, {-9, 5}};
  for (int k = 0; k < 4; ++k) {
    const double x = pts[k][0] * std::cos(a) - pts[k][1] * std::sin(a) + 0.37;
    const double y = pts[k][0] * std::sin(a) + pts[k][1] * std::cos(a) - 0.21;
    lo[k] = {static_cast<float>(x), static_cast<float>(y), 0};
    hi[k] = {static_cast<float>(x), static_cast<float>(y), 3};
  }
  testing::AddFacet(prism, lo[0], lo[2], lo[1]);
  testing::AddFacet(prism, lo[0], lo[3], lo[2]);
  testing::AddFacet(prism, hi[0], hi[1], hi[2]);
  testing::AddFacet(prism, hi[0], hi[2], hi[3]);
  for (int k = 0; k < 4; ++k) {
    const int j = (k + 1) % 4;
    testing::AddFacet(prism, lo[k], lo[j], hi[j]);
    testing::AddFacet(prism, lo[k], hi[j], hi[k]);
  }
  for (uint32_t levels : {2u, 4u, 8u, 16u}) {
    SCOPED_TRACE(levels);
    EXPECT_NEAR(Brightness(SliceLayer(prism, 1, levels)), 180.0, 1.0);
  }
}

// Meshes far outside the image, as large as floats go, or with slopes too steep for doubles:
// every level count writes the window and nothing else, and stays within its bytes.
TEST(LayerSlicer, HostileCoordinatesStayInTheWindow) {
  const float big = 3e38f;
  const std::vector<Corners> meshes = {
      Box(-big, -big, 0, big, big, 1),
      Box(1e6f, 1e6f, 0, 1e6f + 1, 1e6f + 1, 1),
      {0, 0, 0, big, 1e-30f, 1, -big, 1, 2, 0, 0, 0, 5, 5, 3, big, -big, 0},
      {-big, 0, 0, big, 1e-38f, 0.5f, 0, 1e-38f, 1, 0, 0, 0, 1e-38f, 0, 2, 3, 3, 0.25f},
  };
  for (uint32_t levels : {1u, 2u, 16u}) {
    for (size_t m = 0; m < meshes.size(); ++m) {
      SCOPED_TRACE("mesh " + std::to_string(m) + ", levels " + std::to_string(levels));
      LayerSlicer slicer(RepairMesh(meshes[m]), Settings(levels));
      std::vector<uint8_t> mask(kSide * kSide + 64, 7);
      for (uint32_t layer = 0; layer < 3; ++layer) slicer.Slice(layer, mask.data());
      for (size_t i = kSide * kSide; i < mask.size(); ++i) ASSERT_EQ(mask[i], 7);
    }
  }
}

TEST(LayerSlicer, EmptyMeshAndLayersAbove) {
  std::vector<uint8_t> mask(kSide * kSide, 7);
  LayerSlicer empty(RepairMesh({}), Settings(1));
  EXPECT_EQ(empty.Slice(0, mask.data()).solid, 0u);
  EXPECT_EQ(empty.Window().Width(), 0u);
  LayerSlicer box(RepairMesh(Box(-2, -2, 0, 2, 2, 2)), Settings(4));
  EXPECT_EQ(box.Slice(1, mask.data()).solid, 16u);
  EXPECT_EQ(box.Slice(5, mask.data()).solid, 0u);
  EXPECT_EQ(box.Slice(0, mask.data()).solid, 16u);  // asked again from the bottom
}

// Supports are in the plate frame: the model's settings below place it elsewhere (centre (3, -2),
// resting at z = 5), so supports read in the model's frame would land 3 pixels off and 5 layers
// up. A block floats from 3 to 8 mm above the plate; a pillar stands beside and under its
// right side (into it from 3 to 4 mm) on a pad. The block's right side and the pillar's long
// sides fall on pixel borders, so that no grey edge pixel of one runs along the other's edge.
struct SupportedBlock {
  Corners model = Box(-1.25f, -5.75f, 8, 9, 1, 13);  // the plate's [-4.25, 6] × [-3.75, 3] × [3, 8]
  Corners supports = testing::Join(Box(4.4f, -1, 0, 9.6f, 2, 4), Box(-8.5f, -6.5f, 0, 10.5f, 6.5f, 1));
  static SliceSettings At(double centreX, double centreY, double zMin, uint32_t levels) {
    SliceSettings s = Settings(levels);
    s.centreX = centreX;
    s.centreY = centreY;
    s.zMin = zMin;
    return s;
  }
};

// Layer `layer` of `slicer` over a zeroed image: pixels outside its window stay 0.
std::vector<uint8_t> Layer(LayerSlicer& slicer, uint32_t layer, LoopCount* loops = nullptr) {
  std::vector<uint8_t> mask(kSide * kSide, 0);
  const LayerResult r = slicer.Slice(layer, mask.data());
  if (loops != nullptr) *loops = r.loops;
  return mask;
}

TEST(LayerSlicer, SupportsSliceToTheUnionWithTheModel) {
  const SupportedBlock f;
  for (uint32_t levels : {1u, 4u}) {
    LayerSlicer model(RepairMesh(f.model), SupportedBlock::At(3, -2, 5, levels));
    LayerSlicer supports(RepairMesh(f.supports), SupportedBlock::At(0, 0, 0, levels));
    LayerSlicer both(RepairMesh(f.model), SupportedBlock::At(3, -2, 5, levels), WeldMesh(f.supports));
    EXPECT_EQ(both.Check().facets, 12u);  // the model's check
    uint64_t shared = 0, sharedGrey = 0;
    for (uint32_t layer = 0; layer < 9; ++layer) {
      SCOPED_TRACE("levels " + std::to_string(levels) + ", layer " + std::to_string(layer));
      LoopCount la, lb, lu;
      const std::vector<uint8_t> a = Layer(model, layer, &la), b = Layer(supports, layer, &lb),
                                 u = Layer(both, layer, &lu);
      // Outlines chain within each mesh: no edge of one is taken for an edge of the other.
      EXPECT_EQ(lu.loops, la.loops + lb.loops);
      EXPECT_EQ(lu.joined + lu.closedAcross, 0u);
      for (size_t i = 0; i < u.size(); ++i) {
        // One level: the union bit for bit. Grey: never darker than either, and the union
        // wherever only one of them lights the pixel.
        const bool alone = a[i] == 0 || b[i] == 0;
        if (levels == 1 || alone) {
          ASSERT_EQ(u[i], std::max(a[i], b[i])) << "pixel " << i;
        } else {
          ASSERT_GE(u[i], std::max(a[i], b[i])) << "pixel " << i;
        }
        if (!alone) {
          ++shared;
          sharedGrey += u[i] != 255 ? 1 : 0;
        }
      }
    }
    // The pillar's top reaches into the block: pixels lit by both, solid where they overlap.
    EXPECT_GT(shared, 0u);
    EXPECT_EQ(sharedGrey, 0u);
  }
}

// An open model beside supports of the same shape, whose edges therefore carry the same
// numbers within their own mesh: outline ends at the model's hole must not chain into the
// supports' section.
TEST(LayerSlicer, OpenModelOutlinesStayApartFromTheSupports) {
  const Corners supports = Box(7, -3, 0, 17, 3, 4);
  for (size_t side = 4; side < 12; ++side) {
    SCOPED_TRACE("side facet " + std::to_string(side) + " missing");
    Corners model = Box(-5, -3, 0, 5, 3, 4);
    testing::Remove(model, side);
    std::vector<uint8_t> mask(kSide * kSide, 0);
    const LayerResult alone = LayerSlicer(RepairMesh(model), Settings(1)).Slice(1, mask.data());
    const LayerResult both = LayerSlicer(RepairMesh(model), Settings(1), WeldMesh(supports)).Slice(1, mask.data());
    EXPECT_EQ(both.solid, alone.solid + 60);
    EXPECT_EQ(both.loops.loops, alone.loops.loops + 1);
    EXPECT_EQ(both.loops.joined + both.loops.closedAcross, alone.loops.joined + alone.loops.closedAcross);
  }
}

TEST(LayerSlicer, WindowGrowsToTheSupports) {
  const SupportedBlock f;
  const RasterWindow model = LayerSlicer(RepairMesh(f.model), SupportedBlock::At(3, -2, 5, 1)).Window();
  const RasterWindow both =
      LayerSlicer(RepairMesh(f.model), SupportedBlock::At(3, -2, 5, 1), WeldMesh(f.supports)).Window();
  // The block spans columns 27.75 to 38, rows 29 to 35.75; the pad columns 23.5 to 42.5, rows
  // 25.5 to 38.5.
  EXPECT_EQ(model.x0, 27u);
  EXPECT_EQ(model.x1, 39u);
  EXPECT_EQ(both.x0, 23u);
  EXPECT_EQ(both.y0, 25u);
  EXPECT_EQ(both.x1, 44u);
  EXPECT_EQ(both.y1, 40u);
  // Clipped to the image: a pad wider than the plate.
  const RasterWindow clipped =
      LayerSlicer(RepairMesh(f.model), SupportedBlock::At(3, -2, 5, 1), WeldMesh(Box(-40, -3, 0, 40, 3, 1))).Window();
  EXPECT_EQ(clipped.x0, 0u);
  EXPECT_EQ(clipped.x1, kSide);
  EXPECT_EQ(clipped.y0, model.y0);
}

// The supports are welded, not repaired: a shell wholly inside another is more of the solid, not
// a cavity, and no facet is turned.
TEST(LayerSlicer, NestedSupportShellStaysSolid) {
  const Corners nested = testing::Join(Box(-6, -6, 0, 6, 6, 6), Box(-2, -2, 1, 2, 2, 5));
  const RepairedMesh welded = WeldMesh(nested);
  EXPECT_EQ(welded.check.facets, 24u);
  EXPECT_EQ(welded.check.edges, 36u);
  EXPECT_TRUE(welded.check.closed);
  EXPECT_EQ(welded.check.cavities + welded.check.flipped, 0u);
  for (uint32_t levels : {1u, 4u}) {
    SCOPED_TRACE(levels);
    LayerSlicer slicer(RepairMesh({}), Settings(levels), welded);
    std::vector<uint8_t> mask(kSide * kSide, 0);
    EXPECT_EQ(slicer.Slice(2, mask.data()).solid, 144u);
    EXPECT_EQ(Lit(mask), 144u);
  }
}

}  // namespace
}  // namespace vatcore::slicekit
