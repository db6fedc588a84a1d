#include "support_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "support_pad.h"
#include "vatcore/portable_math.h"

namespace vatcore::slicekit {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The shortest part made (millimetres): shorter gaps get a shorter part or none.
constexpr double kShortest = 0.01;
// The shortest pillar under a tip, and the farthest a pillar leans away from its point.
constexpr double kShortestPillar = 0.1;
constexpr double kFarthestLean = 15;
// Braces are a little thinner than the pillars they join, and at least this far apart up a pair
// of pillars (mm): close pillars would otherwise be joined by a brace every few tenths of a mm.
constexpr double kBraceStep = 5;
// Braces are a little thinner than the pillars they join.
constexpr double kBraceRadiusShare = 0.8;

// The whole plan of one pillar, before it is recorded.
struct Route {
  std::vector<SupportSegment> segments;
  Landing landsOn = Landing::kPlate;
  bool base = false;
  std::optional<SupportTip> secondTip;
};

class Router {
 public:
  Router(const SupportColumns& columns, const SupportSizes& sizes)
      : c_(columns), s_(sizes), rc_(sizes.contactDiameter / 2), rp_(sizes.pillarDiameter / 2),
        clear_(std::max(columns.Pitch(), columns.PitchY())),
        cellSide_(columns.CellPixels() * std::min(columns.Pitch(), columns.PitchY())),
        floor_(sizes.pad ? sizes.padThickness : 0), floorLanding_(sizes.pad ? Landing::kPad : Landing::kPlate),
        halfW_(columns.Width() * columns.Pitch() / 2), halfH_(columns.Height() * columns.PitchY() / 2) {}

  // Whether a segment of `radius` from a to b keeps clear of the model: each short piece of it
  // is tested as a vertical cylinder holding the piece's slanted cross-section.
  bool Clear(const Vec3& a, const Vec3& b, double radius) const {
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const double across = std::sqrt(dx * dx + dy * dy), length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (across == 0) return !c_.Blocked(a.x, a.y, radius + clear_, std::min(a.z, b.z), std::max(a.z, b.z));
    const double step = cellSide_;
    const auto pieces = static_cast<uint32_t>(std::min(1e5, std::ceil(length / step)));
    // The slanted cross-section's long half-axis; capped so that a flat segment's stays finite
    // (the parts made lean at most 60° from vertical).
    const double grown =
        std::min((radius + clear_) * length / std::max(std::fabs(dz), 1e-9 * length), radius + clear_ + length);
    for (uint32_t k = 0; k < pieces; ++k) {
      const double t0 = double(k) / pieces, t1 = double(k + 1) / pieces, tm = (t0 + t1) / 2;
      const double z0 = a.z + dz * t0, z1 = a.z + dz * t1;
      if (c_.Blocked(a.x + dx * tm, a.y + dy * tm, grown + across / pieces / 2, std::min(z0, z1), std::max(z0, z1))) {
        return false;
      }
    }
    return true;
  }

  // The tip and the pillar of one point; false when nothing fits (the floor at its height).
  bool Plan(const SupportPoint& p, uint32_t index, SupportTip& tip, std::optional<Route>& route) const {
    const double x = PixelX(c_, p.column), y = PixelY(c_, p.row), z = p.layer * c_.LayerHeight();
    if (!(z - floor_ > kShortest)) return false;
    // Material under the contact in its own cell (past the layer just below, which may be the
    // model's own slope) within reach of a full tip and pillar.
    const std::optional<double> own = c_.HighestBelow(x, y, 0, z - c_.LayerHeight());
    const double floorRoom = s_.tipLength + std::max(s_.baseHeight, kShortestPillar);
    const double modelRoom = 2 * s_.tipLength + kShortestPillar;
    if (own && *own > floor_ && z - *own < modelRoom) return ShortTip(index, x, y, z, *own, true, tip);
    if (z - floor_ < floorRoom) return ShortTip(index, x, y, z, floor_, false, tip);

    tip = {index, {x, y, z + s_.penetration}, {x, y, z - s_.tipLength}, rc_, rp_, false};
    const Vec3 top = tip.bottom;
    // A tip that would cut into the model beside it (a wall that the overhang grows out of,
    // close by): the overhang there is short enough to hold itself, and the tip would lie inside
    // the model. The point gets nothing.
    if (!TipClear(x, y, z)) return false;
    if (Clear(top, {x, y, floor_}, rp_)) {
      route = ToFloor({top}, x, y);
      return true;
    }
    if (std::optional<Route> lean = Lean(top)) {
      route = std::move(lean);
      return true;
    }
    // Nothing that reaches the floor or the model below: the point gets nothing rather than a
    // tip hanging in the air.
    route = OntoModel(index, top);
    return route.has_value();
  }

