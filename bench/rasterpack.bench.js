'use strict';
// Whole calls of the rasterpack exports from the host (argument checks, pooled input copy,
// Execute on the worker pool, result Buffer, callback), on the 3840 × 2400 sample layer and on
// a full plate, against one copy of the same image bytes measured in the same run.
const path = require('node:path');
const { rasterpack } = require('..');
const { readLayerPng } = require('../lib/png');

const call = (fn, ...args) => new Promise((resolve) => fn(...args, (...r) => resolve(r)));

async function timePerCall(work, repeats) {
  await work(); // warm: the first call maps the pooled blocks
  const start = process.hrtime.bigint();
  for (let i = 0; i < repeats; i++) await work();
  return Number(process.hrtime.bigint() - start) / 1e6 / repeats;
}

async function main() {
  const sample = readLayerPng(path.join(__dirname, '..', 'samples', 'layer.png'));
  const full = new Uint32Array(sample.width * sample.height).fill(0xffffffff).buffer;
  for (const [label, pixels] of [['sample layer', sample.pixels], ['full plate', full]]) {
    const { width, height } = sample;
    const screen = [width, height, 0, 0, width, height];
    const source = new Uint8Array(pixels);
    const target = new Uint8Array(source.length);
    const copy = await timePerCall(async () => target.set(source), 20);
    const rows = [
      ['PixelToChituColums', () => call(rasterpack.PixelToChituColums, pixels, ...screen)],
      ['PixelsToPhotonSColums', () => call(rasterpack.PixelsToPhotonSColums, pixels, ...screen)],
      ['PixelsToSparkMakerWow', () => call(rasterpack.PixelsToSparkMakerWow, pixels, ...screen)],
      ['PixelToChituV2Colums (1 level)', () => call(rasterpack.PixelToChituV2Colums, pixels, ...screen, 1, false)],
      ['PixelToChituV2Colums (8 levels)', () => call(rasterpack.PixelToChituV2Colums, pixels, ...screen, 8, false)],
      ['PixelToGR1Columns', () => call(rasterpack.PixelToGR1Columns, pixels, width, height, 0, 0)],
      ['AnalyseSlice', async () => rasterpack.AnalyseSlice(pixels, width, height, 0.0025, 0.05)],
    ];
    console.log(`${label}, ${width} x ${height}: one copy of the image bytes ${copy.toFixed(2)} ms`);
    for (const [name, work] of rows) {
      const ms = await timePerCall(work, 20);
      console.log(`  ${name.padEnd(34)} ${ms.toFixed(2).padStart(7)} ms per whole call  ${(ms / copy).toFixed(2)}x the copy`);
    }
  }
}

main();
