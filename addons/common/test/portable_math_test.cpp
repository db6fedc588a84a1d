/*
 * Pins Sin, Cos, Atan2, Hypot and PowFloat8 to exact expected bits, so results are the same on
 * every platform. The cases cover ordinary and hard-to-round arguments, signed zeros, infinities,
 * NaN, subnormals and very large arguments.
 */
#include "vatcore/portable_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace vatcore::pmath;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bits equal, the sign of a zero included.
void ExpectSame(double got, double want, const char* what, double x) {
  // Plain equality would accept −0.0 for +0.0, so the sign bit is compared too; a NaN never
  // matches, which is why NaN cases use isnan instead.
  EXPECT_TRUE(got == want && std::signbit(got) == std::signbit(want))
      << what << "(" << std::hexfloat << x << ") = " << got << ", want " << want;
}

// Correctly rounded values, worked out to 400 bits. The second half of each table are hard
// cases: the exact value lies within a thousandth of an ulp of halfway between two doubles (a
// C runtime rounds some of them the other way).
TEST(PortableMath, SinAndCosAreCorrectlyRounded) {
  struct Case {
    double x, sin, cos;
  };
  const Case cases[] = {
      {0x1p+0, 0x1.aed548f090ceep-1, 0x1.14a280fb5068cp-1},
      {0x1p-1, 0x1.eaee8744b05f0p-2, 0x1.c1528065b7d50p-1},
      {-0x1p+1, -0x1.d18f6ead1b446p-1, -0x1.aa22657537205p-2},
      {0x1.4p+3, -0x1.1689ef5f34f52p-1, -0x1.ad9ac890c6b1fp-1},
      {0x1.8p+1, 0x1.210386db6d55bp-3, -0x1.fae04be85e5d2p-1},
      {0x1.e848p+19, -0x1.6664b2568d867p-2, 0x1.df9df9906d32cp-1},  // 10^6
  };
  // Each argument is checked against both its correctly rounded sine and its correctly rounded
  // cosine.
  for (const Case& c : cases) {
    ExpectSame(Sin(c.x), c.sin, "Sin", c.x);
    ExpectSame(Cos(c.x), c.cos, "Cos", c.x);
  }
  // Pairs of argument and correctly rounded sine; a result off by one ulp fails.
  const double hardSin[][2] = {
      {0x1.ab5203d5b4289p+2, 0x1.88cf6f78e967bp-2},  {0x1.c595dee662d74p+1, -0x1.90b0e1bb35077p-2},
      {0x1.4df81c56f351ep+2, -0x1.bfdf0d69f6867p-1}, {0x1.b7aa9fe075a66p+1, -0x1.280dadb9b4837p-2},
      {0x1.eb620b4ab6eep-3, 0x1.e6ae9053e6bc7p-3},   {-0x1.6b821e4d3aaaep+1, -0x1.3042897283f8dp-2},
  };
  for (const auto& c : hardSin) ExpectSame(Sin(c[0]), c[1], "Sin", c[0]);
  const double hardCos[][2] = {
      {0x1.a6c826640b096p+2, 0x1.e58f0bba0a773p-1},  {-0x1.12739beabf8c5p+2, -0x1.a55c50f1a994bp-2},
      {0x1.6eee7a70f26f5p+0, 0x1.18a70b5938981p-3},  {0x1.6a02e699d0774p+1, -0x1.e71070a4c0805p-1},
      {-0x1.9b002c5413634p-2, 0x1.d74f604f0f05fp-1}, {-0x1.fecf1ed1d6e5ep+1, -0x1.524196f3ea021p-1},
  };
  for (const auto& c : hardCos) ExpectSame(Cos(c[0]), c[1], "Cos", c[0]);
}

