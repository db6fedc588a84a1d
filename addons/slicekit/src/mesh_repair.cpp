/*
 * Turns a flat array of facet corners into a welded, edge-numbered mesh. WeldAndKeep gives each
 * distinct corner a vertex number keyed on its exact float bits, and drops facets that have a
 * non-finite corner or no area. NumberEdges sorts every facet side by its vertex pair, so each
 * edge gets a number and a contiguous list of the facets that use it. RepairMesh passes those
 * lists to OrientShells and then FillHoles, copying their counts into the check; WeldMesh stops
 * after the edges. Both read the stop flag between stages and throw RepairStopped once it is set.
 */
#include "mesh_repair.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "hole_fill.h"
#include "shell_orientation.h"

namespace vatcore::slicekit {

namespace {

// The bits of a corner, with -0 read as 0 so that equal floats give equal keys.
struct CornerKey {
  std::array<uint32_t, 3> bits;
  bool operator==(const CornerKey&) const = default;
};

struct CornerKeyHash {
  size_t operator()(const CornerKey& k) const {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    // Each word is xored in and then multiplied; the final shift folds the high bits into the low
    // ones that bucket indexing uses.
    for (uint32_t b : k.bits) h = (h ^ b) * 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 31));
  }
};

// Only reached after the finiteness test in WeldAndKeep, so a NaN never becomes part of a key.
uint32_t Bits(float v) {
  const float normal = v + 0.0f;  // -0 becomes 0
  uint32_t bits = 0;
  std::memcpy(&bits, &normal, sizeof bits);
  return bits;
}

// Facets handled between two looks at the stop flag: a few milliseconds of work.
constexpr size_t kFacetsPerLook = size_t{1} << 15;

void StopIfAsked(const std::atomic<bool>* stop) {
  if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw RepairStopped();
}

// True only when all three components of the cross product of the two sides from a are zero in
// double, e.g. (0,0,0), (1,1,1), (2,2,2).
bool ZeroArea(const Vertex& a, const Vertex& b, const Vertex& c) {
  const double ux = static_cast<double>(b.x) - a.x, uy = static_cast<double>(b.y) - a.y,
               uz = static_cast<double>(b.z) - a.z;
  const double vx = static_cast<double>(c.x) - a.x, vy = static_cast<double>(c.y) - a.y,
               vz = static_cast<double>(c.z) - a.z;
  return uy * vz - uz * vy == 0 && uz * vx - ux * vz == 0 && ux * vy - uy * vx == 0;
}

// Welds the corners and keeps the facets that have an area.
void WeldAndKeep(std::span<const float> corners, RepairedMesh& mesh, const std::atomic<bool>* stop) {
  const size_t facetCount = corners.size() / 9;
  // Vertex numbers and edge uses (facet × 3 + k) are both uint32_t, so the corner count has to
  // fit.
  if (facetCount * 3 > UINT32_MAX) throw std::length_error("too many corners");
  std::unordered_map<CornerKey, uint32_t, CornerKeyHash> numbers;
  numbers.reserve(facetCount * 3 / 4 + 16);
  mesh.facets.reserve(facetCount);
  mesh.check.facets = facetCount;
  for (size_t f = 0; f < facetCount; ++f) {
    if (f % kFacetsPerLook == 0) StopIfAsked(stop);
    const float* p = corners.data() + f * 9;
    bool finite = true;
    for (int i = 0; i < 9; ++i) finite = finite && std::isfinite(p[i]);
    if (!finite) {
      ++mesh.check.degenerate;
      continue;
    }
    Facet facet{};
    for (int k = 0; k < 3; ++k) {
      const CornerKey key{{Bits(p[k * 3]), Bits(p[k * 3 + 1]), Bits(p[k * 3 + 2])}};
      // A new key takes the next vertex number. A facet A,B,A gets 0,1,0 and is dropped below, but
      // its vertices stay in mesh.vertices and in check.vertices.
      auto [it, added] = numbers.try_emplace(key, static_cast<uint32_t>(mesh.vertices.size()));
      if (added) mesh.vertices.push_back({p[k * 3], p[k * 3 + 1], p[k * 3 + 2]});
      facet.corners[k] = it->second;
    }
    const auto& c = facet.corners;
    if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2] ||
        ZeroArea(mesh.vertices[c[0]], mesh.vertices[c[1]], mesh.vertices[c[2]])) {
      ++mesh.check.degenerate;
      continue;
    }
    mesh.facets.push_back(facet);
  }
  mesh.check.vertices = mesh.vertices.size();
}