 private:
  // A tip straight down to `surface` (the floor, or the model when `onModel`), shortened, or a
  // cylinder of the contact radius when the gap is under half a tip.
  bool ShortTip(uint32_t index, double x, double y, double z, double surface, bool onModel, SupportTip& tip) const {
    const double sink = onModel || s_.pad ? s_.penetration : 0;
    const double bottom = std::max(0.0, surface - sink), top = z + s_.penetration;
    if (!(top - bottom > kShortest)) return false;
    const double bottomRadius = z - surface >= s_.tipLength / 2 ? rp_ : rc_;
    tip = {index, {x, y, top}, {x, y, bottom}, rc_, bottomRadius, false};
    return true;
  }

  // Whether the wide end of a tip whose contact is at (x, y, z) keeps clear of the model: a
  // wall beside the contact that goes on down. Higher up the cone may graze the model's own
  // underside where it slopes up away from the contact, as deep as it sinks in.
  bool TipClear(double x, double y, double z) const {
    const double foot = std::max(s_.penetration, s_.tipLength - 2 * c_.LayerHeight());
    return !c_.Blocked(x, y, rp_, z - s_.tipLength, z - foot);
  }

  // Vertical down from the last point of `path` to the floor, with a base.
  Route ToFloor(std::vector<Vec3> path, double x, double y) const {
    Route r;
    path.push_back({x, y, floor_});
    for (size_t k = 0; k + 1 < path.size(); ++k) r.segments.push_back({path[k], path[k + 1], rp_, rp_});
    r.landsOn = floorLanding_;
    r.base = s_.baseHeight > kShortest;
    return r;
  }

  // The nearest spot on rings around `top` reached by a lean of at most maxLean, clear, whose
  // column is clear to the floor.
  std::optional<Route> Lean(const Vec3& top) const {
    if (!(s_.maxLean > 0)) return std::nullopt;
    const double angle = s_.maxLean * kPi / 180;
    const double slope = pmath::Sin(angle) / pmath::Cos(angle);  // across per height
    const double room = top.z - floor_ - std::max(s_.baseHeight, kShortestPillar);
    const double reach = std::min(kFarthestLean, room * slope);
    const double step = std::max(rp_, cellSide_);
    for (uint32_t ring = 1; ring * step <= reach; ++ring) {
      const double d = ring * step;
      const uint32_t around = std::max<uint32_t>(8, static_cast<uint32_t>(2 * kPi * ring) + 1);
      for (uint32_t k = 0; k < around; ++k) {
        const double a = 2 * kPi * k / around;
        const Vec3 q{top.x + d * pmath::Cos(a), top.y + d * pmath::Sin(a), top.z - d / slope};
        if (std::fabs(q.x) > halfW_ - rp_ || std::fabs(q.y) > halfH_ - rp_) continue;
        if (!(q.z - floor_ >= std::max(s_.baseHeight, kShortestPillar))) continue;
        if (!Clear(q, {q.x, q.y, floor_}, rp_) || !Clear(top, q, rp_)) continue;
        return ToFloor({top, q}, q.x, q.y);
      }
    }
    return std::nullopt;
  }

  // Straight down onto the highest surface under the contact, ending in an inverted tip; the
  // column a pillar's width where that is clear, else the contact's; only the tip when the
  // pillar would be too short; nothing when the way down is not clear or the surface is too
  // close to hold a tip.
  std::optional<Route> OntoModel(uint32_t index, const Vec3& top) const {
    const std::optional<double> below = c_.HighestBelow(top.x, top.y, rc_, top.z);
    if (!below || !(top.z - *below >= s_.tipLength / 2)) return std::nullopt;
    Route r;
    r.landsOn = Landing::kModel;
    const double sunk = std::max(0.0, *below - s_.penetration);
    for (const double radius : {rp_, rc_}) {
      Vec3 from = top;
      r.segments.clear();
      if (top.z - *below >= s_.tipLength + kShortestPillar) {
        const Vec3 end{top.x, top.y, *below + s_.tipLength};
        if (!Clear(top, end, radius)) continue;
        r.segments.push_back({top, end, radius, radius});
        from = end;
      }
      // The inverted tip down to the contact, clear above the surface it sinks into.
      if (!(from.z - sunk > kShortest) || !Clear(from, {top.x, top.y, *below + c_.LayerHeight()}, rc_)) continue;
      r.secondTip = SupportTip{index, from, {top.x, top.y, sunk}, radius, rc_, true};
      return r;
    }
    return std::nullopt;
  }

