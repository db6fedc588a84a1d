// slicekit: the repair of a mesh and the slicing of one layer, against one sequential read of a
// layer mask of the same screen (the least any per-layer stage costs), measured in the same run.
// The model is a torus of 200 000 facets lying flat on a 1440 × 2560 screen of 47.25 µm pixels,
// 18 mm tall in layers of 0.05 mm; each iteration slices the next layer (bottom up, then again).
// The support structure: a ball 40 mm across lifted 10 mm over a 3840 × 2400 screen of 35 µm
// pixels, on a stand 10 mm across that rises from the plate into it, in layers of 0.05 mm; 251
// points on a grid under the ball (those near the stand lean around it or land on it), built
// with its mesh, against adding the model's layers to the columns.
// The hole filling: the repair of a torus of 1 000 000 facets with 100 holes (blocks of 3 × 3
// quads removed, spread over the surface) against the repair of the same torus closed.
// Then one layer of thousands of small separate triangles (every chain end open), scattered over
// the screen or clustered into a few pixels: the slicing of the layer, and the joining of its chain
// ends against the plain formulation (every pair within the gap listed and sorted).
// The pre-print checks: a hollow two-chambered box on a 3840 × 2400 and an 11520 × 5120 screen
// (the window 60 % of each side), its walls 40 px, a wall 3 px thin and a grid of 2 × 2 px pins in
// its chambers, layers cycling floor, six walls, ceiling with a vent (a trap, a cup and the thin
// groups every cycle); each iteration checks the next layer with a thin width of 6 px, against
// the floating-group check of the same layer.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "floating_check.h"
#include "layer_raster.h"
#include "layer_slicer.h"
#include "mesh_repair.h"
#include "plain_section_loops.h"
#include "print_check.h"
#include "ratio_reporter.h"
#include "support_columns.h"
#include "support_mesh.h"
#include "support_tree.h"

namespace {

namespace slicekit = vatcore::slicekit;

constexpr uint32_t kWidth = 1440, kHeight = 2560;
constexpr double kPitch = 0.04725, kLayerHeight = 0.05;
constexpr uint32_t kLayers = 360;

const std::vector<float>& Torus() {
  static const std::vector<float> corners = [] {
    const int around = 500, across = 200;
    const double pi = 3.14159265358979323846;
    auto point = [&](int i, int j) {
      const double u = 2 * pi * (i % around) / around, v = 2 * pi * (j % across) / across;
      const double r = 20 + 9 * std::cos(v);
      return std::array<float, 3>{float(r * std::cos(u)), float(r * std::sin(u)), float(9 + 9 * std::sin(v))};
    };
    std::vector<float> f;
    for (int i = 0; i < around; ++i) {
      for (int j = 0; j < across; ++j) {
        const auto a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
        for (const auto& p : {a, b, c, a, c, d}) f.insert(f.end(), p.begin(), p.end());
      }
    }
    return f;
  }();
  return corners;
}

// A torus of 1000 × 500 quads (1 000 000 facets), closed or with 100 holes of 3 × 3 quads.
std::vector<float> BigTorus(bool holed) {
  const int around = 1000, across = 500;
  const double pi = 3.14159265358979323846;
  auto point = [&](int i, int j) {
    const double u = 2 * pi * (i % around) / around, v = 2 * pi * (j % across) / across;
    const double r = 20 + 9 * std::cos(v);
    return std::array<float, 3>{float(r * std::cos(u)), float(r * std::sin(u)), float(9 + 9 * std::sin(v))};
  };
  std::vector<uint8_t> gone(size_t{around} * across, 0);
  if (holed) {
    for (int k = 0; k < 100; ++k) {
      const int i0 = k * 10, j0 = (k * 37) % (across - 3);
      for (int i = i0; i < i0 + 3; ++i) {
        for (int j = j0; j < j0 + 3; ++j) gone[size_t(i) * across + j] = 1;
      }
    }
  }
  std::vector<float> f;
  f.reserve(size_t{around} * across * 18);
  for (int i = 0; i < around; ++i) {
    for (int j = 0; j < across; ++j) {
      if (gone[size_t(i) * across + j]) continue;
      const auto a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
      for (const auto& p : {a, b, c, a, c, d}) f.insert(f.end(), p.begin(), p.end());
    }
  }
  return f;
}

void RepairBig(benchmark::State& state, bool holed) {
  const std::vector<float> corners = BigTorus(holed);
  for (auto _ : state) {
    const slicekit::RepairedMesh mesh = slicekit::RepairMesh(corners);
    if (holed && mesh.check.holesFilled != 100) state.SkipWithError("not every hole was filled");
    benchmark::DoNotOptimize(mesh.check.volume);
  }
}
void BM_RepairClosed1M(benchmark::State& state) { RepairBig(state, false); }
void BM_RepairHoled1M(benchmark::State& state) { RepairBig(state, true); }
BENCHMARK(BM_RepairClosed1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairHoled1M)->Unit(benchmark::kMillisecond);

slicekit::SliceSettings Settings(uint32_t levels) {
  slicekit::SliceSettings s;
  s.pitch = kPitch;
  s.width = kWidth;
  s.height = kHeight;
  s.layerHeight = kLayerHeight;
  s.levels = levels;
  return s;
}

void BM_RepairMesh(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(slicekit::RepairMesh(Torus()).check.volume);
}
BENCHMARK(BM_RepairMesh)->Unit(benchmark::kMillisecond);

void SliceLayers(benchmark::State& state, uint32_t levels) {
  slicekit::LayerSlicer slicer(slicekit::RepairMesh(Torus()), Settings(levels));
  std::vector<uint8_t> mask(size_t{kWidth} * kHeight);
  uint32_t layer = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(slicer.Slice(layer, mask.data()).solid);
    layer = (layer + 1) % kLayers;
  }
}
void BM_SliceLayerPlain(benchmark::State& state) { SliceLayers(state, 1); }
void BM_SliceLayerGrey(benchmark::State& state) { SliceLayers(state, 16); }
BENCHMARK(BM_SliceLayerPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliceLayerGrey)->Unit(benchmark::kMillisecond);

