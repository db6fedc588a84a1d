'use strict';
// The resin volume of a layer is its lit pixel count of additions of one pixel's volume: the
// shortcut must give the double the additions one by one give, ties to even included.
const test = require('node:test');
const assert = require('node:assert');
const { repeatedSum } = require('../lib/pipeline/repeated-sum');

const oneByOne = (p, n) => {
  let v = 0;
  for (let i = 0; i < n; i++) v += p;
  return v;
};

test('repeated additions match the additions one by one', () => {
  let seed = 7;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const pixelVolumes = [
    Math.fround(0.05) * Math.fround(0.05 * 0.05), // Pellix10-like pitch, 0.05 mm layers
    Math.fround(0.1) * Math.fround(0.035 * 0.035),
    ...Array.from({ length: 60 }, () => Math.fround(random() * 0.5) * Math.fround(random() * 0.01)),
  ];
  // Values whose remainder is half an ulp in some binade the sum crosses (ties to even).
  const ties = [];
  for (let j = 0; j < 40; j += 3) for (const m of [-60, -20, 0]) ties.push((2 ** j + 0.5) * 2 ** m, 3 * (2 ** j + 0.5) * 2 ** m);
  const edge = [1, 0.5, 3, 0.1, 1e-300, 2 ** -1074, 1e300, 0];
  for (const p of [...pixelVolumes, ...ties, ...edge]) {
    for (const n of [0, 1, 2, 3, 100, 4097, 65537, 1000003]) {
      assert.ok(Object.is(repeatedSum(p, n), oneByOne(p, n)), `${p} added ${n} times`);
    }
  }
});
