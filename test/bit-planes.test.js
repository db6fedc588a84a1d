'use strict';
// The bit-plane form of AnalyseSlice of supportscan and minimascan at the host boundary: the
// results equal the word form's for the equivalent words (seeded generated layers), every kind
// of ArrayBuffer view is taken, and bad planes or needBuffer are refused before anything is queued.
const test = require('node:test');
const assert = require('node:assert/strict');
const { supportscan, minimascan } = require('..');
const { callAddon } = require('../lib/native/call');

const SOLID = 0xffffffff;
const CANDIDATE = 0xff00ffff;
const BACKGROUND = 0xff000000;

const SETTINGS = {
  supportStrength: 30, growthStrength: 10, strengthTransmited: 1, firstSupportMinStrength: 2,
  numberOfSamplePerSupport: 10, islandSupportMultiplier: 1.5, islandStrengthSupport: 2,
  smallRadius: 5, bigRadius: 10, strengthOfPlatePixel: 1,
};
const initSupports = (width, height, extra = {}) => supportscan.InitAnalyseSlice(
  { width, height, numLayer: 8, needBuffer: false, addSupport: true, ...SETTINGS, ...extra });
const initMinima = (width, height, extra = {}) => minimascan.InitAnalyseSlice(
  { width, height, numLayer: 8, needBuffer: false, miniPixelNumber: 4, ...extra });

function mulberry32(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// A layer of random rectangles (some candidates, in patches) in both forms. The planes also
// carry bits that mean nothing: past each row's end, and candidate bits over background.
function makeLayer(width, height, random) {
  const words = new Uint32Array(width * height).fill(BACKGROUND);
  const rowBytes = Math.ceil(width / 64) * 8;
  const solidBits = new Uint8Array(height * rowBytes);
  const candidateBits = new Uint8Array(height * rowBytes);
  const setBit = (plane, x, y) => { plane[y * rowBytes + (x >> 3)] |= 1 << (x & 7); };
  const rects = 1 + Math.floor(random() * 6);
  for (let k = 0; k < rects; k++) {
    const x0 = Math.floor(random() * width), y0 = Math.floor(random() * height);
    const x1 = x0 + 1 + Math.floor(random() * (width - x0)), y1 = y0 + 1 + Math.floor(random() * (height - y0));
    const candidates = random() < 0.7;
    for (let y = y0; y < y1; y++) {
      for (let x = x0; x < x1; x++) words[y * width + x] = candidates && (x >> 2) % 2 === 0 ? CANDIDATE : SOLID;
    }
  }
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < rowBytes * 8; x++) {
      const word = x < width ? words[y * width + x] : BACKGROUND;
      if (word !== BACKGROUND) setBit(solidBits, x, y);
      if (word === CANDIDATE || (word === BACKGROUND && random() < 0.2)) setBit(candidateBits, x, y);
      if (x >= width && random() < 0.5) setBit(solidBits, x, y);
    }
  }
  return { words: words.buffer, solidBits, candidateBits };
}

async function analyseAll(addon, layers) {
  const results = [];
  for (let z = 0; z < layers.length; z++) results.push((await callAddon(addon.AnalyseSlice, layers[z], z))[0]);
  return results;
}

test('the bit-plane form gives the word form\'s results, layer by layer', async () => {
  let supports = 0;
  for (const [width, height] of [[1, 1], [64, 9], [65, 12], [130, 40]]) {
    for (const seed of [1, 2, 3]) {
      const random = mulberry32(seed * 1000 + width);
      const layers = Array.from({ length: 5 }, () => makeLayer(width, height, random));
      const where = `${width} x ${height}, seed ${seed}`;
      initSupports(width, height);
      const fromWords = await analyseAll(supportscan, layers.map((l) => l.words));
      initSupports(width, height);
      const fromBits = await analyseAll(supportscan, layers.map((l) => ({ solidBits: l.solidBits, candidateBits: l.candidateBits })));
      supportscan.CleanPointer();
      assert.deepEqual(fromBits, fromWords, `supportscan, ${where}`);
      for (const r of fromWords) for (const g of r.layer.groups) supports += g.supports.length;
      initMinima(width, height);
      const islandsFromWords = await analyseAll(minimascan, layers.map((l) => l.words));
      initMinima(width, height);
      // The same object as supportscan's: minimascan ignores the candidate plane.
      const islandsFromBits = await analyseAll(minimascan, layers.map((l) => ({ solidBits: l.solidBits, candidateBits: l.candidateBits })));
      minimascan.CleanPointer();
      assert.deepEqual(islandsFromBits, islandsFromWords, `minimascan, ${where}`);
    }
  }
  assert.ok(supports > 50, 'the comparison reaches the placement');
});

