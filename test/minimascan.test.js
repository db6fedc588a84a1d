'use strict';
// Host boundary of minimascan: messages, result objects and their property order, buffers,
// group bitmaps and the refusals.
const test = require('node:test');
const assert = require('node:assert/strict');
const { minimascan } = require('..');

const SOLID = 0xffffffff;
const BLACK = 0xff000000;

// '#' solid, '.' background.
function raster(rows) {
  const words = [];
  for (const row of rows) for (const c of row) words.push(c === '#' ? SOLID : BLACK);
  return new Uint32Array(words).buffer;
}

function init(width, height, extra = {}) {
  minimascan.InitAnalyseSlice({ width, height, numLayer: 7, needBuffer: false, miniPixelNumber: 1, ...extra });
}

function analyse(buffer, layerIndex) {
  return new Promise((resolve) => minimascan.AnalyseSlice(buffer, layerIndex, (...r) => resolve(r)));
}

function bitmap(layer, group) {
  return new Promise((resolve) => minimascan.GroupToBitmap(layer, group, (...r) => resolve(r)));
}

function expectError(fn, message) {
  assert.throws(fn, (e) => e.constructor === Error && (message instanceof RegExp ? message.test(e.message) : e.message === message));
}

test('exports and messages', () => {
  assert.deepEqual(Object.keys(minimascan), ['AnalyseSlice', 'InitAnalyseSlice', 'GroupToBitmap', 'CleanPointer']);
  expectError(() => minimascan.InitAnalyseSlice(), 'Expected exactly 5 argument');
  expectError(() => minimascan.InitAnalyseSlice(5), 'Expected an Object as 0 argument');
  expectError(() => minimascan.InitAnalyseSlice({ width: 1, height: 1 }), 'Object need argument "numLayer"');
  expectError(() => minimascan.InitAnalyseSlice({ width: 1, height: 1, numLayer: 1, needBuffer: true }),
    'Object need argument "miniPixelNumber"');
  init(2, 1);
  const buffer = raster(['##']);
  expectError(() => minimascan.AnalyseSlice(buffer, 1), 'Expected exactly 4 argument');
  expectError(() => minimascan.AnalyseSlice(new Uint32Array(2), 1, () => {}), 'Expected an ArrayBuffer as 0 argument');
  expectError(() => minimascan.AnalyseSlice(buffer, '1', () => {}), 'Expected an Number as 1 argument');
  expectError(() => minimascan.AnalyseSlice(buffer, 1, {}), 'Expected an Function as 3 argument');
  expectError(() => minimascan.GroupToBitmap(0, 1), 'Expected exactly 3 argument');
  // A numeric option given as a string fails inside Node-API as a TypeError.
  assert.throws(() => minimascan.InitAnalyseSlice({ width: '1', height: 1, numLayer: 1, needBuffer: true, miniPixelNumber: 1 }),
    TypeError);
  minimascan.CleanPointer();
});

test('a short raster throws before anything is queued', () => {
  init(4, 4);
  let called = false;
  expectError(() => minimascan.AnalyseSlice(new ArrayBuffer(63), 0, () => { called = true; }), /64.*63|63.*64/);
  assert.equal(called, false);
  minimascan.CleanPointer();
});

test('result object, property order, islands', async () => {
  init(6, 2, { miniPixelNumber: 3 });
  const [first] = await analyse(raster(['###..#', '......']), 70000);
  assert.deepEqual(Object.keys(first), ['pixelBuffer', 'width', 'height', 'sliceCount', 'needBuffer', 'layerIndex', 'layer']);
  assert.equal(first.pixelBuffer, null);
  assert.equal(first.layerIndex, 4464);
  assert.equal(first.sliceCount, 7);
  assert.deepEqual(Object.keys(first.layer), ['width', 'height', 'pixelCount', 'groupCount', 'groups']);
  assert.equal(first.layer.pixelCount, 4);
  assert.deepEqual(first.layer.groups, [
    { numPixel: 3, supportedPixel: 0, supports: [], xMin: 0, yMin: 0, xMax: 3, yMax: 1, isMinima: true },
    { numPixel: 1, supportedPixel: 0, supports: [], xMin: 5, yMin: 0, xMax: 6, yMax: 1, isMinima: false },
  ]);
  assert.deepEqual(Object.keys(first.layer.groups[0]),
    ['numPixel', 'supportedPixel', 'supports', 'xMin', 'yMin', 'xMax', 'yMax', 'isMinima']);
  // Resting on the normal group: no island; resting only on the tiny one: an island.
  const [second] = await analyse(raster(['##..##', '......']), 1);
  assert.deepEqual(second.layer.groups.map((g) => [g.supportedPixel, g.isMinima]), [[2, false], [1, true]]);
  minimascan.CleanPointer();
});

