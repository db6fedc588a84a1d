'use strict';
// Whole calls of the rasterpack exports from the host (argument checks, packing of the input,
// Execute on the worker pool, result Buffer, callback) on the 3840 × 2400 sample layer, a full
// plate of that size, the sample cut to a 1440 × 2560 screen, and the sample tiled and a full
// plate at 11520 × 5120, against one copy of the same image bytes and one sequential read of as
// many bytes (a native search for a byte value that is not there), both measured in the same
// run. The one-level encoders (Chitu, Photon S, SparkMaker WOW, GR1) are also called with the
// layer as lit bits ({ litBits }, a 32nd of the image's bytes), against their call on the words
// and the same read. Each figure is the median of five rounds.
//   node bench/rasterpack.bench.js [rounds]
const path = require('node:path');
const { rasterpack } = require('..');
const { readLayerPng } = require('../lib/io/png');
const {
  call, timePerCall, tiled,
} = require('./host-calls');

const rounds = Number(process.argv[2]) || 5;
const perCall = (work, repeats) => timePerCall(work, repeats, rounds);

// The lit bits of an image of pixel words: rows of ceil(width / 64) little-endian 64-bit words,
// written here as pairs of 32-bit halves.
function litBitsOf(pixels, width, height) {
  const words = new Uint32Array(pixels);
  const halvesPerRow = Math.ceil(width / 64) * 2;
  const halves = new Uint32Array(halvesPerRow * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (words[y * width + x] > 0xff000000) halves[y * halvesPerRow + (x >>> 5)] |= 1 << (x & 31);
    }
  }
  return halves.buffer;
}

function* layers(sample) {
  const full = (w, h) => new Uint32Array(w * h).fill(0xffffffff).buffer;
  yield ['sample layer', sample.width, sample.height, sample.pixels, 10];
  yield ['full plate', sample.width, sample.height, full(sample.width, sample.height), 10];
  yield ['sample cut', 1440, 2560, tiled(sample, 1440, 2560), 10];
  yield ['sample tiled', 11520, 5120, tiled(sample, 11520, 5120), 3];
  yield ['full plate', 11520, 5120, full(11520, 5120), 3];
}

async function main() {
  const sample = readLayerPng(path.join(__dirname, '..', 'samples', 'layer.png'));
  for (const [label, width, height, pixels, repeats] of layers(sample)) {
    const screen = [width, height, 0, 0, width, height];
    const source = new Uint8Array(pixels);
    let target = new Uint8Array(source.length);
    const copy = await perCall(async () => target.set(source), repeats * 2);
    target = null;
    // One sequential read of as many bytes: a native search (memchr) for a byte value that is
    // nowhere in a buffer of that size.
    let filled = Buffer.alloc(source.length, 7);
    const read = await perCall(async () => filled.indexOf(1), repeats * 2);
    filled = null;
    const litBits = { litBits: litBitsOf(pixels, width, height) };
    // name, levels, the call on the words, and the call on the lit bits where there is one.
    const rows = [
      ['PixelToChituColums', 1, (layer) => call(rasterpack.PixelToChituColums, layer, ...screen), true],
      ['PixelsToPhotonSColums', 1, (layer) => call(rasterpack.PixelsToPhotonSColums, layer, ...screen), true],
      ['PixelsToSparkMakerWow', 1, (layer) => call(rasterpack.PixelsToSparkMakerWow, layer, ...screen), true],
      ['PixelToChituV2Colums (1 level)', 1, (layer) => call(rasterpack.PixelToChituV2Colums, layer, ...screen, 1, false)],
      ['PixelToChituV2Colums (4 levels)', 4, (layer) => call(rasterpack.PixelToChituV2Colums, layer, ...screen, 4, false)],
      ['PixelToChituV2Colums (8 levels)', 8, (layer) => call(rasterpack.PixelToChituV2Colums, layer, ...screen, 8, false)],
      ['PixelToGR1Columns', 1, (layer) => call(rasterpack.PixelToGR1Columns, layer, width, height, 0, 0), true],
      ['AnalyseSlice', 1, async (layer) => rasterpack.AnalyseSlice(layer, width, height, 0.0025, 0.05)],
    ];
    console.log(`${label}, ${width} x ${height}: one copy of the image bytes ${copy.toFixed(2)} ms, `
      + `one sequential read ${read.toFixed(2)} ms`);
    for (const [name, levels, work, hasBits] of rows) {
      const ms = await perCall(() => work(pixels), repeats);
      const perLevel = levels > 1 ? ` (${(ms / read / levels).toFixed(2)}x per level)` : '';
      console.log(`  ${name.padEnd(34)} ${ms.toFixed(2).padStart(7)} ms per whole call  ${(ms / copy).toFixed(2)}x the copy  `
        + `${(ms / read).toFixed(2)}x the read${perLevel}`);
      if (!hasBits) continue;
      const bitsMs = await perCall(() => work(litBits), repeats);
      console.log(`  ${`${name}, { litBits }`.padEnd(34)} ${bitsMs.toFixed(2).padStart(7)} ms per whole call  `
        + `${(bitsMs / read).toFixed(2)}x the read  ${(bitsMs / ms).toFixed(2)}x the call on the words`);
    }
  }
}

main();
