#include "shell_orientation.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vatcore::slicekit {

namespace {

constexpr uint32_t kNone = UINT32_MAX;

struct Box {
  std::array<double, 3> min{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity()};
  std::array<double, 3> max{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
  void Add(const Vertex& v) {
    const std::array<double, 3> p{v.x, v.y, v.z};
    for (int a = 0; a < 3; ++a) {
      min[a] = std::min(min[a], p[a]);
      max[a] = std::max(max[a], p[a]);
    }
  }
  bool StrictlyInside(const Box& outer) const {
    for (int a = 0; a < 3; ++a) {
      if (!(min[a] > outer.min[a] && max[a] < outer.max[a])) return false;
    }
    return true;
  }
};

// One shell: its facets (numbers into the mesh) and their common state.
struct Shell {
  std::vector<uint32_t> facets;
  Box box;
  double volume = 0;
};

// The steps of the orientation, in order: Flood, MeasureVolume, TurnOutward, FindCavities.
class Orienter {
 public:
  Orienter(std::span<const Vertex> vertices, std::span<Facet> facets, const EdgeUses& uses)
      : vertices_(vertices), facets_(facets), uses_(uses), reversed_(facets.size(), 0) {}

  OrientationResult Run() {
    Flood();
    for (Shell& shell : shells_) shell.volume = MeasureVolume(shell);
    FindCavities();
    for (Shell& shell : shells_) {
      const bool cavity = depthParity_[&shell - shells_.data()];
      if ((shell.volume < 0) != cavity) Reverse(shell);
      result_.volume += shell.volume;
    }
    result_.shells = shells_.size();
    Apply();
    return result_;
  }

 private:
  // Whether facet f runs its edge k from the lower vertex number to the higher, as read.
  bool Ascending(uint32_t f, uint32_t k) const {
    const auto& c = facets_[f].corners;
    return c[k] < c[(k + 1) % 3];
  }
  bool RunsUp(uint32_t f, uint32_t k) const { return Ascending(f, k) != (reversed_[f] != 0); }

  // Groups the facets into shells through the edges of two facets, reversing each facet met
  // so that it runs the shared edge against its neighbour.
  void Flood() {
    std::vector<uint32_t> shellOf(facets_.size(), kNone);
    std::vector<uint32_t> queue;
    for (uint32_t seed = 0; seed < facets_.size(); ++seed) {
      if (shellOf[seed] != kNone) continue;
      const uint32_t id = static_cast<uint32_t>(shells_.size());
      shells_.emplace_back();
      Shell& shell = shells_.back();
      shellOf[seed] = id;
      queue.assign(1, seed);
      for (size_t head = 0; head < queue.size(); ++head) {
        const uint32_t f = queue[head];
        shell.facets.push_back(f);
        for (uint32_t k = 0; k < 3; ++k) shell.box.Add(vertices_[facets_[f].corners[k]]);
        for (uint32_t k = 0; k < 3; ++k) {
          const uint32_t e = facets_[f].edges[k];
          if (uses_.start[e + 1] - uses_.start[e] != 2) continue;
          const uint32_t a = uses_.uses[uses_.start[e]], b = uses_.uses[uses_.start[e] + 1];
          const uint32_t other = a / 3 == f && a % 3 == k ? b : a;
          const uint32_t g = other / 3, kg = other % 3;
          if (shellOf[g] == kNone) {
            if (f < g && Ascending(f, k) == Ascending(g, kg)) ++result_.disagreeingEdges;
            shellOf[g] = id;
            // g must run the edge the other way round from f.
            reversed_[g] = (Ascending(g, kg) == RunsUp(f, k)) ? 1 : 0;
            queue.push_back(g);
          } else if (f < g) {
            if (Ascending(f, k) == Ascending(g, kg)) ++result_.disagreeingEdges;
            if (RunsUp(f, k) == RunsUp(g, kg)) ++result_.unorientableEdges;
          }
        }
      }
    }
  }

  // Signed volume of the shell as now oriented, seen from the middle of its box (so that an
  // open shell still gets a sign that says which way it faces).
  double MeasureVolume(const Shell& shell) const {
    const double ox = (shell.box.min[0] + shell.box.max[0]) / 2, oy = (shell.box.min[1] + shell.box.max[1]) / 2,
                 oz = (shell.box.min[2] + shell.box.max[2]) / 2;
    double sum = 0;
    for (uint32_t f : shell.facets) {
      const auto& c = facets_[f].corners;
      const Vertex& p = vertices_[c[0]];
      const Vertex& q = vertices_[reversed_[f] ? c[2] : c[1]];
      const Vertex& r = vertices_[reversed_[f] ? c[1] : c[2]];
      const double ax = p.x - ox, ay = p.y - oy, az = p.z - oz;
      const double bx = q.x - ox, by = q.y - oy, bz = q.z - oz;
      const double cx = r.x - ox, cy = r.y - oy, cz = r.z - oz;
      sum += ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
    }
    return sum / 6;
  }