void BM_MaskRead(benchmark::State& state) {
  std::vector<uint8_t> mask(size_t{kWidth} * kHeight, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::accumulate(mask.begin(), mask.end(), uint64_t{0}));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MaskRead)->Unit(benchmark::kMillisecond);

// Separate triangles about 0.2 mm across (4 pixels), each standing across the plane of layer 0,
// their corners within `spread` mm of a random point of the screen (or of its centre).
std::vector<float> SeparateTriangles(uint32_t count, bool clustered) {
  std::mt19937 random(count);
  const double w = kWidth * kPitch, h = kHeight * kPitch;
  std::uniform_real_distribution<double> across(-0.1, 0.1), near(-0.07, 0.07);
  std::uniform_real_distribution<double> atX(-w / 2 + 0.2, w / 2 - 0.2), atY(-h / 2 + 0.2, h / 2 - 0.2);
  std::vector<float> corners;
  for (uint32_t t = 0; t < count; ++t) {
    const double x = clustered ? near(random) : atX(random), y = clustered ? near(random) : atY(random);
    const double zs[3] = {0, 0.1, 0.05};  // one corner below the cut at 0.025 mm, two above
    for (double z : zs) {
      corners.insert(corners.end(), {float(x + across(random)), float(y + across(random)), float(z)});
    }
  }
  return corners;
}

// The segments of such a layer as the slicer cuts them: one per triangle, about 4 pixels long,
// between two mesh edges of its own.
std::vector<slicekit::Segment> SeparateSegments(uint32_t count, bool clustered) {
  std::mt19937 random(count);
  std::uniform_real_distribution<double> step(-4, 4), near(-1.5, 1.5);
  std::uniform_real_distribution<double> atX(4, kWidth - 4), atY(4, kHeight - 4);
  std::vector<slicekit::Segment> segments;
  for (uint32_t t = 0; t < count; ++t) {
    const double x = clustered ? kWidth / 2 + near(random) : atX(random);
    const double y = clustered ? kHeight / 2 + near(random) : atY(random);
    segments.push_back({x, y, x + step(random), y + step(random), 3 * t, 3 * t + 1});
  }
  return segments;
}

