'use strict';
// Host-boundary tests of the supportscan addon: messages, result objects and their property
// order, buffers, group bitmaps and the refusals of bad calls.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');

const addon = require(path.join(require('../lib/native/loader').LOCAL_BUILD, 'supportscan.node'));

const settings = {
  supportStrength: 30, growthStrength: 10, strengthTransmited: 1, firstSupportMinStrength: 2,
  numberOfSamplePerSupport: 10, islandSupportMultiplier: 1.5, islandStrengthSupport: 2,
  smallRadius: 5, bigRadius: 10, strengthOfPlatePixel: 1,
};

function init(extra) {
  addon.InitAnalyseSlice({ width: 32, height: 16, numLayer: 3, needBuffer: false, addSupport: true, ...settings, ...extra });
}

// An opaque black raster with filled rectangles [x0, y0, x1, y1, r, g, b, a].
function raster(width, height, rects = []) {
  const words = new Uint32Array(width * height).fill(0xff000000);
  for (const [x0, y0, x1, y1, r = 255, g = 255, b = 0, a = 255] of rects) {
    const word = (r | (g << 8) | (b << 16) | (a << 24)) >>> 0;
    for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) words[y * width + x] = word;
  }
  return words.buffer;
}

function analyse(buffer, layerIndex) {
  return new Promise((resolve) => addon.AnalyseSlice(buffer, layerIndex, resolve));
}

function bitmap(layerIndex, groupId) {
  return new Promise((resolve) => addon.GroupToBitmap(layerIndex, groupId, (...args) => resolve(args)));
}

test('exports the four functions in order, without names', () => {
  assert.deepStrictEqual(Object.keys(addon), ['AnalyseSlice', 'InitAnalyseSlice', 'GroupToBitmap', 'CleanPointer']);
  for (const f of Object.values(addon)) assert.strictEqual(f.name, '');
});

test('InitAnalyseSlice checks its argument', () => {
  const cases = [
    [[], 'Expected exactly 5 argument'],
    [[5], 'Expected an Object as 0 argument'],
    [[{ width: 1, height: 1 }], 'Object need argument "numLayer"'],
    [[() => {}], 'Object need argument "width"'],
    [[{ width: 1, height: 1, numLayer: 1, needBuffer: true, addSupport: true, supportStrength: 1 }],
      'Object need argument "growthStrength"'],
  ];
  for (const [args, message] of cases) {
    assert.throws(() => addon.InitAnalyseSlice(...args), (e) => e.constructor === Error && e.message === message);
  }
  // A numeric option given as a string fails its conversion, with Node-API's own TypeError.
  assert.throws(() => init({ numLayer: '3' }), (e) => e instanceof TypeError && !/Object need/.test(e.message));
});

test('InitAnalyseSlice refuses divisor settings that are not finite and above 0, keeping the old state', async () => {
  init({ width: 8, height: 4 });
  for (const key of ['supportStrength', 'growthStrength', 'firstSupportMinStrength', 'numberOfSamplePerSupport']) {
    for (const value of [0, -1, NaN, Infinity, 1e300]) {
      assert.throws(() => init({ width: 9, [key]: value }), (e) => e.constructor === Error && e.message.includes(key));
    }
  }
  const result = await analyse(raster(8, 4), 0);
  assert.strictEqual(result.width, 8);
  addon.CleanPointer();
});

test('placementOrder chooses among equally crowded samples: spread by default, rowMajor on request', async () => {
  // A 200 × 200 island over an empty first layer: 100 supports 20 pixels apart, sampled on a
  // 5 × 4 grid, windows half as wide as the spacing; the supports' split between the top and
  // bottom halves.
  const split = async (extra) => {
    addon.InitAnalyseSlice({ width: 210, height: 210, numLayer: 2, needBuffer: false, addSupport: true, ...settings,
      supportStrength: 600, numberOfSamplePerSupport: 20, smallRadius: 10, bigRadius: 20, ...extra });
    await analyse(raster(210, 210), 0);
    const { layer } = await analyse(raster(210, 210, [[5, 5, 205, 205]]), 1);
    addon.CleanPointer();
    const supports = layer.groups[0].supports;
    return { count: supports.length, top: supports.filter((s) => s.y < 105).length, points: supports };
  };
  const byDefault = await split({});
  const spread = await split({ placementOrder: 'spread' });
  const rowMajor = await split({ placementOrder: 'rowMajor' });
  assert.deepStrictEqual(byDefault, spread);
  assert.deepStrictEqual(await split({ placementOrder: undefined }), spread);
  assert.strictEqual(spread.count, rowMajor.count);
  assert.ok(rowMajor.top < rowMajor.count * 0.45, `row-major order: ${rowMajor.top} of ${rowMajor.count} in the top half`);
  assert.ok(Math.abs(spread.top - spread.count / 2) <= spread.count * 0.1, `spread: ${spread.top} of ${spread.count} in the top half`);

  for (const value of ['RowMajor', 'random', '', 1, true, null, {}]) {
    assert.throws(() => init({ placementOrder: value }),
      (e) => e.constructor === Error && e.message === 'Object argument "placementOrder" must be "spread" or "rowMajor"');
  }
});