  void Reverse(Shell& shell) {
    for (uint32_t f : shell.facets) reversed_[f] ^= 1;
    shell.volume = -shell.volume;
  }

  // Whether `point` is inside `shell`: the parity of the shell's facets crossed by a ray in a
  // direction no model is drawn along.
  bool Inside(const Vertex& point, const Shell& shell) const {
    const double dx = 0.4816, dy = 0.5977, dz = 0.6410;
    int crossings = 0;
    for (uint32_t f : shell.facets) {
      const auto& c = facets_[f].corners;
      const Vertex& a = vertices_[c[0]];
      const Vertex& b = vertices_[c[1]];
      const Vertex& v = vertices_[c[2]];
      const double e1x = static_cast<double>(b.x) - a.x, e1y = static_cast<double>(b.y) - a.y,
                   e1z = static_cast<double>(b.z) - a.z;
      const double e2x = static_cast<double>(v.x) - a.x, e2y = static_cast<double>(v.y) - a.y,
                   e2z = static_cast<double>(v.z) - a.z;
      const double px = dy * e2z - dz * e2y, py = dz * e2x - dx * e2z, pz = dx * e2y - dy * e2x;
      const double det = e1x * px + e1y * py + e1z * pz;
      if (det == 0) continue;
      const double tx = static_cast<double>(point.x) - a.x, ty = static_cast<double>(point.y) - a.y,
                   tz = static_cast<double>(point.z) - a.z;
      const double u = (tx * px + ty * py + tz * pz) / det;
      if (u < 0 || u > 1) continue;
      const double qx = ty * e1z - tz * e1y, qy = tz * e1x - tx * e1z, qz = tx * e1y - ty * e1x;
      const double w = (dx * qx + dy * qy + dz * qz) / det;
      if (w < 0 || u + w > 1) continue;
      const double t = (e2x * qx + e2y * qy + e2z * qz) / det;
      if (t > 0) ++crossings;
    }
    return crossings % 2 == 1;
  }

  // A shell is inside another when its box is strictly inside the other's and most of a few
  // of its corners are; a cavity is inside an odd number of shells.
  void FindCavities() {
    depthParity_.assign(shells_.size(), false);
    constexpr size_t kSamples = 7;
    for (size_t i = 0; i < shells_.size(); ++i) {
      const Shell& inner = shells_[i];
      int depth = 0;
      for (size_t j = 0; j < shells_.size(); ++j) {
        if (j == i || !inner.box.StrictlyInside(shells_[j].box)) continue;
        const size_t samples = std::min(kSamples, inner.facets.size());
        size_t inside = 0;
        for (size_t s = 0; s < samples; ++s) {
          const uint32_t f = inner.facets[s * inner.facets.size() / samples];
          inside += Inside(vertices_[facets_[f].corners[s % 3]], shells_[j]) ? 1 : 0;
        }
        if (2 * inside > samples) ++depth;
      }
      depthParity_[i] = depth % 2 == 1;
      if (depthParity_[i]) ++result_.cavities;
    }
  }

  // Writes the reversals into the facets: corners (0, 1, 2) become (0, 2, 1), so the edges
  // (01, 12, 20) become (02, 21, 10).
  void Apply() {
    for (size_t f = 0; f < facets_.size(); ++f) {
      if (!reversed_[f]) continue;
      Facet& facet = facets_[f];
      std::swap(facet.corners[1], facet.corners[2]);
      std::swap(facet.edges[0], facet.edges[2]);
      ++result_.flipped;
    }
  }

  std::span<const Vertex> vertices_;
  std::span<Facet> facets_;
  const EdgeUses& uses_;
  std::vector<uint8_t> reversed_;
  std::vector<Shell> shells_;
  std::vector<bool> depthParity_;
  OrientationResult result_;
};

}  // namespace

OrientationResult OrientShells(std::span<const Vertex> vertices, std::span<Facet> facets, const EdgeUses& uses) {
  return Orienter(vertices, facets, uses).Run();
}

}  // namespace vatcore::slicekit