void SliceSeparate(benchmark::State& state, bool clustered) {
  slicekit::SliceSettings settings = Settings(1);
  settings.layerHeight = 0.05;
  slicekit::LayerSlicer slicer(
      slicekit::RepairMesh(SeparateTriangles(static_cast<uint32_t>(state.range(0)), clustered)), settings);
  std::vector<uint8_t> mask(size_t{kWidth} * kHeight);
  slicekit::LayerResult result;
  for (auto _ : state) {
    result = slicer.Slice(0, mask.data());
    benchmark::DoNotOptimize(result.solid);
  }
  state.counters["joined"] = result.loops.joined;
}
void BM_SeparateTrianglesScattered(benchmark::State& state) { SliceSeparate(state, false); }
void BM_SeparateTrianglesClustered(benchmark::State& state) { SliceSeparate(state, true); }
BENCHMARK(BM_SeparateTrianglesScattered)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeparateTrianglesClustered)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);

void JoinSeparate(benchmark::State& state, bool clustered, bool plain) {
  const std::vector<slicekit::Segment> segments = SeparateSegments(static_cast<uint32_t>(state.range(0)), clustered);
  std::vector<slicekit::Segment> work;
  slicekit::LoopCount count;
  for (auto _ : state) {
    work = segments;
    count = plain ? slicekit::testing::PlainCloseLoops(work, 2) : slicekit::CloseLoops(work, 2);
    benchmark::DoNotOptimize(work.data());
  }
  state.counters["joined"] = count.joined;
}
void BM_JoinScattered(benchmark::State& state) { JoinSeparate(state, false, false); }
void BM_JoinClustered(benchmark::State& state) { JoinSeparate(state, true, false); }
void BM_JoinScatteredPlain(benchmark::State& state) { JoinSeparate(state, false, true); }
void BM_JoinClusteredPlain(benchmark::State& state) { JoinSeparate(state, true, true); }
BENCHMARK(BM_JoinScattered)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinClustered)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);
// The plain list of pairs takes 16 bytes a pair: clustered, 4000 ends make 256 MB of it.
BENCHMARK(BM_JoinScatteredPlain)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinClusteredPlain)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

constexpr uint32_t kScreenW = 3840, kScreenH = 2400;
constexpr double kScreenPitch = 0.035, kBallRadius = 20, kBallCentre = 30, kStandRadius = 5;
constexpr uint32_t kBallLayers = 1000;

// Fills layer `layer` of the ball on its stand into `plane` (cleared first).
void BallPlane(uint32_t layer, std::vector<uint64_t>& plane) {
  const size_t words = slicekit::BitWordsPerRow(kScreenW);
  std::fill(plane.begin(), plane.end(), 0);
  const double z = (layer + 0.5) * kLayerHeight, dz = z - kBallCentre;
  const double ball = dz * dz < kBallRadius * kBallRadius ? std::sqrt(kBallRadius * kBallRadius - dz * dz) : -1;
  const double r = std::max(ball, z < kBallCentre ? kStandRadius : -1.0);
  if (r < 0) return;
  for (uint32_t row = 0; row < kScreenH; ++row) {
    const double y = (kScreenH / 2.0 - row - 0.5) * kScreenPitch;
    if (std::fabs(y) >= r) continue;
    const double half = std::sqrt(r * r - y * y) / kScreenPitch;
    const auto c0 = static_cast<uint32_t>(std::max(0.0, kScreenW / 2.0 - half));
    const auto c1 = static_cast<uint32_t>(std::min<double>(kScreenW, kScreenW / 2.0 + half));
    for (uint32_t c = c0; c < c1; ++c) plane[row * words + c / 64] |= uint64_t{1} << (c % 64);
  }
}

