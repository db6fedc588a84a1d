// Why patches of this kind: a scanned surface is missing small regions, and the slicer needs the
// surface the hole interrupts, not the shortest lid over it. The surface around a hole says how
// it bends (the turn of the vertex normals along the way into the hole, near the rim), so a
// hole is closed by rings shrinking from its rim to a centre, lifted onto the sphere of that
// bend: a cap cut from a sphere comes back as a dome on the sphere, a hole in a flat or a
// cylindrical wall as a flat lid. Rings cannot fold where every rim edge runs forward about the
// centre seen along the hole's normal; the notches of a jagged rim (where it steps along facet
// edges) are clipped off as ears first. A flat hole in a flat surface is ear-clipped in its
// plane (no new corners), as is a rim the rings cannot take whose outline is simple; one whose
// projection crosses itself gets a fan to its centre only when no fan facet turns against the
// surface. Everything else is left open and counted, and the layer outlines are closed across it
// as for any open mesh. The work is linear in the mesh (one pass for the open edges, one flood
// for the shells, one for the vertex normals) plus the loops' own size. No library does this:
// the repair works on its own welded, numbered mesh and keeps its edge numbers.
#include "hole_fill.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vatcore::slicekit {

namespace {

constexpr uint32_t kNone = UINT32_MAX;

struct V3 {
  double x = 0, y = 0, z = 0;
  V3 operator+(const V3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  V3 operator-(const V3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  V3 operator*(double s) const { return {x * s, y * s, z * s}; }
};

double Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(const V3& a) { return std::sqrt(Dot(a, a)); }
V3 Unit(const V3& a) {
  const double l = Length(a);
  return l > 0 ? a * (1 / l) : V3{};
}
V3 At(const Vertex& v) { return {v.x, v.y, v.z}; }

// An open edge, from → to as its one facet runs it.
struct OpenEdge {
  uint32_t from, to, edge, facet;
};

// Twice the signed area of triangle a b c in the plane.
double Orient(double ax, double ay, double bx, double by, double cx, double cy) {
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

bool SegmentsCross(const std::array<double, 2>& a, const std::array<double, 2>& b, const std::array<double, 2>& c,
                   const std::array<double, 2>& d) {
  const double o1 = Orient(a[0], a[1], b[0], b[1], c[0], c[1]), o2 = Orient(a[0], a[1], b[0], b[1], d[0], d[1]);
  const double o3 = Orient(c[0], c[1], d[0], d[1], a[0], a[1]), o4 = Orient(c[0], c[1], d[0], d[1], b[0], b[1]);
  return ((o1 > 0) != (o2 > 0) || o1 == 0 || o2 == 0) && ((o3 > 0) != (o4 > 0) || o3 == 0 || o4 == 0) &&
         !(o1 == 0 && o2 == 0);
}

// The steps, in order: FindOpenEdges, LabelShells, PairAtVertices, TraceLoops, then per loop
// Patch (MakeFrame, Curvature, and RingPatch after ClipNotches, ClippedPatch or FanPatch),
// and Finish.
class HoleFiller {
 public:
  HoleFiller(RepairedMesh& mesh, const EdgeUses& uses)
      : mesh_(mesh), uses_(uses), readFacets_(static_cast<uint32_t>(mesh.facets.size())) {}

  void Run() {
    FindOpenEdges();
    if (open_.empty()) return;
    LabelShells();
    PairAtVertices();
    TraceLoops();
    Finish();
  }

 private:
  // What a loop looks like in its own frame: origin at its centre, n its patch's outward normal.
  struct Frame {
    V3 centre, u, w, n;
    std::vector<double> x, y, z;  // rim corners in the frame
    double radius = 0;            // mean distance of the rim corners from the centre, in the plane
    double perimeter = 0;
  };

  uint32_t FacetsOf(uint32_t e) const { return uses_.start[e + 1] - uses_.start[e]; }
  uint32_t OtherFacet(uint32_t e, uint32_t f) const {
    const uint32_t a = uses_.uses[uses_.start[e]] / 3, b = uses_.uses[uses_.start[e] + 1] / 3;
    return a == f ? b : a;
  }
  V3 Point(uint32_t v) const { return At(mesh_.vertices[v]); }
  V3 Normal(uint32_t f) const {
    const auto& c = mesh_.facets[f].corners;
    return Unit(Cross(Point(c[1]) - Point(c[0]), Point(c[2]) - Point(c[0])));
  }
  V3 Middle(uint32_t f) const {
    const auto& c = mesh_.facets[f].corners;
    return (Point(c[0]) + Point(c[1]) + Point(c[2])) * (1.0 / 3);
  }

  void FindOpenEdges() {
    for (uint32_t f = 0; f < readFacets_; ++f) {
      const Facet& facet = mesh_.facets[f];
      for (uint32_t k = 0; k < 3; ++k) {
        if (FacetsOf(facet.edges[k]) == 1)
          open_.push_back({facet.corners[k], facet.corners[(k + 1) % 3], facet.edges[k], f});
      }
    }
    byFrom_.resize(open_.size());
    for (uint32_t i = 0; i < byFrom_.size(); ++i) byFrom_[i] = i;
    std::sort(byFrom_.begin(), byFrom_.end(), [&](uint32_t a, uint32_t b) {
      return open_[a].from != open_[b].from ? open_[a].from < open_[b].from : a < b;
    });
  }

  // The open edges leaving vertex v: a range of byFrom_.
  std::pair<size_t, size_t> Leaving(uint32_t v) const {
    const auto lo = std::lower_bound(byFrom_.begin(), byFrom_.end(), v,
                                     [&](uint32_t i, uint32_t key) { return open_[i].from < key; });
    auto hi = lo;
    while (hi != byFrom_.end() && open_[*hi].from == v) ++hi;
    return {static_cast<size_t>(lo - byFrom_.begin()), static_cast<size_t>(hi - byFrom_.begin())};
  }

  // Shells as the orientation floods them (through edges of two facets), with their areas.
  void LabelShells() {
    shellOf_.assign(readFacets_, kNone);
    std::vector<uint32_t> queue;
    for (uint32_t seed = 0; seed < readFacets_; ++seed) {
      if (shellOf_[seed] != kNone) continue;
      const uint32_t id = static_cast<uint32_t>(shellArea_.size());
      shellArea_.push_back(0);
      shellOf_[seed] = id;
      queue.assign(1, seed);
      for (size_t head = 0; head < queue.size(); ++head) {
        const uint32_t f = queue[head];
        const auto& c = mesh_.facets[f].corners;
        shellArea_[id] += Length(Cross(Point(c[1]) - Point(c[0]), Point(c[2]) - Point(c[0]))) / 2;
        for (uint32_t e : mesh_.facets[f].edges) {
          if (FacetsOf(e) != 2) continue;
          const uint32_t g = OtherFacet(e, f);
          if (shellOf_[g] == kNone) {
            shellOf_[g] = id;
            queue.push_back(g);
          }
        }
      }
    }
  }

  // From the facet of an open edge arriving at v, turns around v through edges of two facets to
  // the open edge leaving v at the other side of the same fan; kNone through a non-manifold or
  // inconsistently oriented edge.
  uint32_t FanEnd(uint32_t arriving, uint32_t v) const {
    uint32_t f = open_[arriving].facet;
    for (uint32_t steps = 0; steps <= readFacets_; ++steps) {
      const auto& c = mesh_.facets[f].corners;
      const uint32_t k = c[0] == v ? 0 : c[1] == v ? 1 : 2;
      const uint32_t e = mesh_.facets[f].edges[k];  // v → c[k + 1]
      const uint32_t count = FacetsOf(e);
      if (count == 1) {
        const auto [lo, hi] = Leaving(v);
        for (size_t i = lo; i < hi; ++i) {
          if (open_[byFrom_[i]].edge == e) return byFrom_[i];
        }
        return kNone;
      }
      if (count != 2) return kNone;
      const uint32_t g = OtherFacet(e, f);
      const auto& d = mesh_.facets[g].corners;
      const uint32_t kg = d[0] == v ? 0 : d[1] == v ? 1 : 2;
      if (d[kg] != v || d[(kg + 2) % 3] != c[(k + 1) % 3]) return kNone;
      f = g;
    }
    return kNone;
  }

  // next_[i]: the open edge the loop through open edge i continues with. Where one edge arrives
  // and one leaves, that one; where several fans of facets touch at a vertex, the edge arriving
  // at the end of one fan goes on with the edge leaving the next fan around the vertex
  // (counter-clockwise seen from outside), which crosses the hole between them.
  void PairAtVertices() {
    next_.assign(open_.size(), kNone);
    std::vector<uint32_t> arriving(open_.size());
    for (uint32_t i = 0; i < arriving.size(); ++i) arriving[i] = i;
    std::sort(arriving.begin(), arriving.end(),
              [&](uint32_t a, uint32_t b) { return open_[a].to != open_[b].to ? open_[a].to < open_[b].to : a < b; });
    for (size_t lo = 0; lo < arriving.size();) {
      size_t hi = lo;
      const uint32_t v = open_[arriving[lo]].to;
      while (hi < arriving.size() && open_[arriving[hi]].to == v) ++hi;
      const auto [outLo, outHi] = Leaving(v);
      const size_t in = hi - lo;
      if (outHi - outLo == in) {
        if (in == 1) {
          next_[arriving[lo]] = byFrom_[outLo];
        } else {
          PairFans(v, std::vector<uint32_t>(arriving.begin() + static_cast<std::ptrdiff_t>(lo),
                                            arriving.begin() + static_cast<std::ptrdiff_t>(hi)));
        }
      }
      lo = hi;
    }
  }

  void PairFans(uint32_t v, const std::vector<uint32_t>& in) {
    std::vector<uint32_t> end(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      end[i] = FanEnd(in[i], v);
      if (end[i] == kNone) return;
    }
    if (in.size() == 2) {
      if (end[0] == end[1]) return;
      next_[in[0]] = end[1];
      next_[in[1]] = end[0];
      return;
    }
    // Angles around the vertex in the plane of its facets' mean normal.
    V3 normal{};
    for (uint32_t i : in) normal = normal + Normal(open_[i].facet);
    for (uint32_t e : end) normal = normal + Normal(open_[e].facet);
    const V3 n = Unit(normal);
    V3 u = Unit(Cross(n, std::fabs(n.x) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0}));
    const V3 w = Cross(n, u);
    auto angle = [&](uint32_t to) {
      const V3 d = Point(to) - Point(v);
      return std::atan2(Dot(d, w), Dot(d, u));
    };
    std::vector<uint8_t> taken(in.size(), 0);
    for (size_t i = 0; i < in.size(); ++i) {
      const double from = angle(open_[in[i]].from);
      size_t best = in.size();
      double bestTurn = 0;
      for (size_t j = 0; j < in.size(); ++j) {
        if (j == i) continue;
        double turn = angle(open_[end[j]].to) - from;
        while (turn <= 0) turn += 2 * std::numbers::pi;
        if (best == in.size() || turn < bestTurn) {
          best = j;
          bestTurn = turn;
        }
      }
      if (best == in.size() || taken[best]) {
        for (uint32_t k : in) next_[k] = kNone;
        return;
      }
      taken[best] = 1;
      next_[in[i]] = end[best];
    }
  }

  // Follows next_ from every open edge not yet met: loops that close are patched, chains that
  // break (an end with no continuation) are counted as holes left. Chains are started at their
  // first edge, so that one broken hole counts once.
  void TraceLoops() {
    std::vector<uint8_t> hasPrevious(open_.size(), 0);
    for (uint32_t n : next_) {
      if (n != kNone) hasPrevious[n] = 1;
    }
    std::vector<uint8_t> met(open_.size(), 0);
    std::vector<uint32_t> loop;
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t start = 0; start < open_.size(); ++start) {
        if (met[start] || (pass == 0 && hasPrevious[start])) continue;
        loop.clear();
        uint32_t at = start;
        while (at != kNone && !met[at]) {
          met[at] = 1;
          loop.push_back(at);
          at = next_[at];
        }
        ++check().holes;
        if (at == start && !Patch(loop)) ++check().holesLeft;
        if (at != start) ++check().holesLeft;
      }
    }
  }

