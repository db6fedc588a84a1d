#include "support_mesh.h"

#include <algorithm>
#include <cmath>

#include "vatcore/portable_math.h"

namespace vatcore::slicekit {
namespace {

constexpr double kPi = 3.14159265358979323846;

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 CrossOf(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Unit(const Vec3& v) {
  const double n = std::sqrt(Dot(v, v));
  return {v.x / n, v.y / n, v.z / n};
}

class Writer {
 public:
  Writer(SupportMesh& mesh, uint32_t sides) : m_(mesh), sides_(sides) {
    for (uint32_t k = 0; k < sides; ++k) {
      const double a = 2 * kPi * k / sides;
      cos_.push_back(pmath::Cos(a));
      sin_.push_back(pmath::Sin(a));
    }
  }

  // A capped frustum from `a` (radius ra) to `b` (radius rb); nothing when a and b meet.
  void Frustum(const Vec3& a, const Vec3& b, double ra, double rb) {
    const Vec3 axis = Sub(b, a);
    if (!(Dot(axis, axis) > 0)) return;
    const Vec3 w = Unit(axis);
    const Vec3 ref = std::fabs(w.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 u = Unit(CrossOf(w, ref)), v = CrossOf(w, u);
    std::vector<Vec3> ringA(sides_), ringB(sides_);
    for (uint32_t k = 0; k < sides_; ++k) {
      const Vec3 d{u.x * cos_[k] + v.x * sin_[k], u.y * cos_[k] + v.y * sin_[k], u.z * cos_[k] + v.z * sin_[k]};
      ringA[k] = {a.x + ra * d.x, a.y + ra * d.y, a.z + ra * d.z};
      ringB[k] = {b.x + rb * d.x, b.y + rb * d.y, b.z + rb * d.z};
    }
    Begin();
    for (uint32_t k = 0; k < sides_; ++k) {
      const uint32_t n = (k + 1) % sides_;
      Triangle(ringA[k], ringA[n], ringB[n]);
      Triangle(ringA[k], ringB[n], ringB[k]);
      Triangle(b, ringB[k], ringB[n]);
      Triangle(a, ringA[n], ringA[k]);
    }
  }

  // A slab from Z = 0 (outline `bottom`) to `thickness` (outline `top`); both convex,
  // counter-clockwise from their lowest point, `top` within `bottom`.
  void Slab(const std::vector<std::pair<double, double>>& top, const std::vector<std::pair<double, double>>& bottom,
            double thickness) {
    auto T = [&](size_t i) {
      const auto& p = top[i % top.size()];
      return Vec3{p.first, p.second, thickness};
    };
    auto B = [&](size_t j) {
      const auto& p = bottom[j % bottom.size()];
      return Vec3{p.first, p.second, 0};
    };
    Begin();
    for (size_t k = 1; k + 1 < top.size(); ++k) Triangle(T(0), T(k), T(k + 1));
    for (size_t k = 1; k + 1 < bottom.size(); ++k) Triangle(B(0), B(k + 1), B(k));
    // The walls: the edges of both outlines taken in the order of their direction, as the
    // faces of the hull of the two outlines meet them.
    size_t i = 0, j = 0;
    while (i < top.size() || j < bottom.size()) {
      bool takeTop = j == bottom.size();
      if (i < top.size() && j < bottom.size()) {
        const Vec3 et = Sub(T(i + 1), T(i)), eb = Sub(B(j + 1), B(j));
        takeTop = et.x * eb.y - et.y * eb.x > 0;
      }
      if (takeTop) {
        Triangle(T(i), B(j), T(i + 1));
        ++i;
      } else {
        Triangle(B(j), B(j + 1), T(i));
        ++j;
      }
    }
  }

 private:
  void Begin() { m_.shells.push_back(m_.corners.size() / 9); }
  void Triangle(const Vec3& a, const Vec3& b, const Vec3& c) {
    for (const Vec3& p : {a, b, c}) {
      m_.corners.push_back(static_cast<float>(p.x));
      m_.corners.push_back(static_cast<float>(p.y));
      m_.corners.push_back(static_cast<float>(p.z));
    }
    // The signed volume of the tetrahedron with the origin, summed over a closed shell.
    m_.volume += Dot(a, CrossOf(b, c)) / 6;
  }

  SupportMesh& m_;
  uint32_t sides_;
  std::vector<double> cos_, sin_;
};

}  // namespace

SupportMesh MeshSupports(const SupportStructure& s) {
  SupportMesh mesh;
  Writer w(mesh, std::max<uint32_t>(s.sides, 3));
  for (const SupportTip& t : s.tips) w.Frustum(t.bottom, t.top, t.bottomRadius, t.topRadius);
  for (const SupportPillar& p : s.pillars) {
    for (const SupportSegment& g : p.segments) w.Frustum(g.to, g.from, g.toRadius, g.fromRadius);
  }
  for (const SupportBrace& b : s.braces) w.Frustum(b.from, b.to, b.radius, b.radius);
  for (const SupportBase& b : s.bases) {
    w.Frustum(b.centre, {b.centre.x, b.centre.y, b.centre.z + b.height}, b.radius, b.topRadius);
  }
  for (const PadPiece& p : s.pad) w.Slab(p.outline, p.bottom, p.thickness);
  return mesh;
}

}  // namespace vatcore::slicekit
