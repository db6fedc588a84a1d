'use strict';
// slicekit's PrintCheck at the host boundary: its argument checks, a small stack through the
// PrintChecks wrapper (a closed hollow box: one cup while its walls rise, one trap), and what
// finish allows afterwards.
const test = require('node:test');
const assert = require('node:assert/strict');

const { loadAddon } = require('../lib/native/loader');
const { PrintChecks } = require('../lib/pipeline/print-checks');

const slicekit = loadAddon('slicekit');

const OPTIONS = {
  width: 70, height: 5, x0: 0, y0: 0, x1: 70, y1: 5, cavities: true, thinWidth: 0, thinMinPixels: 0,
  peelFactor: 2, peelMinPixels: 1, minTrapPixels: 0, minCupPixels: 0,
};

// A 70 × 5 layer (two words a row) from text rows, '#' solid, placed at column `shift`.
function plane(rows, shift = 0) {
  const bits = new BigUint64Array(rows.length * 2);
  rows.forEach((row, y) => {
    for (let x = 0; x < row.length; x += 1) {
      if (row[x] === '#') bits[y * 2 + ((x + shift) >> 6)] |= 1n << BigInt((x + shift) & 63);
    }
  });
  return bits;
}
const FULL = ['#####', '#####', '#####', '#####', '#####'];
const RING = ['#####', '#...#', '#...#', '#...#', '#####'];

test('PrintCheck refuses bad options and calls with one-line messages', () => {
  const cases = [
    [[], 'Expected exactly one argument'],
    [[5], 'Expected an Object as first argument'],
    [[Object.fromEntries(Object.entries(OPTIONS).filter(([key]) => key !== 'minCupPixels'))], 'Object need argument "minCupPixels"'],
    [[{ ...OPTIONS, width: 65536 }], 'Options width and height must be at most 65535'],
    [[{ ...OPTIONS, x0: 70 }], 'Option x0 must be a whole number from 0 to 69'],
    [[{ ...OPTIONS, x0: 10, x1: 10 }], 'Option x1 must be a whole number from 11 to 70'],
    [[{ ...OPTIONS, y1: 6 }], 'Option y1 must be a whole number from 1 to 5'],
    [[{ ...OPTIONS, cavities: 1 }], 'Expected a Boolean as option cavities'],
    [[{ ...OPTIONS, thinWidth: 1 }], 'Option thinWidth must be 0 (off) or a whole number of pixels from 2 to 255'],
    [[{ ...OPTIONS, peelFactor: 1 }], 'Option peelFactor must be 0 (off) or above 1, up to 1000'],
    [[{ ...OPTIONS, peelFactor: Infinity }], 'Option peelFactor must be finite'],
    [[{ ...OPTIONS, minTrapPixels: -1 }], 'Option minTrapPixels must be a whole number from 0 to 9007199254740991'],
    [[{ ...OPTIONS, thinMinPixels: '3' }], 'Expected a Number as option thinMinPixels'],
  ];
  for (const [args, message] of cases) {
    assert.throws(() => new slicekit.PrintCheck(...args), { message }, message);
  }
  const check = new slicekit.PrintCheck(OPTIONS);
  const calls = [
    [() => check.add(0, plane(FULL)), 'Expected exactly three arguments'],
    [() => check.add(1, plane(FULL), () => {}), 'Expected layer 0 next: layers are checked in order from 0'],
    [() => check.add(0, {}, () => {}), 'Expected an ArrayBuffer or a typed array as second argument'],
    [() => check.add(0, new BigUint64Array(9), () => {}), 'ArrayBuffer too small: the solid plane need 80 bytes, the buffer holds 72'],
    [() => check.finish(), 'Expected exactly one argument'],
  ];
  for (const [call, message] of calls) assert.throws(call, { message }, message);
  check.close();
  assert.throws(() => check.add(0, plane(FULL), () => {}), { message: 'The check is closed' });
  assert.throws(() => check.finish(() => {}), { message: 'The check is closed' });
});