  const SupportColumns& c_;
  const SupportSizes& s_;
  // The model is kept a pixel clear (its longer side); pieces and lean rings step by the cell's
  // shorter side.
  double rc_, rp_, clear_, cellSide_, floor_;
  Landing floorLanding_;
  double halfW_, halfH_;
};

// The vertical lower part of a pillar that a brace may join.
struct Upright {
  size_t pillar;
  double x, y, bottom, top, braceFloor;
};

void AddBraces(const SupportSizes& sizes, const Router& router, SupportStructure& out) {
  std::vector<Upright> uprights;
  for (size_t i = 0; i < out.pillars.size(); ++i) {
    const SupportPillar& p = out.pillars[i];
    if (p.segments.empty()) continue;
    const SupportSegment& last = p.segments.back();
    if (last.from.x != last.to.x || last.from.y != last.to.y) continue;
    const double bottom = last.to.z, top = last.from.z;
    if (!(top - bottom > sizes.braceFrom)) continue;
    const double raise = p.landsOn == Landing::kModel ? 0 : sizes.baseHeight;
    uprights.push_back({i, last.to.x, last.to.y, bottom, top, bottom + raise});
  }
  const double radius = sizes.pillarDiameter / 2 * kBraceRadiusShare;
  auto distance = [&](const Upright& a, const Upright& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
  };
  // Each upright with its nearest one or two within reach, each pair once, in order.
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0; i < uprights.size(); ++i) {
    std::vector<std::pair<double, size_t>> near;
    for (size_t j = 0; j < uprights.size(); ++j) {
      const double d = distance(uprights[i], uprights[j]);
      if (j != i && d < sizes.braceLength && d > sizes.pillarDiameter) near.emplace_back(d, j);
    }
    std::sort(near.begin(), near.end());
    for (size_t k = 0; k < near.size() && k < 2; ++k) {
      pairs.emplace_back(std::min(i, near[k].second), std::max(i, near[k].second));
    }
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  for (const auto& [i, j] : pairs) {
    const Upright &a = uprights[i], &b = uprights[j];
    const double d = distance(a, b);
    const double high = std::min(a.top, b.top);
    // A zig-zag at 45°: each brace rises as far as it crosses.
    bool fromA = true;
    for (double z = std::max(a.braceFloor, b.braceFloor) + radius; z + d <= high; z += std::max(d, kBraceStep)) {
      const Upright &lo = fromA ? a : b, &hi = fromA ? b : a;
      const Vec3 from{lo.x, lo.y, z}, to{hi.x, hi.y, z + d};
      fromA = !fromA;
      if (!router.Clear(from, to, radius)) continue;
      out.braces.push_back({out.pillars[lo.pillar].point, out.pillars[hi.pillar].point, from, to, radius});
    }
  }
}

}  // namespace

const std::vector<SupportSizeRange>& SupportSizeRanges() {
  static const std::vector<SupportSizeRange> ranges = {
      {"contactDiameter", &SupportSizes::contactDiameter, 0.1, 2},
      {"penetration", &SupportSizes::penetration, 0, 1},
      {"tipLength", &SupportSizes::tipLength, 0.2, 5},
      {"pillarDiameter", &SupportSizes::pillarDiameter, 0.3, 5},
      {"baseDiameter", &SupportSizes::baseDiameter, 1, 20},
      {"baseHeight", &SupportSizes::baseHeight, 0, 5},
      {"braceFrom", &SupportSizes::braceFrom, 1, 200},
      {"braceLength", &SupportSizes::braceLength, 1, 50},
      {"maxLean", &SupportSizes::maxLean, 0, 60},
      {"elevation", &SupportSizes::elevation, 0, 50},
      {"padThickness", &SupportSizes::padThickness, 0.5, 10},
      {"padBrim", &SupportSizes::padBrim, 0, 10},
      {"sides", nullptr, 6, 64},
  };
  return ranges;
}

std::optional<std::string> Check(const SupportSizes& sizes) {
  for (const SupportSizeRange& r : SupportSizeRanges()) {
    const double v = r.field != nullptr ? sizes.*r.field : static_cast<double>(sizes.sides);
    if (v >= r.low && v <= r.high) continue;
    char text[96];
    std::snprintf(text, sizeof text, "%s must be from %g to %g", r.name, r.low, r.high);
    return std::string(text);
  }
  return std::nullopt;
}

double PixelX(const SupportColumns& columns, uint32_t column) {
  return (column + 0.5 - columns.Width() / 2.0) * columns.Pitch();
}
double PixelY(const SupportColumns& columns, uint32_t row) {
  return (columns.Height() / 2.0 - row - 0.5) * columns.PitchY();
}

SupportStructure BuildSupports(const std::vector<SupportPoint>& points, const SupportColumns& columns,
                               const SupportSizes& sizes) {
  SupportStructure out;
  out.sides = sizes.sides;
  const Router router(columns, sizes);
  for (uint32_t i = 0; i < points.size(); ++i) {
    SupportTip tip;
    std::optional<Route> route;
    if (!router.Plan(points[i], i, tip, route)) {
      out.unsupported.push_back(i);
      continue;
    }
    out.tips.push_back(tip);
    if (!route) continue;
    if (route->secondTip) out.tips.push_back(*route->secondTip);
    if (route->base) {
      const Vec3 foot = route->segments.back().to;
      out.bases.push_back({i, foot, sizes.baseDiameter / 2, sizes.baseHeight, sizes.pillarDiameter / 2});
    }
    if (!route->segments.empty()) out.pillars.push_back({i, std::move(route->segments), route->landsOn});
  }
  AddBraces(sizes, router, out);
  out.pad = BuildPad(out.bases, columns, sizes);
  return out;
}

}  // namespace vatcore::slicekit