  MeshCheck& check() { return mesh_.check; }

  // Patches a closed loop of open edges when its rim visits no corner twice, its facets are of
  // one shell, a patch can be made, and that patch is small against its shell and fits the
  // mesh's numbers; false leaves the mesh as it was.
  bool Patch(const std::vector<uint32_t>& loop) {
    if (loop.size() < 3) return false;
    const std::vector<uint32_t> rim = RimOf(loop);
    if (HasRepeatedCorner(rim)) return false;
    const uint32_t shell = shellOf_[open_[loop[0]].facet];
    if (!OfOneShell(loop, shell)) return false;
    Frame frame;
    if (!MakeFrame(rim, frame)) return false;
    if (!MakePatch(loop, frame)) return false;
    const double area = PatchArea(rim);
    if (!(area <= kLargestHoleShare * shellArea_[shell])) return false;
    if (!PatchFitsMesh()) return false;
    Commit(loop, rim, shell);
    check().holesFilled += 1;
    check().filledArea += area;
    if (check().filled.size() < kListedHoles) {
      check().filled.push_back({frame.perimeter, area, static_cast<uint32_t>(patch_.size())});
    }
    return true;
  }

  // The rim corners of a loop: the start corner of each of its edges.
  std::vector<uint32_t> RimOf(const std::vector<uint32_t>& loop) const {
    std::vector<uint32_t> rim(loop.size());
    for (size_t i = 0; i < loop.size(); ++i) rim[i] = open_[loop[i]].from;
    return rim;
  }

