'use strict';
// Each thread has its own analysis: a worker thread that opens and runs an analysis of its own
// leaves the main thread's analysis (layer stack, settings, results) untouched.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const path = require('node:path');

const { supportscan, minimascan } = require('..');

const SOLID = 0xffffffff;
const BLACK = 0xff000000;

// A 16 × 16 print: a 10 × 10 base, then the same square one layer up.
function square(size = 16) {
  const words = new Uint32Array(size * size).fill(BLACK);
  for (let y = 3; y < 13; ++y) for (let x = 3; x < 13; ++x) words[y * size + x] = SOLID;
  return words.buffer;
}

const SUPPORT_OPTIONS = {
  width: 16, height: 16, numLayer: 2, needBuffer: false, addSupport: true, supportStrength: 30,
  growthStrength: 10, strengthTransmited: 1, firstSupportMinStrength: 2, numberOfSamplePerSupport: 10,
  islandSupportMultiplier: 1.5, islandStrengthSupport: 2, smallRadius: 5, bigRadius: 10, strengthOfPlatePixel: 1,
};

// The worker opens a 3 × 3 analysis of a single solid pixel and analyses it, in both addons.
const WORKER = `
const { parentPort, workerData } = require('node:worker_threads');
const { supportscan, minimascan } = require(workerData.root);
const px = new Uint32Array(9).fill(0xff000000); px[4] = 0xffffffff;
supportscan.InitAnalyseSlice({ ...workerData.options, width: 3, height: 3, numLayer: 1 });
minimascan.InitAnalyseSlice({ width: 3, height: 3, numLayer: 1, needBuffer: false, miniPixelNumber: 1 });
let pending = 2;
const results = {};
const done = (name) => (r) => { results[name] = r.layer.pixelCount; if (--pending === 0) parentPort.postMessage(results); };
supportscan.AnalyseSlice(px.buffer, 0, done('supportscan'));
minimascan.AnalyseSlice(px.buffer, 0, done('minimascan'));
`;

function runWorker() {
  return new Promise((resolve, reject) => {
    const worker = new Worker(WORKER, { eval: true, workerData: { root: path.join(__dirname, '..'), options: SUPPORT_OPTIONS } });
    worker.once('message', resolve);
    worker.once('error', reject);
  });
}

const call = (fn, ...args) => new Promise((resolve) => fn(...args, resolve));

test('a worker thread\'s analysis leaves the main thread\'s untouched', async () => {
  supportscan.InitAnalyseSlice(SUPPORT_OPTIONS);
  minimascan.InitAnalyseSlice({ width: 16, height: 16, numLayer: 2, needBuffer: false, miniPixelNumber: 1 });
  const base = square();
  await call(supportscan.AnalyseSlice, base, 0);
  await call(minimascan.AnalyseSlice, base, 0);

  // The worker's own analysis of a 3 × 3 layer ran in full beside ours.
  assert.deepEqual(await runWorker(), { supportscan: 1, minimascan: 1 });

  // Our second layer still rests on our first: 100 pixels, all supported, no island.
  const upper = square();
  const s = await call(supportscan.AnalyseSlice, upper, 1);
  assert.equal(s.width, 16);
  assert.equal(s.layer.pixelCount, 100);
  assert.equal(s.layer.groups[0].supportedPixel, 100);
  assert.ok(s.layer.groups[0].supports.every((p) => !p.isMinima));
  const m = await call(minimascan.AnalyseSlice, upper, 1);
  assert.equal(m.layer.pixelCount, 100);
  assert.equal(m.layer.groups[0].isMinima, false);

  // Both threads' group bitmaps are answered from their own stacks.
  const [bitmap, w, h] = await new Promise((resolve) => minimascan.GroupToBitmap(1, 1, (...r) => resolve(r)));
  assert.deepEqual([bitmap.length, w, h], [100, 10, 10]);
  supportscan.CleanPointer();
  minimascan.CleanPointer();
});

test('several worker threads analyse at once, each its own print', async () => {
  const results = await Promise.all([runWorker(), runWorker(), runWorker()]);
  for (const r of results) assert.deepEqual(r, { supportscan: 1, minimascan: 1 });
});
