// meshkit against its peers, measured in the same run:
//   QuickHull  vs qhull (libqhull_r, triangulated output "Qt"), when qhull is installed;
//   IndexUni   vs a std::unordered_map<std::string, uint32_t> keyed by the {fmt} text;
//   GlobalNormal vs one plain read of the same floats.
// Prints Google Benchmark's table, then one ratio per pair (meshkit CPU time / peer CPU time;
// CPU time, as the machine may be shared and every measured call is single-threaded).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "global_normal.h"
#include "hull_of_points.h"
#include "key_text.h"
#include "vertex_weld.h"

#if MESHKIT_BENCH_QHULL
#include <libqhull_r/qhull_ra.h>
#endif

namespace {

namespace meshkit = vatcore::meshkit;
using meshkit::FloatInput;

// Wraps the vector's float storage as raw bytes plus the vector's float count, so each benchmark
// passes its cached cloud to meshkit without building a new buffer per iteration.
FloatInput Input(const std::vector<float>& floats) {
  return FloatInput{reinterpret_cast<const uint8_t*>(floats.data()), floats.size()};
}

// ---- Point clouds ---------------------------------------------------------------------------

std::vector<float> CubeCloud(size_t n) {
  // A fixed seed makes the cloud the same in every run. Each generator uses its own seed (1, 2,
  // 3).
  std::mt19937 random(1);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> f(3 * n);
  for (float& v : f) v = u(random);
  return f;
}

// Each Gaussian triple is divided by its length, which puts every point on the unit sphere.
// Samples shorter than 1e-3 are dropped so that the division never runs near zero.
std::vector<float> SphereCloud(size_t n) {
  std::mt19937 random(2);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<float> f;
  f.reserve(3 * n);
  while (f.size() < 3 * n) {
    const float x = g(random), y = g(random), z = g(random);
    const float l = std::sqrt(x * x + y * y + z * z);
    if (l < 1e-3f) continue;
    f.insert(f.end(), {x / l, y / l, z / l});
  }
  return f;
}

// The vertices of a torus (ring radius 1, tube radius 0.3) tessellated `around` × `across`.
std::vector<float> TorusCloud(int around, int across) {
  // 1000 × 500 gives 500 000 vertices, or 1.5 million floats.
  std::vector<float> f;
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < around; ++i) {
    for (int j = 0; j < across; ++j) {
      const double u = 2 * pi * i / around, v = 2 * pi * j / across;
      const double ring = 1.0 + 0.3 * std::cos(v);
      f.insert(f.end(), {float(ring * std::cos(u)), float(ring * std::sin(u)), float(0.3 * std::sin(v))});
    }
  }
  return f;
}

// Builds each cloud once per process and caches it. Because the lookup happens before the timed
// loop, generation is never timed. Returned references stay valid because std::map nodes do not
// move when new keys are inserted. Any index other than 0–3 gives the torus, which matches entry 4
// of kCloudNames.
const std::vector<float>& Cloud(int which) {
  static std::map<int, std::vector<float>> clouds;
  auto it = clouds.find(which);
  if (it != clouds.end()) return it->second;
  std::vector<float> f;
  switch (which) {
    case 0:
      f = CubeCloud(100000);
      break;
    case 1:
      f = CubeCloud(1000000);
      break;
    case 2:
      f = SphereCloud(100000);
      break;
    case 3:
      f = SphereCloud(1000000);
      break;
    default:
      f = TorusCloud(1000, 500);
      break;  // 500 000 vertices
  }
  return clouds.emplace(which, std::move(f)).first->second;
}

const char* const kCloudNames[] = {"cube/100k", "cube/1M", "sphere/100k", "sphere/1M", "torus/500k"};

std::ostream& NullStream() {
  // An ostream built with a null buffer has badbit set, so everything written to it is discarded.
  // HullOfPoints gets two of these, so its output costs nothing and appears nowhere.
  static std::ostream null(nullptr);
  return null;
}