  static bool HasRepeatedCorner(const std::vector<uint32_t>& rim) {
    std::vector<uint32_t> sorted = rim;
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
  }

  bool OfOneShell(const std::vector<uint32_t>& loop, uint32_t shell) const {
    for (uint32_t i : loop) {
      if (shellOf_[open_[i].facet] != shell) return false;
    }
    return true;
  }

  // Builds the patch in patch_ and patchPoints_: clipped when the rim is flat and the bend
  // slight, else a ring, else clipped when the rim is simple, else a fan.
  bool MakePatch(const std::vector<uint32_t>& loop, const Frame& frame) {
    const size_t m = loop.size();
    patch_.clear();
    patchPoints_.clear();
    const double kappa = Curvature(loop);
    // How far a sphere of that bend rises over the hole, against the hole's size.
    const double rise = std::fabs(kappa) * frame.radius;
    bool planar = true;
    for (double z : frame.z) planar = planar && std::fabs(z) <= 0.02 * frame.radius;
    bool made = false;
    if (planar && rise < 0.02 && m <= kLargestClippedLoop) made = ClippedPatch(frame);
    if (!made) made = RingPatch(frame, kappa);
    if (!made && m <= kLargestClippedLoop && Simple(frame)) made = ClippedPatch(frame);
    if (!made) made = FanPatch(loop, frame);
    return made;
  }