slicekit::SupportColumns BallColumns(benchmark::State* state) {
  slicekit::SupportColumns columns(kScreenW, kScreenH, kScreenPitch, kLayerHeight,
                                   slicekit::SupportColumns::CellPixelsFor(kScreenPitch));
  std::vector<uint64_t> plane(slicekit::BitWordsPerRow(kScreenW) * kScreenH);
  for (uint32_t layer = 0; layer < kBallLayers; ++layer) {
    if (state != nullptr) state->PauseTiming();
    BallPlane(layer, plane);
    if (state != nullptr) state->ResumeTiming();
    columns.AddLayer(layer, plane.data());
  }
  columns.Finish();
  return columns;
}

// 17 × 17 points 1.5 mm apart but those on the stand (251), each at the ball's underside over
// its pixel.
std::vector<slicekit::SupportPoint> BallPoints() {
  std::vector<slicekit::SupportPoint> points;
  for (int i = 0; i < 17; ++i) {
    for (int j = 0; j < 17; ++j) {
      const double x = (i - 8) * 1.5, y = (j - 8) * 1.5;
      if (x * x + y * y < (kStandRadius + 0.2) * (kStandRadius + 0.2)) continue;
      const auto column = static_cast<uint32_t>(x / kScreenPitch + kScreenW / 2.0);
      const auto row = static_cast<uint32_t>(kScreenH / 2.0 - y / kScreenPitch);
      const double under = kBallCentre - std::sqrt(kBallRadius * kBallRadius - x * x - y * y);
      points.push_back({static_cast<uint32_t>(std::ceil(under / kLayerHeight - 0.5)), column, row, false});
    }
  }
  return points;
}

void BM_SupportAddLayers(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BallColumns(&state).RunCount());
}
BENCHMARK(BM_SupportAddLayers)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SupportBuild(benchmark::State& state) {
  const slicekit::SupportColumns columns = BallColumns(nullptr);
  const std::vector<slicekit::SupportPoint> points = BallPoints();
  size_t pillars = 0, braces = 0, triangles = 0;
  for (auto _ : state) {
    const slicekit::SupportStructure s = slicekit::BuildSupports(points, columns, slicekit::SupportSizes{});
    const slicekit::SupportMesh mesh = slicekit::MeshSupports(s);
    pillars = s.pillars.size();
    braces = s.braces.size();
    triangles = mesh.Triangles();
    benchmark::DoNotOptimize(mesh.corners.data());
  }
  state.counters["pillars"] = double(pillars);
  state.counters["braces"] = double(braces);
  state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_SupportBuild)->Unit(benchmark::kMillisecond);

// The pre-print check scene on a `width` × `height` screen.
struct CheckScene {
  uint16_t width, height;
  uint16_t x0, y0, x1, y1;
  std::vector<std::vector<uint64_t>> planes;  // floor, 6 walls, ceiling
};

const CheckScene& CheckSceneOf(uint16_t width, uint16_t height) {
  static std::vector<CheckScene> scenes;
  for (const CheckScene& s : scenes) {
    if (s.width == width && s.height == height) return s;
  }
  CheckScene s{width, height, 0, 0, 0, 0, {}};
  const uint32_t w = width * 3 / 5, h = height * 3 / 5, wall = 40;
  s.x0 = static_cast<uint16_t>((width - w) / 2);
  s.y0 = static_cast<uint16_t>((height - h) / 2);
  s.x1 = static_cast<uint16_t>(s.x0 + w);
  s.y1 = static_cast<uint16_t>(s.y0 + h);
  const size_t perRow = (width + 63) / 64;
  auto fill = [&](std::vector<uint64_t>& plane, uint32_t xa, uint32_t ya, uint32_t xb, uint32_t yb, bool solid) {
    for (uint32_t y = s.y0 + ya; y < s.y0 + yb; ++y) {
      for (uint32_t x = s.x0 + xa; x < s.x0 + xb; ++x) {
        uint64_t& word = plane[y * perRow + x / 64];
        const uint64_t bit = uint64_t{1} << (x % 64);
        word = solid ? word | bit : word & ~bit;
      }
    }
  };
  std::vector<uint64_t> floor(perRow * height, 0);
  fill(floor, 0, 0, w, h, true);
  std::vector<uint64_t> walls = floor;
  fill(walls, wall, wall, w / 2 - wall / 2, h - wall, false);      // left chamber
  fill(walls, w / 2 + wall / 2, wall, w - wall, h - wall, false);  // right chamber
  fill(walls, wall, h / 3, w / 2 - wall / 2, h / 3 + 3, true);     // a thin wall across the left one
  for (uint32_t py = wall + 50; py + 2 < h - wall; py += 100) {
    for (uint32_t px = w / 2 + wall / 2 + 50; px + 2 < w - wall; px += 100) fill(walls, px, py, px + 2, py + 2, true);
  }
  std::vector<uint64_t> ceiling = floor;
  fill(ceiling, w * 3 / 4, h / 2, w * 3 / 4 + 20, h / 2 + 20, false);  // the vent of the right chamber
  s.planes = {floor, walls, walls, walls, walls, walls, walls, ceiling};
  scenes.push_back(std::move(s));
  return scenes.back();
}