TEST(PortableMath, SinAndCosEdgeValues) {
  ExpectSame(Sin(0.0), 0.0, "Sin", 0.0);
  ExpectSame(Sin(-0.0), -0.0, "Sin", -0.0);
  // The smallest subnormal: its sine rounds to the argument itself.
  ExpectSame(Sin(0x1p-1074), 0x1p-1074, "Sin", 0x1p-1074);
  ExpectSame(Cos(-0.0), 1.0, "Cos", -0.0);
  // For x = 2^-30, 1 − x²/2 lies 2^-61 below 1, far under half an ulp of 1 (2^-54), so the result
  // rounds to exactly 1.
  ExpectSame(Cos(0x1p-30), 1.0, "Cos", 0x1p-30);
  // Infinite and NaN arguments must give NaN, not a value in [−1, 1].
  for (double x : {kInf, -kInf, kNaN}) {
    EXPECT_TRUE(std::isnan(Sin(x)));
    EXPECT_TRUE(std::isnan(Cos(x)));
  }
  // Far arguments stay finite and within [−1, 1].
  for (double x : {0x1p40, -0x1.7e43c8800759cp+996, 1e308}) {
    EXPECT_LE(std::fabs(Sin(x)), 1.0) << x;
    EXPECT_LE(std::fabs(Cos(x)), 1.0) << x;
  }
}

TEST(PortableMath, Atan2IsCorrectlyRoundedWithCsSpecialCases) {
  // π, π/2 and π/4 rounded to double; the quadrant and special cases below must give these exact
  // values.
  const double pi = 0x1.921fb54442d18p+1, half = 0x1.921fb54442d18p+0, quarter = 0x1.921fb54442d18p-1;
  // 3π/4 correctly rounded; it is not three times the rounded π/4.
  const double threeQuarters = 0x1.2d97c7f3321d2p+1;
  // The signed-zero rows follow the C rules: the sign of y carries to the result, and a zero y
  // with negative x gives ±π.
  const double cases[][3] = {
      // y, x, atan2(y, x)
      {1, 1, quarter},
      {1, -1, threeQuarters},
      {-2, -3, -0x1.46dc09ec29433p+1},
      {3, 0.5, 0x1.67d8863bc99bdp+0},
      {1e-300, 1e300, 0},
      {0x1p-1074, 1, 0x1p-1074},
      {0x1.ee9429626b0ap+2, 0x1.d61013af3575ap+2, 0x1.9f222165845adp-1},
      {-0x1.b9508fed0402ap+2, 0x1.950a2cc2bd1f7p+2, -0x1.a80e0c76d6e29p-1},
      {0x1.5057d6d0fa6fep+1, 0x1.107a38fe24b4p-2, 0x1.7849c5a480effp+0},
      {-0x1.0c946deefdd38p+0, 0x1.3a251844671f9p+3, -0x1.b414f6d1ab4f3p-4},
      {0x1.3ad3460c0f1b1p+3, 0x1.5ca96f4edff9cp-1, 0x1.806eb46c097abp+0},
      {0x1.4918db82f8c92p+2, 0x1.9dcb314536b92p+2, 0x1.58007fa770d61p-1},
      // signed zeros and infinities
      {0.0, 0.0, 0.0},
      {-0.0, 0.0, -0.0},
      {0.0, -0.0, pi},
      {-0.0, -0.0, -pi},
      {0.0, -5, pi},
      {-0.0, 5, -0.0},
      {5, 0.0, half},
      {-5, -0.0, -half},
      {kInf, kInf, quarter},
      {kInf, -kInf, threeQuarters},
      {-kInf, 7, -half},
      {7, kInf, 0.0},
      {-7, -kInf, -pi},
  };
  for (const auto& c : cases) {
    const double got = Atan2(c[0], c[1]);
    // Same check as ExpectSame: a wrongly signed zero or π fails.
    EXPECT_TRUE(got == c[2] && std::signbit(got) == std::signbit(c[2]))
        << std::hexfloat << "Atan2(" << c[0] << ", " << c[1] << ") = " << got << ", want " << c[2];
  }
  EXPECT_TRUE(std::isnan(Atan2(kNaN, 1)));
  EXPECT_TRUE(std::isnan(Atan2(1, kNaN)));
}