  double PatchArea(const std::vector<uint32_t>& rim) const {
    double area = 0;
    for (const auto& t : patch_) {
      area +=
          Length(Cross(PatchPoint(rim, t[1]) - PatchPoint(rim, t[0]), PatchPoint(rim, t[2]) - PatchPoint(rim, t[0]))) /
          2;
    }
    return area;
  }

  // New corners must be floats (a rim near the largest floats can put one past them), and the
  // corner and edge numbers must stay below 2^32 − 1.
  bool PatchFitsMesh() const {
    constexpr double kLargest = std::numeric_limits<float>::max();
    for (const V3& p : patchPoints_) {
      if (!(std::fabs(p.x) <= kLargest && std::fabs(p.y) <= kLargest && std::fabs(p.z) <= kLargest)) return false;
    }
    return mesh_.vertices.size() + patchPoints_.size() < UINT32_MAX &&
           uint64_t{mesh_.edgeCount} + 3 * patch_.size() < UINT32_MAX;
  }

  // Patch corners are numbered: below m the rim corners, from m up the new points.
  V3 PatchPoint(const std::vector<uint32_t>& rim, uint32_t p) const {
    return p < rim.size() ? Point(rim[p]) : patchPoints_[p - rim.size()];
  }

  bool MakeFrame(const std::vector<uint32_t>& rim, Frame& frame) const {
    const size_t m = rim.size();
    V3 newell{}, centre{};
    for (size_t i = 0; i < m; ++i) {
      const V3 a = Point(rim[i]), b = Point(rim[(i + 1) % m]);
      newell = newell + Cross(a, b);
      const double length = Length(b - a);
      centre = centre + (a + b) * (length / 2);
      frame.perimeter += length;
    }
    if (!(frame.perimeter > 0) || !(Length(newell) > 0)) return false;
    // The rim runs the way its facets run it; the patch runs it the other way.
    frame.n = Unit(newell * -1);
    frame.centre = centre * (1 / frame.perimeter);
    frame.u = Unit(Cross(frame.n, std::fabs(frame.n.x) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0}));
    frame.w = Cross(frame.n, frame.u);
    for (size_t i = 0; i < m; ++i) {
      const V3 d = Point(rim[i]) - frame.centre;
      frame.x.push_back(Dot(d, frame.u));
      frame.y.push_back(Dot(d, frame.w));
      frame.z.push_back(Dot(d, frame.n));
      frame.radius += std::hypot(frame.x.back(), frame.y.back()) / static_cast<double>(m);
    }
    return frame.radius > 0;
  }

