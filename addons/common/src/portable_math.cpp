#include "vatcore/portable_math.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// Double-double arithmetic after Dekker and Knuth: a value is hi + lo with |lo| at most half an
// ulp of hi. The error-free transformations need every operation rounded once to double, which
// the build guarantees (no contraction into fused multiply-adds, no extended precision).

namespace vatcore::pmath {
namespace {

struct DD {
  double hi;
  double lo;
};

// a + b exactly, any magnitudes.
DD TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly, |a| ≥ |b| or a = 0.
DD QuickTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a split into two halves of 26 bits each (|a| below 2^996).
DD Split(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// a × b exactly.
DD TwoProd(double a, double b) {
  const double p = a * b;
  const DD x = Split(a);
  const DD y = Split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

DD Add(DD a, DD b) {
  DD s = TwoSum(a.hi, b.hi);
  const DD t = TwoSum(a.lo, b.lo);
  s = QuickTwoSum(s.hi, s.lo + t.hi);
  return QuickTwoSum(s.hi, s.lo + t.lo);
}

DD Neg(DD a) { return {-a.hi, -a.lo}; }
DD Sub(DD a, DD b) { return Add(a, Neg(b)); }

DD Mul(DD a, DD b) {
  const DD p = TwoProd(a.hi, b.hi);
  return QuickTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

DD Mul(DD a, double b) {
  const DD p = TwoProd(a.hi, b);
  return QuickTwoSum(p.hi, p.lo + a.lo * b);
}

DD Div(DD a, DD b) {
  const double q1 = a.hi / b.hi;
  DD r = Sub(a, Mul(b, q1));
  const double q2 = r.hi / b.hi;
  r = Sub(r, Mul(b, q2));
  const double q3 = r.hi / b.hi;
  return Add(QuickTwoSum(q1, q2), DD{q3, 0});
}

// √a for a > 0: one Newton step in double-double from the double square root.
DD Sqrt(DD a) {
  const double s = std::sqrt(a.hi);
  const DD r = Sub(a, TwoProd(s, s));
  return QuickTwoSum(s, r.hi / (2 * s));
}

double Round(DD a) { return a.hi + a.lo; }

// π/2 in three parts, π and π/4 in two (each part the double nearest what is left).
constexpr double kHalfPi1 = 0x1.921fb54442d18p+0;
constexpr double kHalfPi2 = 0x1.1a62633145c07p-54;
constexpr double kHalfPi3 = -0x1.f1976b7ed8fbcp-110;
constexpr DD kHalfPi{kHalfPi1, kHalfPi2};
constexpr DD kPi{0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
constexpr DD kQuarterPi{0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55};
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;

// Taylor coefficients as double-doubles, made once from exact integers. Each series is
// summed by Horner's rule: its first terms in double-double, the rest (below 2^-25 of the sum
// together) in double, which leaves an error near 2^-78 of the result.
constexpr int kSinTerms = 15;   // (−1)^j / (2j + 1)!, j < 15: the last term below 2^−100 at π/4
constexpr int kCosTerms = 15;   // (−1)^j / (2j)!
constexpr int kAtanTerms = 8;   // (−1)^j / (2j + 1), for arguments up to 1/64
constexpr int kLeadTerms = 5;   // summed in double-double
constexpr int kAtanSteps = 64;  // atan t is read at t = i / 64 and corrected

struct Tables {
  std::array<DD, kSinTerms> sin{};
  std::array<DD, kCosTerms> cos{};
  std::array<DD, kAtanTerms> atan{};
  std::array<DD, kAtanSteps + 1> atanAt{};  // atan(i / 64)
  Tables();
};

// Σ c[j] z^j: the terms from `lead` on in double, those before in double-double.
template <size_t N>
DD Polynomial(const std::array<DD, N>& c, DD z, size_t lead) {
  double tail = c[N - 1].hi;
  for (size_t j = N - 1; j-- > lead;) tail = tail * z.hi + c[j].hi;
  DD s{tail, 0};
  for (size_t j = lead; j-- > 0;) s = Add(Mul(s, z), c[j]);
  return s;
}

const Tables& Table() {
  static const Tables t;
  return t;
}

// sin r and cos r for |r| ≤ π/4 (a little over).
DD SinKernel(DD r) { return Mul(Polynomial(Table().sin, Mul(r, r), kLeadTerms), r); }
DD CosKernel(DD r) { return Polynomial(Table().cos, Mul(r, r), kLeadTerms); }

// atan u for |u| ≤ 1/64 (a little over): u − u³/3 + …, the terms from u^7 on in double.
DD AtanSeries(const std::array<DD, kAtanTerms>& c, DD u) { return Mul(Polynomial(c, Mul(u, u), 3), u); }

Tables::Tables() {
  DD f{1, 0};  // 1 / n!
  for (int n = 0; n < 2 * kSinTerms; ++n) {
    if (n > 0) f = Div(f, DD{static_cast<double>(n), 0});
    const int j = n / 2;
    const DD term = (j % 2) ? Neg(f) : f;
    if (n % 2 == 0 && j < kCosTerms) cos[j] = term;
    if (n % 2 == 1) sin[j] = term;
  }
  for (int j = 0; j < kAtanTerms; ++j) {
    const DD c = Div(DD{1, 0}, DD{static_cast<double>(2 * j + 1), 0});
    atan[j] = (j % 2) ? Neg(c) : c;
  }
  // atan(i / 64) = atan(c) + atan((i/64 − c) / (1 + c i/64)), stepping c up from 0 by the
  // entries already made: each correction's argument stays under 1/64.
  atanAt[0] = {0, 0};
  for (int i = 1; i <= kAtanSteps; ++i) {
    const double c = (i - 1) / 64.0, t = i / 64.0;
    const DD u = Div(DD{t - c, 0}, Add(DD{1, 0}, TwoProd(c, t)));
    atanAt[i] = Add(atanAt[i - 1], AtanSeries(atan, u));
  }
}

// x = k π/2 + r, |r| ≤ π/4: r, and k mod 4 in `quadrant`.
DD Reduce(double x, int& quadrant) {
  const double k = std::floor(x * kTwoOverPi + 0.5);
  DD r{x, 0};
  r = Sub(r, TwoProd(k, kHalfPi1));
  r = Sub(r, TwoProd(k, kHalfPi2));
  r = Sub(r, TwoProd(k, kHalfPi3));
  quadrant = static_cast<int>(static_cast<int64_t>(k) & 3);  // |k| below 2^30
  return r;
}

// sin (offset = 0) or cos (offset = 1) of x through the quadrant. Past 2^30 the argument is
// first brought under 2π by the remainder of a division by 2π rounded to double (exact, so the
// same everywhere, though not the remainder by 2π itself).
double SinCos(double x, int offset) {
  if (std::fabs(x) > 0x1p30) x = std::fmod(x, 2 * kPi.hi);
  int quadrant = 0;
  const DD r = Reduce(x, quadrant);
  switch ((quadrant + offset) & 3) {
    case 0:
      return Round(SinKernel(r));
    case 1:
      return Round(CosKernel(r));
    case 2:
      return -Round(SinKernel(r));
    default:
      return -Round(CosKernel(r));
  }
}

// atan t for 0 ≤ t ≤ 1: atan c + atan((t − c) / (1 + t c)) with c the nearest multiple of
// 1/64, whose arc tangent the table holds.
DD AtanKernel(DD t) {
  // t − t³/3: the cube is beyond the last bit (or zero, for subnormal t).
  if (t.hi < 0x1p-27) return Sub(t, Mul(Mul(Mul(t, t), t), 1.0 / 3));
  const Tables& table = Table();
  const int i = static_cast<int>(t.hi * kAtanSteps + 0.5);
  const double c = i / static_cast<double>(kAtanSteps);
  const DD u = Div(Sub(t, DD{c, 0}), Add(DD{1, 0}, Mul(t, c)));
  return Add(table.atanAt[i], AtanSeries(table.atan, u));
}

// 2^e as a product of at most two exact powers, applied to v.
double Scale(double v, int e) {
  if (e > 1000) return v * std::ldexp(1.0, 1000) * std::ldexp(1.0, e - 1000);
  if (e < -1000) return v * std::ldexp(1.0, -1000) * std::ldexp(1.0, e + 1000);
  return v * std::ldexp(1.0, e);
}

}  // namespace

double Sin(double x) {
  if (!std::isfinite(x)) return x - x;
  if (std::fabs(x) < 0x1p-27) return x;  // x − x³/6 rounds to x
  return SinCos(x, 0);
}

double Cos(double x) {
  if (!std::isfinite(x)) return x - x;
  if (std::fabs(x) < 0x1p-27) return 1.0;  // 1 − x²/2 rounds to 1
  return SinCos(x, 1);
}

double Atan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  const bool negativeX = std::signbit(x);
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  double angle;
  if (ay == 0) {
    angle = negativeX ? Round(kPi) : 0.0;
  } else if (std::isinf(ay)) {
    angle = std::isinf(ax) ? Round(negativeX ? Sub(kPi, kQuarterPi) : kQuarterPi) : Round(kHalfPi);
  } else if (std::isinf(ax)) {
    angle = negativeX ? Round(kPi) : 0.0;
  } else if (ax == 0) {
    angle = Round(kHalfPi);
  } else {
    // Both finite and above 0. Very large or very small pairs are scaled together by an exact
    // power of two, so that the correction terms of the ratio neither overflow nor lose bits.
    double sx = ax, sy = ay;
    const double larger = std::fmax(ax, ay);
    if (larger > 0x1p900) {
      sx = ax * 0x1p-200;
      sy = ay * 0x1p-200;
    } else if (larger < 0x1p-900) {
      sx = ax * 0x1p200;
      sy = ay * 0x1p200;
    }
    DD a = sy > sx ? Sub(kHalfPi, AtanKernel(Div(DD{sx, 0}, DD{sy, 0}))) : AtanKernel(Div(DD{sy, 0}, DD{sx, 0}));
    if (negativeX) a = Sub(kPi, a);
    angle = Round(a);
  }
  return std::signbit(y) ? -angle : angle;
}

double Hypot(double x, double y) {
  if (std::isinf(x) || std::isinf(y)) return std::numeric_limits<double>::infinity();
  if (std::isnan(x) || std::isnan(y)) return x + y;
  double a = std::fabs(x);
  double b = std::fabs(y);
  if (a < b) std::swap(a, b);
  if (b == 0) return a;
  // b²/2 below 2^−120 of a²: the result is a.
  if (b < std::ldexp(a, -60)) return a;
  int e = 0;
  std::frexp(a, &e);
  a = std::ldexp(a, -e);  // [0.5, 1)
  b = std::ldexp(b, -e);  // above 2^−61: no subnormals
  const DD r = Sqrt(Add(TwoProd(a, a), TwoProd(b, b)));
  return Scale(Round(r), e);
}

float PowFloat8(float x) {
  if (std::isnan(x)) return x;
  const double a = std::fabs(static_cast<double>(x));
  const double a2 = a * a;  // exact: 48 significant bits at most
  // In double: within 3 ulps of the exact power. Where that is clear of the midpoints between
  // floats (the 29 bits below a float's precision far from 1 followed by zeros), its rounding to
  // float is the correctly rounded power.
  const double a4 = a2 * a2;
  const double fast = a4 * a4;
  if (fast >= 0x1p-126 && fast < 0x1p128) {
    uint64_t bits = 0;
    std::memcpy(&bits, &fast, sizeof bits);
    const int64_t below = static_cast<int64_t>(bits & ((uint64_t{1} << 29) - 1)) - (int64_t{1} << 28);
    if (below > 3 || below < -3) return static_cast<float>(fast);
  }
  const DD p4 = TwoProd(a2, a2);
  const DD a8 = Mul(p4, p4);
  // Rounded to float once: the double nearest is rounded, unless it lies exactly halfway
  // between two floats while the rest of the value leans to one side.
  const float f = static_cast<float>(a8.hi);
  const double d = a8.hi - static_cast<double>(f);
  if (d == 0 || a8.lo == 0 || std::isinf(f)) return f;
  const float g = std::nextafter(f, d > 0 ? std::numeric_limits<float>::infinity() : 0.0f);
  if (static_cast<double>(g) - a8.hi != -d) return f;  // not a tie
  // A tie went to f; the rest decides: towards g when it lies on g's side.
  return ((a8.lo > 0) == (d > 0)) ? g : f;
}

}  // namespace vatcore::pmath