void BM_PrintCheck(benchmark::State& state) {
  const CheckScene& s = CheckSceneOf(static_cast<uint16_t>(state.range(0)), static_cast<uint16_t>(state.range(1)));
  slicekit::PrintCheckOptions o;
  o.width = s.width;
  o.height = s.height;
  o.x0 = s.x0;
  o.y0 = s.y0;
  o.x1 = s.x1;
  o.y1 = s.y1;
  o.thinWidth = 6;
  o.peelFactor = 2;
  o.peelMinPixels = 1000;
  slicekit::PrintCheck check(o);
  size_t k = 0, found = 0;
  for (auto _ : state) {
    const slicekit::PrintCheckFindings f = check.Add(s.planes[k++ % s.planes.size()].data());
    found += f.cups.size() + f.traps.size() + f.thin.size();
    benchmark::DoNotOptimize(f.solid);
  }
  state.counters["findings"] = double(found);
}
BENCHMARK(BM_PrintCheck)->Args({3840, 2400})->Args({11520, 5120})->Unit(benchmark::kMillisecond);

void BM_FloatingCheck(benchmark::State& state) {
  const CheckScene& s = CheckSceneOf(static_cast<uint16_t>(state.range(0)), static_cast<uint16_t>(state.range(1)));
  slicekit::FloatingCheck check(s.width, s.height);
  size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(check.Add(s.planes[k++ % s.planes.size()].data()).size());
}
BENCHMARK(BM_FloatingCheck)->Args({3840, 2400})->Args({11520, 5120})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vatcore::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nslicekit time / one read of a 1440 x 2560 mask (same run):\n");
  reporter.PrintRatio("one layer, black and white", "BM_SliceLayerPlain", "BM_MaskRead");
  reporter.PrintRatio("one layer, 16 levels", "BM_SliceLayerGrey", "BM_MaskRead");
  reporter.PrintRatio("repair of 200 000 facets", "BM_RepairMesh", "BM_MaskRead");
  std::printf("\nrepair with holes filled / repair of the same mesh closed (same run):\n");
  reporter.PrintRatio("1 000 000 facets, 100 holes", "BM_RepairHoled1M", "BM_RepairClosed1M");
  std::printf("\nsupport structure / adding the model's layers to the columns (same run):\n");
  reporter.PrintRatio("251 points under a ball on a stand, 1000 layers of 3840 x 2400", "BM_SupportBuild",
                      "BM_SupportAddLayers");
  std::printf("\nplain joins (every pair within the gap sorted) / joins (same run):\n");
  for (const char* spread : {"Scattered", "Clustered"}) {
    for (const char* n : {"2000", "4000", "8000", "32000"}) {
      const std::string join = std::string("BM_Join") + spread;
      reporter.PrintRatio(std::string(spread) + ", " + n + " separate triangles", join + "Plain/" + n, join + "/" + n);
    }
  }
  std::printf("\npre-print checks / floating-group check of the same layer (same run):\n");
  reporter.PrintRatio("hollow box, 3840 x 2400", "BM_PrintCheck/3840/2400", "BM_FloatingCheck/3840/2400");
  reporter.PrintRatio("hollow box, 11520 x 5120", "BM_PrintCheck/11520/5120", "BM_FloatingCheck/11520/5120");
  benchmark::Shutdown();
  return 0;
}