  // The bend of the surface across the rim, towards the hole (1/mm, positive where it turns
  // outward like a sphere): how the vertex normals change along the direction into the hole,
  // from the corners of the facets up to three steps away from each rim facet to the rim
  // facet's inner corner. Vertex normals (the facets around a vertex summed by area) follow the
  // surface where facet normals jump between quads and stay flat within them. Creases (normals
  // apart by more than 45°) are edges of the shape, not its bend: the walk stops at them, and
  // corners whose normal leans more than 25° from the rim facet's are left out.
  double Curvature(const std::vector<uint32_t>& loop) {
    if (vertexNormals_.empty()) MakeVertexNormals();
    double num = 0, den = 0;
    for (uint32_t i : loop) {
      const OpenEdge& o = open_[i];
      const auto& c = mesh_.facets[o.facet].corners;
      const uint32_t inner = c[0] != o.from && c[0] != o.to ? c[0] : c[1] != o.from && c[1] != o.to ? c[1] : c[2];
      const V3 m = Normal(o.facet);
      if (onRim_[inner] || Dot(vertexNormals_[inner], m) < 0.9) continue;
      const V3 into = Unit(Cross(Point(o.to) - Point(o.from), m));
      const V3 ni = vertexNormals_[inner], pi = Point(inner);
      near_.assign(1, o.facet);
      size_t ring = 0;
      for (int step = 0; step < 3; ++step) {
        const size_t end = near_.size();
        for (; ring < end; ++ring) {
          for (uint32_t e : mesh_.facets[near_[ring]].edges) {
            if (FacetsOf(e) != 2) continue;
            const uint32_t g = OtherFacet(e, near_[ring]);
            if (std::find(near_.begin(), near_.end(), g) != near_.end() || Dot(m, Normal(g)) < 0.7) continue;
            near_.push_back(g);
          }
        }
      }
      for (uint32_t g : near_) {
        for (uint32_t q : mesh_.facets[g].corners) {
          if (q == inner || onRim_[q] || Dot(vertexNormals_[q], m) < 0.9) continue;
          const double along = Dot(pi - Point(q), into);
          num += Dot(ni - vertexNormals_[q], into) * along;
          den += along * along;
        }
      }
    }
    return den > 0 ? num / den : 0;
  }

  void MakeVertexNormals() {
    vertexNormals_.assign(mesh_.vertices.size(), V3{});
    for (uint32_t f = 0; f < readFacets_; ++f) {
      const auto& c = mesh_.facets[f].corners;
      const V3 n = Cross(Point(c[1]) - Point(c[0]), Point(c[2]) - Point(c[0]));
      for (uint32_t v : c) vertexNormals_[v] = vertexNormals_[v] + n;
    }
    for (V3& n : vertexNormals_) n = Unit(n);
    onRim_.assign(mesh_.vertices.size(), 0);
    for (const OpenEdge& o : open_) onRim_[o.from] = onRim_[o.to] = 1;
  }