test('AnalyseSlice checks its arguments and refuses a short raster before queueing', () => {
  init();
  let called = false;
  const cb = () => { called = true; };
  const buffer = raster(32, 16);
  const cases = [
    [[buffer, 0], 'Expected exactly 5 argument'],
    [[new Uint8Array(buffer), 0, cb], 'Expected an ArrayBuffer as 0 argument'],
    [[[1, 2], 0, cb], 'Expected an ArrayBuffer as 0 argument'],
    [[buffer, '0', cb], 'Expected an Number as 1 argument'],
    [[buffer, 0, {}], 'Expected an Function as 2 argument'],
  ];
  for (const [args, message] of cases) {
    assert.throws(() => addon.AnalyseSlice(...args), (e) => e.constructor === Error && e.message === message);
  }
  assert.throws(() => addon.AnalyseSlice(new ArrayBuffer(32 * 16 * 4 - 1), 0, cb), (e) => e.constructor === Error);
  assert.strictEqual(called, false);
  addon.CleanPointer();
});

test('result objects carry their properties in order', async () => {
  init();
  const buffer = raster(32, 16, [[2, 2, 6, 5]]);
  let returned;
  const first = await new Promise((resolve) => { returned = addon.AnalyseSlice(buffer, 70000, resolve, 'surplus'); });
  assert.strictEqual(returned, undefined);
  assert.deepStrictEqual(Object.keys(first),
    ['pixelBuffer', 'topPixelBuffer', 'width', 'height', 'sliceCount', 'needBuffer', 'layerIndex', 'layer']);
  assert.strictEqual(first.pixelBuffer, null);
  assert.strictEqual(first.topPixelBuffer, null);
  assert.strictEqual(first.layerIndex, 4464);
  assert.strictEqual(first.sliceCount, 3);
  assert.strictEqual(first.needBuffer, false);
  assert.deepStrictEqual(Object.keys(first.layer), ['width', 'height', 'pixelCount', 'groupCount', 'groups']);
  assert.deepStrictEqual(first.layer.groups, [
    { numPixel: 12, supportedPixel: 0, supports: [], xMin: 2, yMin: 2, xMax: 6, yMax: 5 },
  ]);
  assert.deepStrictEqual(Object.keys(first.layer.groups[0]),
    ['numPixel', 'supportedPixel', 'supports', 'xMin', 'yMin', 'xMax', 'yMax']);
  // An island in the second layer: 60 pixels → ⌈60 / 30⌉ × 1.5 = 3 supports, flagged as minima.
  const second = await analyse(raster(32, 16, [[2, 2, 6, 5], [10, 4, 22, 9]]), 1);
  const island = second.layer.groups[1];
  assert.strictEqual(island.numPixel, 60);
  assert.strictEqual(island.supports.length, 3);
  for (const s of island.supports) {
    assert.deepStrictEqual(Object.keys(s), ['x', 'y', 'z', 'isMinima']);
    assert.strictEqual(s.z, 2);
    assert.strictEqual(s.isMinima, true);
  }
  assert.strictEqual(second.layer.groups[0].supportedPixel, 12);
  const [bytes, w, h] = await bitmap(1, 2);
  assert.ok(Buffer.isBuffer(bytes));
  assert.deepStrictEqual([bytes.length, w, h], [60, 12, 5]);
  assert.strictEqual(bytes.filter((b) => b === 255).length, 3);
  assert.ok(bytes.every((b) => b === 255 || b === 150));
  addon.CleanPointer();
});

test('needBuffer adds the labelled pixels, the top-pixel map and the blue map', async () => {
  init({ width: 4, height: 2, needBuffer: true, addSupport: false });
  await analyse(raster(4, 2, [[0, 0, 1, 1, 9, 0, 40]]), 0);
  const buffer = raster(4, 2, [[0, 0, 1, 1, 9, 0, 7], [2, 1, 3, 2, 9, 0, 0, 128]]);
  const result = await analyse(buffer, 1);
  assert.deepStrictEqual(Object.keys(result),
    ['pixelBuffer', 'topPixelBuffer', 'width', 'height', 'sliceCount', 'needBuffer', 'layerIndex', 'layer',
      'supportedPixels']);
  assert.strictEqual(result.pixelBuffer.length, 32);
  const labels = new Uint32Array(result.pixelBuffer.buffer, result.pixelBuffer.byteOffset, 8);
  assert.strictEqual(labels[0], 0x80000001);
  // A pixel whose alpha is not 255 is background and keeps the host's word.
  assert.strictEqual(labels[6], (9 | (128 << 24)) >>> 0);
  const top = new Uint32Array(result.topPixelBuffer.buffer, result.topPixelBuffer.byteOffset, 8);
  assert.strictEqual(top[0], 0xfe000001);
  assert.strictEqual(top[1], 0);
  assert.deepStrictEqual([...result.supportedPixels], [7, 0, 0, 0, 0, 0, 0, 0]);
  assert.strictEqual(result.layer.groupCount, 1);
  addon.CleanPointer();
});