test('a closed hollow box across a word boundary: a cup while its walls rise, then a trap', async () => {
  const checks = new PrintChecks(slicekit, OPTIONS);
  const layers = [FULL, RING, RING, FULL, FULL].map((rows) => plane(rows, 62));
  const results = [];
  for (let k = 0; k < layers.length; k += 1) {
    const added = checks.add(k, layers[k]);
    // Busy until the callback, and the plane already copied.
    const busy = { message: 'The check is busy: wait for the callback of the previous call' };
    await assert.rejects(checks.add(k + 1, layers[k]), busy);
    await assert.rejects(checks.finish(), busy);
    assert.throws(() => checks.close(), busy);
    layers[k].fill(0n);
    results.push(await added);
  }
  assert.deepEqual(results.map((r) => [r.layer, r.solid, r.peel]), [[1, 25, null], [2, 16, null], [3, 16, null], [4, 25, null], [5, 25, null]]);
  assert.deepEqual(results[3].cups, [{
    firstLayer: 2, lastLayer: 3, maxArea: 9, maxAreaLayer: 2, pixels: 18, xMin: 63, yMin: 1, xMax: 66, yMax: 4,
  }]);
  assert.deepEqual(results[3].traps, [{
    firstLayer: 2, lastLayer: 3, pixels: 18, xMin: 63, yMin: 1, xMax: 66, yMax: 4, drainLayer: 2, drainX: 64, drainY: 2,
  }]);
  for (const r of [0, 1, 2, 4]) assert.deepEqual([results[r].cups, results[r].traps, results[r].thin], [[], [], []]);
  assert.deepEqual(await checks.finish(), { cups: [], traps: [], thin: [] });
  await assert.rejects(checks.add(5, plane(FULL)), { message: 'The check is finished' });
  await assert.rejects(checks.finish(), { message: 'The check is finished' });
  checks.close();
});

test('finish gives the cups and thin groups that reach the last layer; add, those that ended below', async () => {
  const checks = new PrintChecks(slicekit, { ...OPTIONS, thinWidth: 2 });
  const dot = await checks.add(0, plane(['.....', '..#..', '.....', '.....', '.....']));
  assert.deepEqual([dot.peel, dot.thin], [null, []]);
  const ring = await checks.add(1, plane(RING));
  assert.deepEqual(ring.peel, { layer: 2, pixels: 16, below: 1, grown: 16, xMin: 0, yMin: 0, xMax: 5, yMax: 5 });
  assert.deepEqual(ring.thin, [{ firstLayer: 1, lastLayer: 1, pixels: 1, xMin: 2, yMin: 1, xMax: 3, yMax: 2 }]);
  const pin = await checks.add(2, plane(['#####.....', '#####.....', '#####...#.', '#####.....', '#####.....']));
  assert.equal(pin.peel, null); // 26 pixels over 16: not twice
  assert.deepEqual(pin.thin, [{ firstLayer: 2, lastLayer: 2, pixels: 16, xMin: 0, yMin: 0, xMax: 5, yMax: 5 }]);
  assert.deepEqual(await checks.finish(), {
    cups: [], traps: [], thin: [{ firstLayer: 3, lastLayer: 3, pixels: 1, xMin: 8, yMin: 2, xMax: 9, yMax: 3 }],
  });
  checks.close();

  const cup = new PrintChecks(slicekit, OPTIONS);
  for (const [k, rows] of [FULL, RING, RING].entries()) await cup.add(k, plane(rows));
  assert.deepEqual(await cup.finish(), {
    cups: [{ firstLayer: 2, lastLayer: 3, maxArea: 9, maxAreaLayer: 2, pixels: 18, xMin: 1, yMin: 1, xMax: 4, yMax: 4 }],
    traps: [],
    thin: [],
  });
  cup.close();
});