// Numbers the edges, fills every facet's edges[] and returns which facets use each edge.
EdgeUses NumberEdges(RepairedMesh& mesh, const std::atomic<bool>* stop) {
  struct Entry {
    uint64_t key;  // lower vertex << 32 | higher vertex
    uint32_t use;  // facet × 3 + k
  };
  std::vector<Entry> entries;
  entries.reserve(mesh.facets.size() * 3);
  for (size_t f = 0; f < mesh.facets.size(); ++f) {
    if (f % kFacetsPerLook == 0) StopIfAsked(stop);
    const auto& c = mesh.facets[f].corners;
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t a = c[k], b = c[(k + 1) % 3];
      // Both directions share one key: a side from vertex 5 to vertex 2 gets 2 << 32 | 5.
      entries.push_back({uint64_t{std::min(a, b)} << 32 | std::max(a, b), static_cast<uint32_t>(f * 3 + k)});
    }
  }
  // Ordering by key groups each edge's uses together, and ordering by use inside a group makes the
  // result deterministic.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& l, const Entry& r) { return l.key != r.key ? l.key < r.key : l.use < r.use; });
  StopIfAsked(stop);
  EdgeUses uses;
  uses.uses.reserve(entries.size());
  uses.start.reserve(entries.size() / 2 + 2);
  for (size_t i = 0; i < entries.size(); ++i) {
    // Keys k1, k1, k2 give start {0, 2} here and {0, 2, 3} after the sentinel. Edge 0 has two
    // facets, and edge 1 is open.
    if (i == 0 || entries[i].key != entries[i - 1].key) uses.start.push_back(static_cast<uint32_t>(i));
    const uint32_t edge = static_cast<uint32_t>(uses.start.size() - 1);
    // use / 3 is the facet and use % 3 the side, which runs from corner k to corner k + 1.
    mesh.facets[entries[i].use / 3].edges[entries[i].use % 3] = edge;
    uses.uses.push_back(entries[i].use);
  }
  // The sentinel makes uses[start[e], start[e + 1]) the facets of edge e, including the last edge.
  uses.start.push_back(static_cast<uint32_t>(entries.size()));
  mesh.edgeCount = static_cast<uint32_t>(uses.start.size() - 1);
  for (uint32_t e = 0; e < mesh.edgeCount; ++e) {
    const uint32_t count = uses.start[e + 1] - uses.start[e];
    if (count == 1) ++mesh.check.openEdges;
    if (count > 2) ++mesh.check.nonManifoldEdges;
  }
  mesh.check.edges = mesh.edgeCount;
  return uses;
}

}  // namespace

RepairedMesh RepairMesh(std::span<const float> corners, const std::atomic<bool>* stop) {
  RepairedMesh mesh;
  WeldAndKeep(corners, mesh, stop);
  const EdgeUses uses = NumberEdges(mesh, stop);
  StopIfAsked(stop);
  // Orientation needs the edge uses, so it has to follow NumberEdges.
  const OrientationResult oriented = OrientShells(mesh.vertices, mesh.facets, uses);
  MeshCheck& check = mesh.check;
  check.shells = oriented.shells;
  check.cavities = oriented.cavities;
  check.flipped = oriented.flipped;
  check.disagreeingEdges = oriented.disagreeingEdges;
  check.unorientableEdges = oriented.unorientableEdges;
  check.volume = oriented.volume;
  // Worked out from the edge counts as read, before FillHoles runs. A mesh with no kept facets is
  // never closed.
  check.closed =
      !mesh.facets.empty() && check.openEdges == 0 && check.nonManifoldEdges == 0 && check.unorientableEdges == 0;
  StopIfAsked(stop);
  FillHoles(mesh, uses);
  StopIfAsked(stop);
  return mesh;
}

RepairedMesh WeldMesh(std::span<const float> corners, const std::atomic<bool>* stop) {
  RepairedMesh mesh;
  WeldAndKeep(corners, mesh, stop);
  // The uses are discarded. The facets' edges[] and the open and non-manifold counts are still
  // filled in.
  NumberEdges(mesh, stop);
  MeshCheck& check = mesh.check;
  check.closed = !mesh.facets.empty() && check.openEdges == 0 && check.nonManifoldEdges == 0;
  StopIfAsked(stop);
  return mesh;
}

}  // namespace vatcore::slicekit