test('a width beyond 16 bits keeps its low 16 bits', async () => {
  init({ width: 70000, height: 1, addSupport: false });
  const result = await analyse(new ArrayBuffer(4464 * 4), 0);
  assert.strictEqual(result.width, 4464);
  addon.CleanPointer();
});

test('GroupToBitmap refuses groups the stack does not hold and callbacks that are not functions', async () => {
  init({ addSupport: false });
  assert.throws(() => addon.GroupToBitmap(0, 1), { message: 'Expected exactly 5 argument' });
  assert.throws(() => addon.GroupToBitmap(0, 1, () => {}), (e) => e.constructor === Error);
  await analyse(raster(32, 16, [[1, 1, 4, 3]]), 0);
  const [bytes, w, h] = await bitmap(0, 1);
  assert.deepStrictEqual([[...bytes], w, h], [[0, 0, 0, 0, 0, 0], 3, 2]);
  for (const [layer, group] of [[0, 0], [0, 2], [1, 1]]) {
    assert.throws(() => addon.GroupToBitmap(layer, group, () => {}), (e) => e.constructor === Error);
  }
  assert.throws(() => addon.GroupToBitmap(0, 1, {}), (e) => e.constructor === Error);
  assert.throws(() => addon.GroupToBitmap('a', 1, () => {}), TypeError);
  assert.strictEqual(addon.CleanPointer(1, 2), undefined);
  assert.strictEqual(addon.CleanPointer(), undefined);
  assert.throws(() => addon.GroupToBitmap(0, 1, () => {}), (e) => e.constructor === Error);
});

test('a new analysis starts from an empty stack', async () => {
  init();
  await analyse(raster(32, 16, [[0, 0, 8, 8]]), 0);
  init();  // not ended with CleanPointer: the old layers are freed
  const result = await analyse(raster(32, 16, [[0, 0, 8, 8]]), 0);
  assert.strictEqual(result.layer.groups[0].supportedPixel, 0);
  addon.CleanPointer();
});

test('a value of the wrong type keeps what was read before it', async () => {
  init({ width: 8, height: 4 });
  await analyse(raster(8, 4, [[0, 0, 8, 4]]), 0);
  assert.throws(() => init({ width: 6, height: 2, islandStrengthSupport: 'x' }), TypeError);
  // width, height and the flags were stored and the stack reset before the failing key.
  const result = await analyse(raster(6, 2, [[0, 0, 2, 2]]), 0);
  assert.deepStrictEqual([result.width, result.height], [6, 2]);
  assert.strictEqual(result.layer.groups[0].supportedPixel, 0);
  // Before the reset: the stack keeps its layers, and a layer of the new size is refused by the
  // worker (the layer below has the old size).
  assert.throws(() => init({ width: 5, height: 2, addSupport: 1 }), TypeError);
  const refused = await analyse(raster(5, 2), 1);
  assert.ok(refused instanceof Error);
  addon.CleanPointer();
});

test('keepLayers false keeps the last layer only: the same results, bitmaps of the last layer alone', async () => {
  // A plate, an overhang wider than it (supports), the same again (prior supports) and an island.
  const layers = [[[0, 0, 6, 6]], [[0, 0, 24, 14]], [[0, 0, 24, 14]], [[0, 0, 24, 14], [28, 2, 31, 15]]];
  const run = async (extra) => {
    init(extra);
    const results = [];
    for (let i = 0; i < layers.length; i++) results.push((await analyse(raster(32, 16, layers[i]), i)).layer);
    return results;
  };
  const kept = await run({});
  const keptBitmap = await bitmap(3, 1);
  assert.ok((await bitmap(1, 1))[0].length > 0); // every layer answers
  const last = await run({ keepLayers: false });
  assert.deepStrictEqual(last, kept);
  assert.ok(kept.some((l) => l.groups.some((g) => g.supports.length > 0)));
  assert.deepStrictEqual(await bitmap(3, 1), keptBitmap);
  for (let i = 0; i < 3; i++) {
    assert.throws(() => addon.GroupToBitmap(i, 1, () => {}), { message: `No group 1 in analysed layer ${i}` });
  }
  // A later set-up without the key keeps every layer again.
  await run({});
  assert.ok((await bitmap(1, 1))[0].length > 0);
  assert.throws(() => init({ keepLayers: 'no' }), TypeError);
  addon.CleanPointer();
});