test('without candidateBits no pixel carries a support', async () => {
  const random = mulberry32(9);
  const base = makeLayer(100, 30, random);
  initSupports(100, 30);
  await callAddon(supportscan.AnalyseSlice, { solidBits: new Uint8Array(base.solidBits.length) }, 0);
  const [withCandidates] = await callAddon(supportscan.AnalyseSlice, { solidBits: base.solidBits, candidateBits: base.candidateBits }, 1);
  initSupports(100, 30);
  await callAddon(supportscan.AnalyseSlice, { solidBits: new Uint8Array(base.solidBits.length) }, 0);
  const [without] = await callAddon(supportscan.AnalyseSlice, { solidBits: base.solidBits, candidateBits: null }, 1);
  supportscan.CleanPointer();
  assert.ok(withCandidates.layer.groups.some((g) => g.supports.length > 0));
  assert.ok(without.layer.groups.every((g) => g.supports.length === 0));
  assert.deepEqual(without.layer.groups.map((g) => g.numPixel), withCandidates.layer.groups.map((g) => g.numPixel));
});

test('a plane may be an ArrayBuffer or any view of one, at any offset, longer than needed', async () => {
  // 70 x 2: two words per row. Row 0: pixels 0..3 and 64; row 1: pixel 1.
  const words = [0x0fn, 0x01n, 0x02n, 0n];
  const planes = new BigUint64Array(words);
  const shifted = new Uint8Array(3 + planes.byteLength + 5);
  shifted.set(new Uint8Array(planes.buffer), 3);
  const forms = {
    BigUint64Array: planes,
    ArrayBuffer: planes.buffer,
    'Uint8Array at offset 3': shifted.subarray(3),
    Buffer: Buffer.from(planes.buffer),
    DataView: new DataView(shifted.buffer, 3),
    Uint32Array: new Uint32Array(planes.buffer),
  };
  for (const [name, solidBits] of Object.entries(forms)) {
    initMinima(70, 2, { miniPixelNumber: 1 });
    const [result] = await callAddon(minimascan.AnalyseSlice, { solidBits }, 0);
    assert.deepEqual(result.layer.groups.map((g) => [g.numPixel, g.xMin, g.xMax, g.yMax]), [[5, 0, 4, 2], [1, 64, 65, 1]], name);
    initSupports(70, 2);
    const [supports] = await callAddon(supportscan.AnalyseSlice, { solidBits, candidateBits: solidBits }, 0);
    assert.equal(supports.layer.pixelCount, 6, name);
  }
  minimascan.CleanPointer();
  supportscan.CleanPointer();
});

test('bad planes and needBuffer are refused before anything is queued, word-form messages unchanged', () => {
  const cases = [
    // [addon, layer, message]
    [supportscan, {}, 'Expected an ArrayBuffer as 0 argument'],
    [supportscan, { solidBits: undefined }, 'Object need argument "solidBits"'],
    [supportscan, { solidBits: 5 }, 'Expected an ArrayBuffer or TypedArray as "solidBits" of 0 argument'],
    [supportscan, { solidBits: null }, 'Expected an ArrayBuffer or TypedArray as "solidBits" of 0 argument'],
    [supportscan, { solidBits: [1, 2] }, 'Expected an ArrayBuffer or TypedArray as "solidBits" of 0 argument'],
    [supportscan, { solidBits: new ArrayBuffer(32), candidateBits: 'x' },
      'Expected an ArrayBuffer or TypedArray as "candidateBits" of 0 argument'],
    [supportscan, { solidBits: new ArrayBuffer(31) }, 'Bit plane too small: "solidBits" of a 70 x 2 layer need 32 bytes, it holds 31'],
    [supportscan, { solidBits: new ArrayBuffer(32), candidateBits: new Uint8Array(40).subarray(9) },
      'Bit plane too small: "candidateBits" of a 70 x 2 layer need 32 bytes, it holds 31'],
    [minimascan, {}, 'Expected an ArrayBuffer as 0 argument'],
    [minimascan, { solidBits: new Uint16Array(15) }, 'Bit plane too small: "solidBits" of a 70 x 2 layer need 32 bytes, it holds 30'],
    // The word form keeps its own checks: views and arrays are not pixel buffers.
    [supportscan, new Uint32Array(140), 'Expected an ArrayBuffer as 0 argument'],
    [minimascan, [1, 2], 'Expected an ArrayBuffer as 0 argument'],
  ];
  initSupports(70, 2);
  initMinima(70, 2);
  let called = false;
  const callback = () => { called = true; };
  for (const [addon, layer, message] of cases) {
    assert.throws(() => addon.AnalyseSlice(layer, 0, callback), (e) => e.constructor === Error && e.message === message,
      message);
  }
  // The other arguments are checked first, as in the word form.
  assert.throws(() => supportscan.AnalyseSlice({ solidBits: 1 }, '0', callback), { message: 'Expected an Number as 1 argument' });
  assert.throws(() => minimascan.AnalyseSlice({ solidBits: 1 }, 0, 5), { message: 'Expected an Function as 3 argument' });
  const planes = { solidBits: new ArrayBuffer(32) };
  initSupports(70, 2, { needBuffer: true });
  initMinima(70, 2, { needBuffer: true });
  for (const addon of [supportscan, minimascan]) {
    assert.throws(() => addon.AnalyseSlice(planes, 0, callback),
      (e) => e.constructor === Error && e.message === 'needBuffer needs the layer as an ArrayBuffer of pixels, not as bit planes');
  }
  assert.equal(called, false);
  supportscan.CleanPointer();
  minimascan.CleanPointer();
});
