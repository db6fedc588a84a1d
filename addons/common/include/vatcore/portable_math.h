// Elementary functions that give the same bits on every platform.
//
// The C runtimes' sin, cos, atan2, hypot and pow (glibc on x86-64 and on arm64, where it is
// built with fused multiply-adds, and the Windows runtime) round differently in their last bit,
// so a core calls these wherever such a result reaches an output. Each one is evaluated from
// additions, multiplications, divisions and square roots only (IEEE 754, round to nearest,
// which every supported platform computes alike), in double-double arithmetic good to 75 bits
// or more, and is rounded once at the end: the result is the correctly rounded value unless
// the exact value lies within about 2^-75 (relative) of a rounding boundary. The glibc of
// x86-64 picks its functions by processor (with or without fused multiply-adds), so its
// results may even differ between two x86-64 machines.
#pragma once

namespace vatcore::pmath {

// sin x and cos x. The argument reduction is exact enough for |x| up to 2^30; beyond that the
// result is still the same everywhere, but no longer the correctly rounded one. NaN for
// infinities.
double Sin(double x);
double Cos(double x);

// The angle of (x, y) from the positive x axis in [−π, π], with the signed zeros, infinities
// and NaNs treated as by C's atan2.
double Atan2(double y, double x);

// √(x² + y²) without undue overflow or underflow; +∞ when either is infinite (even with a NaN).
double Hypot(double x, double y);

// x to the power 8, rounded once to float.
float PowFloat8(float x);

}  // namespace vatcore::pmath
