#include "support_pad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "vatcore/portable_math.h"

namespace vatcore::slicekit {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Points nearer than this (millimetres) are one point.
constexpr double kSamePoint = 1e-7;

double Cross(const PlatePoint& o, const PlatePoint& a, const PlatePoint& b) {
  return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
}

double Length(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

bool Lower(const PlatePoint& a, const PlatePoint& b) {
  return a.second < b.second || (a.second == b.second && a.first < b.first);
}

// Drops repeated points and points on the line of their neighbours, then starts the polygon at
// its lowest point.
std::vector<PlatePoint> Tidy(std::vector<PlatePoint> p) {
  bool changed = true;
  while (changed && p.size() >= 3) {
    changed = false;
    for (size_t i = 0; i < p.size() && p.size() >= 3; ++i) {
      const PlatePoint& a = p[(i + p.size() - 1) % p.size()];
      const PlatePoint& b = p[i];
      const PlatePoint& c = p[(i + 1) % p.size()];
      const double ab = Length(b.first - a.first, b.second - a.second);
      const double bc = Length(c.first - b.first, c.second - b.second);
      if (ab < kSamePoint || bc < kSamePoint || Cross(a, b, c) <= 1e-12 * ab * bc) {
        p.erase(p.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
        break;
      }
    }
  }
  if (p.size() < 3) return {};
  std::rotate(p.begin(), std::min_element(p.begin(), p.end(), Lower), p.end());
  return p;
}

struct Disc {
  double x, y, r;
};

// The corners of a polygon of `sides` around each disc, which holds the disc grown by `grow`.
std::vector<PlatePoint> DiscCorners(const std::vector<Disc>& discs, const std::vector<size_t>& members, double grow,
                                    uint32_t sides) {
  std::vector<PlatePoint> points;
  const double outer = 1 / pmath::Cos(kPi / sides);
  for (const size_t m : members) {
    const Disc& d = discs[m];
    const double r = (d.r + grow) * outer;
    if (!(r > 0)) {
      points.emplace_back(d.x, d.y);
      continue;
    }
    for (uint32_t k = 0; k < sides; ++k) {
      const double a = 2 * kPi * k / sides;
      points.emplace_back(d.x + r * pmath::Cos(a), d.y + r * pmath::Sin(a));
    }
  }
  return points;
}

uint32_t Root(std::vector<uint32_t>& parent, uint32_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

// Single-linkage clusters of the discs' centres within kPadGap, each in index order, the
// clusters ordered by their first member.
std::vector<std::vector<size_t>> Clusters(const std::vector<Disc>& discs) {
  std::vector<uint32_t> parent(discs.size());
  std::iota(parent.begin(), parent.end(), 0u);
  // Sorted by x, so only the discs within kPadGap in x are compared.
  std::vector<uint32_t> byX(discs.size());
  std::iota(byX.begin(), byX.end(), 0u);
  std::sort(byX.begin(), byX.end(),
            [&](uint32_t a, uint32_t b) { return discs[a].x < discs[b].x || (discs[a].x == discs[b].x && a < b); });
  for (size_t i = 0; i < byX.size(); ++i) {
    const Disc& a = discs[byX[i]];
    for (size_t j = i + 1; j < byX.size() && discs[byX[j]].x - a.x <= kPadGap; ++j) {
      const Disc& b = discs[byX[j]];
      const double dx = b.x - a.x, dy = b.y - a.y;
      if (dx * dx + dy * dy > kPadGap * kPadGap) continue;
      const uint32_t ra = Root(parent, byX[i]), rb = Root(parent, byX[j]);
      if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
    }
  }
  std::vector<std::vector<size_t>> clusters;
  std::vector<int64_t> slot(discs.size(), -1);
  for (uint32_t i = 0; i < discs.size(); ++i) {
    const uint32_t r = Root(parent, i);
    if (slot[r] < 0) {
      slot[r] = static_cast<int64_t>(clusters.size());
      clusters.emplace_back();
    }
    clusters[static_cast<size_t>(slot[r])].push_back(i);
  }
  return clusters;
}

}  // namespace

std::vector<PlatePoint> ConvexHull(std::vector<PlatePoint> points) {
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (points.size() < 3) return {};
  // Andrew's monotone chain: the lower hull left to right, then the upper right to left.
  std::vector<PlatePoint> hull(points.size() * 2);
  size_t k = 0;
  for (const PlatePoint& p : points) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k - 1);
  return Tidy(std::move(hull));
}

std::vector<PlatePoint> ClipConvex(const std::vector<PlatePoint>& polygon, const PlateRect& rect) {
  std::vector<PlatePoint> p = polygon;
  // One half-plane at a time: inside when the signed distance `side(q)` is at most 0.
  auto clip = [&p](auto side, auto cut) {
    std::vector<PlatePoint> out;
    for (size_t i = 0; i < p.size(); ++i) {
      const PlatePoint& a = p[i];
      const PlatePoint& b = p[(i + 1) % p.size()];
      const double sa = side(a), sb = side(b);
      if (sa <= 0) out.push_back(a);
      if ((sa < 0 && sb > 0) || (sa > 0 && sb < 0)) out.push_back(cut(a, b, sa / (sa - sb)));
    }
    p.swap(out);
  };
  auto along = [](const PlatePoint& a, const PlatePoint& b, double t) {
    return PlatePoint{a.first + (b.first - a.first) * t, a.second + (b.second - a.second) * t};
  };
  // The cut lands exactly on the edge of the rectangle.
  clip([&](const PlatePoint& q) { return rect.x0 - q.first; },
       [&](const PlatePoint& a, const PlatePoint& b, double t) {
         return PlatePoint{rect.x0, along(a, b, t).second};
       });
  clip([&](const PlatePoint& q) { return q.first - rect.x1; },
       [&](const PlatePoint& a, const PlatePoint& b, double t) {
         return PlatePoint{rect.x1, along(a, b, t).second};
       });
  clip([&](const PlatePoint& q) { return rect.y0 - q.second; },
       [&](const PlatePoint& a, const PlatePoint& b, double t) {
         return PlatePoint{along(a, b, t).first, rect.y0};
       });
  clip([&](const PlatePoint& q) { return q.second - rect.y1; },
       [&](const PlatePoint& a, const PlatePoint& b, double t) {
         return PlatePoint{along(a, b, t).first, rect.y1};
       });
  return Tidy(std::move(p));
}

std::vector<PadPiece> BuildPad(const std::vector<SupportBase>& bases, const SupportColumns& columns,
                               const SupportSizes& sizes) {
  std::vector<PadPiece> pieces;
  if (!sizes.pad) return pieces;
  std::vector<Disc> discs;
  for (const SupportBase& b : bases) discs.push_back({b.centre.x, b.centre.y, b.radius});
  if (sizes.elevation == 0) {
    // The hull needs only the outer corners of each footprint row.
    for (const FootprintSpan& s : columns.Footprint()) {
      const PlateRect a = columns.CellRect(s.firstCell, s.cellRow), b = columns.CellRect(s.lastCell, s.cellRow);
      discs.push_back({a.x0, a.y0, 0});
      discs.push_back({a.x0, a.y1, 0});
      discs.push_back({b.x1, b.y0, 0});
      discs.push_back({b.x1, b.y1, 0});
    }
  }
  const double halfW = columns.Width() * columns.Pitch() / 2, halfH = columns.Height() * columns.PitchY() / 2;
  const PlateRect plate{-halfW, -halfH, halfW, halfH};
  for (const std::vector<size_t>& members : Clusters(discs)) {
    PadPiece piece;
    piece.thickness = sizes.padThickness;
    // The brim is the pad's reach past the bases at its foot; the top is smaller by the walls'
    // slope, 45° where the brim is at least the thickness, never smaller than the bases.
    const double topGrow = std::max(0.0, sizes.padBrim - sizes.padThickness);
    piece.outline = ClipConvex(ConvexHull(DiscCorners(discs, members, topGrow, sizes.sides)), plate);
    piece.bottom = ClipConvex(ConvexHull(DiscCorners(discs, members, sizes.padBrim, sizes.sides)), plate);
    if (piece.outline.size() < 3 || piece.bottom.size() < 3) continue;
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

}  // namespace vatcore::slicekit