TEST(PortableMath, HypotIsCorrectlyRoundedWithoutOverflow) {
  // 1e308 with 1e308 must give √2 × 1e308 rather than infinity, so the squares may not overflow.
  // An infinity wins over NaN. 1e300 × 1e10 overflows to infinity before the call.
  const double cases[][3] = {
      {3, 4, 5},
      {-3, 4, 5},
      {1e308, 1e308, 0x1.92c80954c51f5p+1023},
      {0x1p-1074, 0x1p-1074, 0x1p-1074},
      {1, 1e-10, 1},
      {0, -0.0, 0},
      {-0x1.05fcab129b3ap-4, -0x1.12441d16039p-6, 0x1.0ecf97a73a1fdp-4},
      {-0x1.14048795e734dp+1, 0x1.935b37210ab52p+2, 0x1.aa501f47b4572p+2},
      {-0x1.7742de6c21e39p+2, 0x1.21f5c7cda0d42p+3, 0x1.595f5547f70fp+3},
      {-0x1.2168119db4b0bp+3, -0x1.68355fdc0d94bp+2, 0x1.54df36d3dc565p+3},
      {-0x1.844e6e1a75731p+2, -0x1.d2ab6a8f9546fp+1, 0x1.c5051350e4d07p+2},
      {0x1.12f73a5b6afaep+2, -0x1.50d44e4f4f0a6p+1, 0x1.4271792869e56p+2},
      {kInf, kNaN, kInf},
      {kNaN, -kInf, kInf},
      {1e300, 1e300 * 1e10, kInf},
  };
  // Hypot is symmetric, so every case is also checked with its arguments swapped.
  for (const auto& c : cases) {
    EXPECT_EQ(Hypot(c[0], c[1]), c[2]) << std::hexfloat << "Hypot(" << c[0] << ", " << c[1] << ")";
    EXPECT_EQ(Hypot(c[1], c[0]), c[2]) << std::hexfloat << "Hypot(" << c[1] << ", " << c[0] << ")";
  }
  // Unlike the infinity cases above, NaN with a finite argument stays NaN.
  EXPECT_TRUE(std::isnan(Hypot(kNaN, 1)));
}

// PowFloat8 is x⁸ in float: 0.5 gives 2^-8 and 1.5 gives 25.62890625 (0x1.9a1p+4). 1e6 overflows
// to infinity and 1e-10 underflows to zero.
TEST(PortableMath, PowFloat8IsCorrectlyRounded) {
  const float cases[][2] = {
      {0.5f, 0x1p-8f},
      {-1.5f, 0x1.9a1p+4f},
      {0.75f, 0x1.9a1p-4f},
      {0x1.000002p+0f, 0x1.00001p+0f},
      {0.0f, 0.0f},
      {1e6f, std::numeric_limits<float>::infinity()},
      {1e-10f, 0.0f},
      // 1 − √n / 96 for whole n, as the sample weights take them; hard cases.
      {0x1.9f1d7ep-1f, 0x1.7e66bep-3f},
      {0x1.4ef3ep-1f, 0x1.12d9ep-5f},
      {0x1.eb17fp-2f, 0x1.6ecb9ap-9f},
      {0x1.62f834p-2f, 0x1.b54784p-13f},
      {0x1.575614p-2f, 0x1.4ef4acp-13f},
      {0x1.841b88p-3f, 0x1.be7ecep-20f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PowFloat8(c[0]), c[1]) << std::hexfloat << c[0];
    // The power is even, so a negated argument must give the same result.
    EXPECT_EQ(PowFloat8(-c[0]), c[1]) << std::hexfloat << -c[0];
  }
  // NaN must pass through as NaN.
  EXPECT_TRUE(std::isnan(PowFloat8(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace
