'use strict';
// The double that `n` additions of `p` to 0 give (v = 0; n times v += p), rounding after every
// addition, without making them one by one.
//
// While the running sum v stays within one binade [2^e, 2^(e+1)) every value it takes is a
// multiple of that binade's ulp u, and v + p rounds to v + d for one increment d: p's remainder
// modulo u is the same each time, and so is its rounding. Ties (a remainder of exactly u / 2)
// round to even, which depends on v, so those binades are walked one addition at a time. A
// layer's volume is its lit pixel count of such additions, in the order the layer measure makes
// them.
function repeatedSum(p, n) {
  let v = 0;
  let left = n;
  while (left > 0) {
    const next = v + p;
    if (next === v || !Number.isFinite(next)) return next === v ? v : next; // stuck, or overflowed
    left--;
    if (!(v > 0 && p > 0 && p <= v)) {
      v = next;
      continue;
    }
    const e = binadeOf(v);
    const u = 2 ** (e - 52);
    const d = next - v; // exact: v ≤ next ≤ 2v
    const end = 2 ** (e + 1);
    if (next >= end || p % u === u / 2) {
      v = next;
      continue;
    }
    v = next;
    // Further additions of d that keep v + p below the binade's end, with one to spare.
    const steps = Math.min(left, Math.max(0, Math.floor((end - v - p) / d) - 1));
    v += steps * d; // a multiple of u below the binade's end: exact
    left -= steps;
  }
  return v;
}

// e with 2^e ≤ v < 2^(e+1), for a normal positive v.
function binadeOf(v) {
  let e = Math.floor(Math.log2(v));
  while (2 ** e > v) e--;
  while (2 ** (e + 1) <= v) e++;
  return e;
}

module.exports = { repeatedSum };