  // Whether each edge of `ring` (patch corners, counter-clockwise about n) runs forward about
  // the centre, so that the triangle it makes with the centre turns counter-clockwise.
  bool Forward(const Frame& f, const std::vector<uint32_t>& ring, size_t i) const {
    const uint32_t a = ring[i], b = ring[(i + 1) % ring.size()];
    return Orient(f.x[a], f.y[a], f.x[b], f.y[b], 0, 0) > 0;
  }

  bool Simple(const Frame& f) const {
    const size_t m = f.x.size();
    for (size_t i = 0; i < m; ++i) {
      for (size_t j = i + 2; j < m; ++j) {
        if (i == 0 && j == m - 1) continue;
        if (SegmentsCross({f.x[i], f.y[i]}, {f.x[(i + 1) % m], f.y[(i + 1) % m]}, {f.x[j], f.y[j]},
                          {f.x[(j + 1) % m], f.y[(j + 1) % m]})) {
          return false;
        }
      }
    }
    return true;
  }

  // The outline run the patch's way: rim corners in reverse.
  static std::vector<uint32_t> PatchOrder(size_t m) {
    std::vector<uint32_t> ring(m);
    for (size_t i = 0; i < m; ++i) ring[i] = static_cast<uint32_t>(m - 1 - i);
    return ring;
  }

  // Whether corner `at` of `ring` is an ear: its triangle turns counter-clockwise (or, not
  // `proper`, is flat) and holds no other corner of the ring.
  bool IsEar(const Frame& f, const std::vector<uint32_t>& ring, size_t at, bool proper) const {
    const size_t n = ring.size();
    const uint32_t a = ring[(at + n - 1) % n], b = ring[at], c = ring[(at + 1) % n];
    auto orient = [&](uint32_t p, uint32_t q, uint32_t r) {
      return Orient(f.x[p], f.y[p], f.x[q], f.y[q], f.x[r], f.y[r]);
    };
    const double o = orient(a, b, c);
    if (proper ? !(o > 0) : o < 0) return false;
    for (size_t k = 0; k < n; ++k) {
      const uint32_t p = ring[k];
      if (p == a || p == b || p == c) continue;
      if (orient(a, b, p) >= 0 && orient(b, c, p) >= 0 && orient(c, a, p) >= 0) return false;
    }
    return true;
  }

  void ClipEar(std::vector<uint32_t>& ring, size_t at) {
    const size_t n = ring.size();
    patch_.push_back({ring[(at + n - 1) % n], ring[at], ring[(at + 1) % n]});
    ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(at));
  }

  // Clips the notches of a jagged rim (an edge that runs backward about the centre, as where a
  // hole's rim steps along facet edges) as ears, until every edge runs forward; false when a
  // notch has no ear to clip.
  bool ClipNotches(const Frame& f, std::vector<uint32_t>& ring) {
    // Each clip looks along the whole ring: a long loop must be star-shaped as it is.
    const size_t clips = ring.size() <= kLargestClippedLoop ? ring.size() : 0;
    for (size_t guard = clips; guard > 0 && ring.size() > 3; --guard) {
      size_t back = ring.size();
      for (size_t i = 0; i < ring.size() && back == ring.size(); ++i) {
        if (!Forward(f, ring, i)) back = i;
      }
      if (back == ring.size()) return true;
      const size_t n = ring.size();
      if (IsEar(f, ring, (back + 1) % n, true)) {
        ClipEar(ring, (back + 1) % n);
      } else if (IsEar(f, ring, back, true)) {
        ClipEar(ring, back);
      } else {
        return false;
      }
    }
    for (size_t i = 0; i < ring.size(); ++i) {
      if (!Forward(f, ring, i)) return false;
    }
    return true;
  }

  // Rings shrinking to the centre from the outline `ring` (its notches clipped), one about every
  // rim edge length apart, each corner on the sphere of curvature `kappa` through its outline
  // corner: the height above the outline corner follows the sphere, and the outline's own
  // departures from its plane fade out towards the centre.
  bool RingPatch(const Frame& f, double kappa) {
    std::vector<uint32_t> ring = PatchOrder(f.x.size());
    if (!ClipNotches(f, ring)) {
      patch_.clear();
      return false;
    }
    const size_t m = ring.size();
    double rMax = 0, radius = 0;
    for (uint32_t p : ring) {
      rMax = std::max(rMax, std::hypot(f.x[p], f.y[p]));
      radius += std::hypot(f.x[p], f.y[p]) / static_cast<double>(m);
    }
    const double k = std::copysign(std::min(std::fabs(kappa), 1 / rMax), kappa);
    // Height of the sphere at distance r from the axis, below its top.
    auto sphere = [&](double r) { return -k * r * r / (1 + std::sqrt(std::max(0.0, 1 - k * k * r * r))); };
    const double edge = f.perimeter / static_cast<double>(f.x.size());
    const bool flat = std::fabs(k) * radius < 1e-3;
    const uint32_t rings = flat ? 1 : static_cast<uint32_t>(std::clamp(std::round(radius / edge), 1.0, 32.0));
    double top = 0;
    for (uint32_t p : ring) top += (f.z[p] - sphere(std::hypot(f.x[p], f.y[p]))) / static_cast<double>(m);
    const uint32_t base = static_cast<uint32_t>(f.x.size());
    // Patch corner of outline corner i on ring j (ring 0 the outline).
    auto corner = [&](uint32_t j, size_t i) {
      return j == 0 ? ring[i] : base + (j - 1) * static_cast<uint32_t>(m) + static_cast<uint32_t>(i);
    };
    for (uint32_t j = 1; j < rings; ++j) {
      const double s = static_cast<double>(j) / rings;
      for (uint32_t p : ring) {
        const double r = std::hypot(f.x[p], f.y[p]);
        const double z = (1 - s) * (f.z[p] - sphere(r)) + s * top + sphere((1 - s) * r);
        patchPoints_.push_back(f.centre + f.u * ((1 - s) * f.x[p]) + f.w * ((1 - s) * f.y[p]) + f.n * z);
      }
    }
    const uint32_t centre = base + static_cast<uint32_t>(patchPoints_.size());
    patchPoints_.push_back(f.centre + f.n * top);
    for (uint32_t j = 0; j < rings; ++j) {
      for (size_t i = 0; i < m; ++i) {
        const size_t n = (i + 1) % m;
        if (j + 1 == rings) {
          patch_.push_back({corner(j, i), corner(j, n), centre});
        } else {
          patch_.push_back({corner(j, i), corner(j, n), corner(j + 1, n)});
          patch_.push_back({corner(j, i), corner(j + 1, n), corner(j + 1, i)});
        }
      }
    }
    return true;
  }

  // Ear clipping of the outline in its plane. An ear with a collinear corner is taken only when
  // no proper ear is left.
  bool ClippedPatch(const Frame& f) {
    std::vector<uint32_t> ring = PatchOrder(f.x.size());
    while (ring.size() > 3) {
      size_t found = ring.size();
      for (int proper = 1; proper >= 0 && found == ring.size(); --proper) {
        for (size_t at = 0; at < ring.size(); ++at) {
          if (IsEar(f, ring, at, proper != 0)) {
            found = at;
            break;
          }
        }
      }
      if (found == ring.size()) {
        patch_.clear();
        return false;
      }
      ClipEar(ring, found);
    }
    patch_.push_back({ring[0], ring[1], ring[2]});
    return true;
  }

  // A fan to the centre, sound when no fan facet faces against the rim facet beside it and no
  // two neighbouring fan facets fold onto each other.
  bool FanPatch(const std::vector<uint32_t>& loop, const Frame& f) {
    const size_t m = loop.size();
    const uint32_t centre = static_cast<uint32_t>(m);
    std::vector<V3> normals(m);
    for (size_t i = 0; i < m; ++i) {
      const OpenEdge& o = open_[loop[i]];
      normals[i] = Unit(Cross(Point(o.from) - Point(o.to), f.centre - Point(o.to)));
      if (!(Dot(normals[i], Normal(o.facet)) > 0)) return false;
    }
    for (size_t i = 0; i < m; ++i) {
      if (!(Dot(normals[i], normals[(i + 1) % m]) > 0)) return false;
    }
    patchPoints_.push_back(f.centre);
    for (size_t i = 0; i < m; ++i)
      patch_.push_back({static_cast<uint32_t>((i + 1) % m), static_cast<uint32_t>(i), centre});
    return true;
  }

  // Adds the patch to the mesh: new corners, facets and edges (the rim edges keep their numbers).
  void Commit(const std::vector<uint32_t>& loop, const std::vector<uint32_t>& rim, uint32_t shell) {
    const size_t m = rim.size();
    std::vector<uint32_t> number(m + patchPoints_.size());
    for (size_t i = 0; i < m; ++i) number[i] = rim[i];
    for (size_t i = 0; i < patchPoints_.size(); ++i) {
      const V3& p = patchPoints_[i];
      number[m + i] = static_cast<uint32_t>(mesh_.vertices.size());
      mesh_.vertices.push_back({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    }
    std::unordered_map<uint64_t, uint32_t> edges;
    auto key = [](uint32_t a, uint32_t b) { return uint64_t{std::min(a, b)} << 32 | std::max(a, b); };
    for (size_t i = 0; i < m; ++i)
      edges.emplace(key(static_cast<uint32_t>(i), static_cast<uint32_t>((i + 1) % m)), open_[loop[i]].edge);
    for (const auto& t : patch_) {
      Facet facet{};
      for (int k = 0; k < 3; ++k) {
        facet.corners[k] = number[t[k]];
        const auto [it, added] = edges.try_emplace(key(t[k], t[(k + 1) % 3]), mesh_.edgeCount);
        if (added) ++mesh_.edgeCount;
        facet.edges[k] = it->second;
      }
      mesh_.facets.push_back(facet);
      patchShell_.push_back(shell);
    }
    filledEdges_ += m;
  }

  // The check of the filled mesh: closed and the volume, measured per shell from the middle of
  // its box as the orientation measures it, so that shells left open keep their volume.
  void Finish() {
    MeshCheck& c = check();
    c.closed =
        !mesh_.facets.empty() && c.openEdges == filledEdges_ && c.nonManifoldEdges == 0 && c.unorientableEdges == 0;
    if (c.holesFilled == 0) return;
    const size_t shells = shellArea_.size();
    std::vector<std::array<double, 6>> box(
        shells, {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()});
    for (uint32_t f = 0; f < readFacets_; ++f) {
      auto& b = box[shellOf_[f]];
      for (uint32_t v : mesh_.facets[f].corners) {
        const Vertex& p = mesh_.vertices[v];
        const double q[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
          b[a] = std::min(b[a], q[a]);
          b[a + 3] = std::max(b[a + 3], q[a]);
        }
      }
    }
    double volume = 0;
    for (uint32_t f = 0; f < mesh_.facets.size(); ++f) {
      const uint32_t s = f < readFacets_ ? shellOf_[f] : patchShell_[f - readFacets_];
      const V3 o{(box[s][0] + box[s][3]) / 2, (box[s][1] + box[s][4]) / 2, (box[s][2] + box[s][5]) / 2};
      const auto& c3 = mesh_.facets[f].corners;
      volume += Dot(Point(c3[0]) - o, Cross(Point(c3[1]) - o, Point(c3[2]) - o)) / 6;
    }
    c.volume = volume;
  }

  RepairedMesh& mesh_;
  const EdgeUses& uses_;
  const uint32_t readFacets_;
  std::vector<OpenEdge> open_;
  std::vector<uint32_t> byFrom_;  // open edges by their first vertex
  std::vector<uint32_t> next_;
  std::vector<uint32_t> shellOf_;
  std::vector<double> shellArea_;
  std::vector<uint32_t> patchShell_;
  std::vector<std::array<uint32_t, 3>> patch_;  // the patch being made, in patch corners
  std::vector<V3> patchPoints_;
  std::vector<uint32_t> near_;  // facets near a rim facet, for the bend
  std::vector<V3> vertexNormals_;
  std::vector<uint8_t> onRim_;
  uint64_t filledEdges_ = 0;
};

}  // namespace

void FillHoles(RepairedMesh& mesh, const EdgeUses& uses) { HoleFiller(mesh, uses).Run(); }

}  // namespace vatcore::slicekit