test('needBuffer delivers the labelled raster', async () => {
  init(3, 1, { needBuffer: true });
  const px = new Uint32Array([SOLID, 0x00ffffff, SOLID]);
  const [result] = await analyse(px.buffer, 0);
  assert.equal(Object.keys(result)[0], 'pixelBuffer');
  assert.ok(Buffer.isBuffer(result.pixelBuffer));
  const words = new Uint32Array(result.pixelBuffer.buffer.slice(result.pixelBuffer.byteOffset, result.pixelBuffer.byteOffset + 12));
  assert.deepEqual([...words], [0x80000001, 0x00ffffff, 0x80000002]);
  minimascan.CleanPointer();
});

test('group bitmaps, refusals, and set-up freeing an unfinished analysis', async () => {
  init(4, 3);
  await analyse(raster(['###.', '#.#.', '###.']), 0);
  const [bytes, w, h] = await bitmap(0, 1);
  assert.equal(w, 3);
  assert.equal(h, 3);
  assert.deepEqual([...bytes], [255, 255, 255, 255, 0, 255, 255, 255, 255]);
  expectError(() => minimascan.GroupToBitmap(0, 0, () => {}), 'No group 0 in analysed layer 0');
  expectError(() => minimascan.GroupToBitmap(0, 2, () => {}), 'No group 2 in analysed layer 0');
  expectError(() => minimascan.GroupToBitmap(1, 1, () => {}), 'No group 1 in analysed layer 1');
  expectError(() => minimascan.GroupToBitmap(0, 1, 'not a function'), 'Expected an Function as 2 argument');
  // A new set-up starts afresh: the earlier layers are gone.
  init(2, 1);
  const [again] = await analyse(raster(['#.']), 0);
  assert.equal(again.layer.groups[0].supportedPixel, 0);
  const [one] = await bitmap(0, 1);
  assert.deepEqual([...one], [255]);
  minimascan.CleanPointer();
  minimascan.CleanPointer(1, 2);
  expectError(() => minimascan.GroupToBitmap(0, 1, () => {}), 'No group 1 in analysed layer 0');
});

test('keepLayers false keeps the last layer only: the same results, bitmaps of the last layer alone', async () => {
  const layers = [['##..', '##..'], ['####', '..##'], ['.#.#', '.#.#'], ['#...', '...#']];
  const run = async (extra) => {
    init(4, 2, { miniPixelNumber: 2, ...extra });
    const results = [];
    for (let i = 0; i < layers.length; i++) {
      const [r] = await analyse(raster(layers[i]), i);
      results.push(r.layer);
    }
    return results;
  };
  const kept = await run({});
  assert.deepEqual((await bitmap(0, 1))[0].length, 4); // every layer answers
  const last = await run({ keepLayers: false });
  assert.deepEqual(last, kept);
  const [bytes, w, h] = await bitmap(3, 2);
  assert.deepEqual([[...bytes], w, h], [[255], 1, 1]);
  for (let i = 0; i < 3; i++) expectError(() => minimascan.GroupToBitmap(i, 1, () => {}), `No group 1 in analysed layer ${i}`);
  // A later set-up without the key keeps every layer again.
  await run({});
  assert.equal((await bitmap(0, 1))[0].length, 4);
  assert.throws(() => init(1, 1, { keepLayers: 'no' }), TypeError);
  minimascan.CleanPointer();
});