void BM_QuickHull(benchmark::State& state) {
  const std::vector<float>& cloud = Cloud(int(state.range(0)));
  // These hold the last iteration's sizes. They are reported as counters so both hull programs can
  // be checked to give comparable output.
  size_t triangles = 0, vertices = 0;
  for (auto _ : state) {
    const meshkit::ConvexHull hull = meshkit::HullOfPoints(Input(cloud), NullStream(), NullStream());
    triangles = hull.indexBuffer().size() / 3;
    vertices = hull.vertexBuffer().size();
    // Keeps the hull's index storage observable so the optimiser cannot drop the call.
    benchmark::DoNotOptimize(hull.indexBuffer().data());
  }
  state.counters["triangles"] = double(triangles);
  state.counters["vertices"] = double(vertices);
  state.SetLabel(kCloudNames[state.range(0)]);
}

#if MESHKIT_BENCH_QHULL
// qhull on the same points (as doubles, converted before timing), triangulated, with the
// triangle list read out like meshkit's. range(1) = 1 adds "W<t>": points less than t above
// a facet are not added, t being meshkit's own tolerance for the cloud (0.0001 × the largest
// |coordinate|), so that both keep about the same vertices.
void BM_Qhull(benchmark::State& state) {
  const std::vector<float>& cloud = Cloud(int(state.range(0)));
  // The floats are converted to qhull's coordT once, outside the timed loop, so both sides are
  // timed on the hull alone.
  std::vector<coordT> points(cloud.begin(), cloud.end());
  float largest = 0.0f;
  for (const float v : cloud) largest = std::max(largest, std::fabs(v));
  // Range 1 appends the W option. The 64-byte buffer holds "qhull Qt W" plus a %.9g number.
  char options[64] = "qhull Qt";
  if (state.range(1) == 1)
    std::snprintf(options, sizeof options, "qhull Qt W%.9g", double(meshkit::kHullTolerance * largest));
  size_t triangles = 0, vertices = 0;
  for (auto _ : state) {
    qhT qhData;
    qhT* qh = &qhData;
    // qhull is set up fresh in each iteration on a stack qhT, with errors going to stderr.
    qh_zero(qh, stderr);
    // False tells qhull not to free the caller's points array, which is reused by every iteration.
    const int status = qh_new_qhull(qh, 3, int(cloud.size() / 3), points.data(), False, options, nullptr, stderr);
    std::vector<uint32_t> indices;
    if (status == 0) {
      facetT* facet;
      // With Qt every facet is a triangle. qh_pointid maps each facet vertex back to its input
      // index, giving three indices per facet, as in meshkit's index buffer.
      FORALLfacets {
        vertexT *vertex, **vertexp;
        FOREACHvertex_(facet->vertices) indices.push_back(uint32_t(qh_pointid(qh, vertex->point)));
      }
      vertices = size_t(qh->num_vertices);
    }
    // On a nonzero status no indices are collected, so triangles becomes 0 and vertices keeps its
    // earlier value.
    triangles = indices.size() / 3;
    benchmark::DoNotOptimize(indices.data());
    // Freeing both the long and short memory in every iteration keeps memory from growing across
    // iterations.
    qh_freeqhull(qh, !qh_ALL);
    int curlong, totlong;
    qh_memfreeshort(qh, &curlong, &totlong);
  }
  state.counters["triangles"] = double(triangles);
  state.counters["vertices"] = double(vertices);
  state.SetLabel(std::string(kCloudNames[state.range(0)]) + (state.range(1) ? " W" : ""));
}
#endif

// ---- Vertex welding -------------------------------------------------------------------------

// A triangulated height field as a soup: 3 × 10^6 corners, each position used about six times.
const std::vector<float>& Soup() {
  static const std::vector<float> soup = [] {
    // 708 rows of 708 points give 707² cells of two triangles: 999 698 triangles, or 2 999 094
    // corners.
    const int side = 708;  // 2 × 707² triangles ≈ 10^6
    std::vector<float> grid;
    for (int i = 0; i < side; ++i) {
      for (int j = 0; j < side; ++j) {
        grid.insert(grid.end(), {i * 0.05f, j * 0.05f, 0.3f * std::sin(i * 0.11f) * std::cos(j * 0.07f)});
      }
    }
    std::vector<float> f;
    // Reserves exactly 6 corners × 3 floats for each of the 707² cells (8 997 282 floats), so the
    // inserts never reallocate.
    f.reserve(size_t(6) * 3 * (side - 1) * (side - 1));
    auto corner = [&](int i, int j) {
      // Corners are copied from the grid, so shared positions are bit-identical, which is what
      // welding looks for.
      f.insert(f.end(), grid.begin() + 3 * (i * side + j), grid.begin() + 3 * (i * side + j) + 3);
    };
    for (int i = 0; i + 1 < side; ++i) {
      for (int j = 0; j + 1 < side; ++j) {
        corner(i, j), corner(i + 1, j), corner(i + 1, j + 1);
        corner(i, j), corner(i + 1, j + 1), corner(i, j + 1);
      }
    }
    return f;
  }();
  return soup;
}

// The plain formulation: one {fmt} key text and one string-keyed map lookup per vertex.
struct TextWeld {
  // One entry per corner, holding the float offset (3 × corner) of the first corner with the same
  // key.
  std::vector<uint32_t> indices;
  uint64_t biggestIndex = 0, uniqVertexCount = 0;
};
TextWeld WeldByText(const std::vector<float>& floats) {
  TextWeld result;
  std::unordered_map<std::string, uint32_t> map;
  result.indices.resize(floats.size() / 3);
  uint64_t next = 0;
  // next is 3 × v, the float offset of corner v. It stays below 9 million here, so it fits in
  // uint32_t.
  for (size_t v = 0; v < floats.size() / 3; ++v, next += 3) {
    const auto [it, inserted] =
        map.emplace(meshkit::testing::VertexKey(floats[3 * v], floats[3 * v + 1], floats[3 * v + 2]), uint32_t(next));
    result.indices[v] = it->second;
    if (inserted) {
      ++result.uniqVertexCount;
      // Only a new key can raise biggestIndex, so it ends as the offset of the last distinct
      // position first seen.
      if (next > result.biggestIndex) result.biggestIndex = next;
    }
  }
  return result;
}

void BM_IndexUni(benchmark::State& state) {
  const std::vector<float>& soup = Soup();
  uint64_t unique = 0;
  for (auto _ : state) {
    const meshkit::WeldResult result = meshkit::WeldVertices(Input(soup));
    unique = result.uniqVertexCount;
    benchmark::DoNotOptimize(result.indices.data());
  }
  // Both weld benchmarks report the same corner count, so the two rows in the table can be read
  // side by side.
  state.counters["vertices"] = double(soup.size() / 3);
  state.counters["unique"] = double(unique);
}

void BM_TextKeyMap(benchmark::State& state) {
  const std::vector<float>& soup = Soup();
  for (auto _ : state) {
    TextWeld result = WeldByText(soup);
    benchmark::DoNotOptimize(result.indices.data());
  }
  state.counters["vertices"] = double(soup.size() / 3);
}

// ---- Overall normal -------------------------------------------------------------------------

const std::vector<float>& Triangles() {
  static const std::vector<float> triangles = [] {
    // 10 million random triangles, 90 million floats, 360 MB. Its size is far larger than caches,
    // so both benchmarks are bound by memory reads.
    std::vector<float> f(size_t(9) * 10'000'000);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (float& v : f) v = u(random);
    return f;
  }();
  return triangles;
}

void BM_GlobalNormal(benchmark::State& state) {
  const std::vector<float>& triangles = Triangles();
  for (auto _ : state) benchmark::DoNotOptimize(meshkit::GlobalNormal(Input(triangles)));
  // Bytes per iteration are 4 × 90 000 000 = 360 000 000, which makes the table show throughput.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(triangles.size() * 4));
}

