'use strict';
// Whole calls of the rasterpack exports from the host (argument checks, packing of the input,
// Execute on the worker pool, result Buffer, callback) on the 3840 × 2400 sample layer, a full
// plate of that size, and the same two at 11520 × 5120 (the sample tiled), against one copy of
// the same image bytes and one sequential read of as many bytes (a native search for a byte
// value that is not there), both measured in the same run. Each figure is the median of five rounds.
//   node bench/rasterpack.bench.js [rounds]
const path = require('node:path');
const { rasterpack } = require('..');
const { readLayerPng } = require('../lib/png');

const rounds = Number(process.argv[2]) || 5;
const call = (fn, ...args) => new Promise((resolve) => fn(...args, (...r) => resolve(r)));

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function timePerCall(work, repeats) {
  await work(); // warm: the first call maps the pooled blocks
  const perRound = [];
  for (let r = 0; r < rounds; r++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < repeats; i++) await work();
    perRound.push(Number(process.hrtime.bigint() - start) / 1e6 / repeats);
  }
  return median(perRound);
}

// The sample layer repeated across a larger image (the last tiles cut at the edges).
function tiled(sample, width, height) {
  const from = new Uint32Array(sample.pixels);
  const to = new Uint32Array(width * height);
  for (let y = 0; y < height; y++) {
    const row = from.subarray((y % sample.height) * sample.width, (y % sample.height + 1) * sample.width);
    for (let x = 0; x < width; x += sample.width) to.set(row.subarray(0, Math.min(sample.width, width - x)), y * width + x);
  }
  return to.buffer;
}

function* layers(sample) {
  const full = (w, h) => new Uint32Array(w * h).fill(0xffffffff).buffer;
  yield ['sample layer', sample.width, sample.height, sample.pixels, 10];
  yield ['full plate', sample.width, sample.height, full(sample.width, sample.height), 10];
  yield ['sample tiled', 11520, 5120, tiled(sample, 11520, 5120), 3];
  yield ['full plate', 11520, 5120, full(11520, 5120), 3];
}

async function main() {
  const sample = readLayerPng(path.join(__dirname, '..', 'samples', 'layer.png'));
  for (const [label, width, height, pixels, repeats] of layers(sample)) {
    const screen = [width, height, 0, 0, width, height];
    const source = new Uint8Array(pixels);
    let target = new Uint8Array(source.length);
    const copy = await timePerCall(async () => target.set(source), repeats * 2);
    target = null;
    // One sequential read of as many bytes: a native search (memchr) for a byte value that is
    // nowhere in a buffer of that size.
    let filled = Buffer.alloc(source.length, 7);
    const read = await timePerCall(async () => filled.indexOf(1), repeats * 2);
    filled = null;
    const rows = [
      ['PixelToChituColums', 1, () => call(rasterpack.PixelToChituColums, pixels, ...screen)],
      ['PixelsToPhotonSColums', 1, () => call(rasterpack.PixelsToPhotonSColums, pixels, ...screen)],
      ['PixelsToSparkMakerWow', 1, () => call(rasterpack.PixelsToSparkMakerWow, pixels, ...screen)],
      ['PixelToChituV2Colums (1 level)', 1, () => call(rasterpack.PixelToChituV2Colums, pixels, ...screen, 1, false)],
      ['PixelToChituV2Colums (4 levels)', 4, () => call(rasterpack.PixelToChituV2Colums, pixels, ...screen, 4, false)],
      ['PixelToChituV2Colums (8 levels)', 8, () => call(rasterpack.PixelToChituV2Colums, pixels, ...screen, 8, false)],
      ['PixelToGR1Columns', 1, () => call(rasterpack.PixelToGR1Columns, pixels, width, height, 0, 0)],
      ['AnalyseSlice', 1, async () => rasterpack.AnalyseSlice(pixels, width, height, 0.0025, 0.05)],
    ];
    console.log(`${label}, ${width} x ${height}: one copy of the image bytes ${copy.toFixed(2)} ms, `
      + `one sequential read ${read.toFixed(2)} ms`);
    for (const [name, levels, work] of rows) {
      const ms = await timePerCall(work, repeats);
      const perLevel = levels > 1 ? ` (${(ms / read / levels).toFixed(2)}x per level)` : '';
      console.log(`  ${name.padEnd(34)} ${ms.toFixed(2).padStart(7)} ms per whole call  ${(ms / copy).toFixed(2)}x the copy  `
        + `${(ms / read).toFixed(2)}x the read${perLevel}`);
    }
  }
}

main();