// One plain read of the same floats: their bits folded together, as fast as memory allows.
void BM_PlainRead(benchmark::State& state) {
  const std::vector<float>& triangles = Triangles();
  for (auto _ : state) {
    uint32_t folded = 0;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(triangles.data());
    for (size_t i = 0; i < triangles.size(); ++i) {
      uint32_t word;
      // memcpy reads each 4-byte word without aliasing a float as an integer. The XOR fold makes
      // every word count toward a result that DoNotOptimize keeps.
      std::memcpy(&word, bytes + 4 * i, 4);
      folded ^= word;
    }
    benchmark::DoNotOptimize(folded);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(triangles.size() * 4));
}

// DenseRange(0, 4) names runs "BM_QuickHull/0" to "/4", the keys main looks up. MinTime is one
// second per run.
BENCHMARK(BM_QuickHull)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->MinTime(1.0);
#if MESHKIT_BENCH_QHULL
// ArgsProduct gives "BM_Qhull/<cloud>/<0 or 1>", pairing each cloud with and without the W
// tolerance.
BENCHMARK(BM_Qhull)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(1.0);
#endif
BENCHMARK(BM_IndexUni)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_TextKeyMap)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GlobalNormal)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each run's time per iteration for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregate rows, such as means over repetitions, and failed runs are skipped. When a name
      // repeats, the later run overwrites the earlier one.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string& args = run.run_name.args;
      // The key is the function name plus its arguments, e.g. "BM_Qhull/3/1". The stored CPU time
      // is per iteration in the run's unit (milliseconds here), so two times divide cleanly.
      times[run.run_name.function_name + (args.empty() ? "" : "/" + args)] = run.GetAdjustedCPUTime();
    }
    // The base reporter still prints the usual table after the times are recorded.
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

void PrintRatio(const RatioReporter& reporter, const std::string& mine, const std::string& peer, const char* what,
                const char* goal) {
  const auto a = reporter.times.find(mine), b = reporter.times.find(peer);
  // A pair is skipped when either side did not run, for example when qhull is not built or a
  // filter excluded it.
  if (a == reporter.times.end() || b == reporter.times.end()) return;
  std::printf("  %-34s %7.3f  (%s)\n", what, a->second / b->second, goal);
}

}  // namespace

int main(int argc, char** argv) {
  // The welding peer must give the same result before its time means anything.
  {
    // This check runs before the benchmark flags are parsed, so every run pays for one weld on
    // each side. A mismatch exits with status 1 before anything is timed.
    const meshkit::WeldResult fast = meshkit::WeldVertices(Input(Soup()));
    const TextWeld plain = WeldByText(Soup());
    const bool same = fast.uniqVertexCount == plain.uniqVertexCount && fast.biggestIndex == plain.biggestIndex &&
                      std::memcmp(fast.indices.data(), plain.indices.data(), plain.indices.size() * 4) == 0;
    if (!same) {
      std::fprintf(stderr, "IndexUni and the text-keyed map disagree\n");
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nmeshkit CPU time / peer CPU time (same run):\n");
  // Indices 0–4 match both the DenseRange and kCloudNames. Each cloud gets two ratios, against
  // plain qhull and against qhull with the tolerance.
  for (int i = 0; i <= 4; ++i) {
    char mine[32], peer[32], what[64];
    std::snprintf(mine, sizeof mine, "BM_QuickHull/%d", i);
    std::snprintf(peer, sizeof peer, "BM_Qhull/%d/0", i);
    std::snprintf(what, sizeof what, "QuickHull / qhull, %s", kCloudNames[i]);
    PrintRatio(reporter, mine, peer, what, "goal <= 1");
    std::snprintf(peer, sizeof peer, "BM_Qhull/%d/1", i);
    std::snprintf(what, sizeof what, "QuickHull / qhull W, %s", kCloudNames[i]);
    PrintRatio(reporter, mine, peer, what, "same tolerance");
  }
  PrintRatio(reporter, "BM_IndexUni", "BM_TextKeyMap", "IndexUni / text-keyed map", "goal <= 0.333");
  PrintRatio(reporter, "BM_GlobalNormal", "BM_PlainRead", "GlobalNormal / plain read", "goal <= 1.5");
  benchmark::Shutdown();
  return 0;
}
