'use strict';
// Whole AnalyseSlice calls of supportscan and minimascan from the host (argument checks, the
// input copy, Execute on the worker pool, the result object, callback) with the layer given as
// RGBA words against the same layer given as bit planes ({ solidBits, candidateBits }, packed
// before timing, as the slicer hands them over), and both against one sequential read of the
// RGBA image (a native search, memchr, for a byte value that is not there), measured in the same
// run. Layers: the 3840 × 2400 sample layer, and a 1440 × 2560 layer cut from it (tiled down).
// Each call analyses the same layer again on top of the last (the stack grows by one layer per
// call, as in a print), supportscan with the pipeline's settings. Figures: medians of five rounds.
//   node bench/analysis-calls.bench.js [rounds]
const path = require('node:path');
const { supportscan, minimascan } = require('..');
const { readLayerPng } = require('../lib/io/png');
const {
  call, timePerCall, tiled,
} = require('./host-calls');
const { supportOptions } = require('../lib/native/analysis');

const rounds = Number(process.argv[2]) || 5;
const perCall = (work, repeats) => timePerCall(work, repeats, rounds);

// The solid pixels of the left half become candidates (blue 0), so both forms count candidates.
function withCandidates(pixels, width) {
  const words = new Uint32Array(pixels);
  for (let i = 0; i < words.length; i++) {
    const v = words[i];
    if ((v & 0xff) !== 0 && v >>> 24 === 0xff && i % width < width / 2) words[i] = (v & 0xff00ffff) >>> 0;
  }
  return words.buffer;
}

// The bit planes of an RGBA layer: solid (red not 0, alpha 255) and candidate (solid, blue below 255).
function packPlanes(pixels, width, height) {
  const words = new Uint32Array(pixels);
  const perRow = Math.ceil(width / 64);
  const solid = new BigUint64Array(height * perRow);
  const candidate = new BigUint64Array(height * perRow);
  const solid32 = new Uint32Array(solid.buffer);
  const candidate32 = new Uint32Array(candidate.buffer);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const v = words[y * width + x];
      if ((v & 0xff) === 0 || v >>> 24 !== 0xff) continue;
      const at = y * perRow * 2 + (x >> 5);
      solid32[at] |= 1 << (x & 31);
      if (((v >>> 16) & 0xff) !== 0xff) candidate32[at] |= 1 << (x & 31);
    }
  }
  return { solidBits: solid, candidateBits: candidate };
}

async function main() {
  const sample = readLayerPng(path.join(__dirname, '..', 'samples', 'layer.png'));
  const layers = [
    ['sample layer', 3840, 2400, sample.pixels, 20],
    ['sample cut to', 1440, 2560, tiled(sample, 1440, 2560), 30],
  ];
  for (const [label, width, height, plain, repeats] of layers) {
    const pixels = withCandidates(plain, width);
    const planes = packPlanes(pixels, width, height);
    let filled = Buffer.alloc(pixels.byteLength, 7);
    const read = await perCall(async () => filled.indexOf(1), repeats * 2);
    filled = null;
    const bitBytes = planes.solidBits.byteLength;
    console.log(`${label} ${width} x ${height}: RGBA ${(pixels.byteLength / 1e6).toFixed(1)} MB, one bit plane `
      + `${(bitBytes / 1e6).toFixed(2)} MB; one sequential read of the RGBA image ${read.toFixed(2)} ms`);
    const addons = [
      ['supportscan', supportscan, () => supportscan.InitAnalyseSlice({ ...supportOptions(width, height, 100000, 0.05) })],
      ['minimascan', minimascan, () => minimascan.InitAnalyseSlice({ width, height, numLayer: 100000, needBuffer: false,
        miniPixelNumber: 10 })],
    ];
    for (const [name, addon, init] of addons) {
      init();
      const words = await perCall(() => call(addon.AnalyseSlice, pixels, 0), repeats);
      addon.CleanPointer();
      init();
      const bits = await perCall(() => call(addon.AnalyseSlice, planes, 0), repeats);
      addon.CleanPointer();
      console.log(`  ${name.padEnd(12)} words ${words.toFixed(2).padStart(6)} ms (${(words / read).toFixed(2)}x the read)  `
        + `bits ${bits.toFixed(2).padStart(6)} ms (${(bits / read).toFixed(2)}x the read)  `
        + `bits / words ${(bits / words).toFixed(3)} (${(words / bits).toFixed(1)}x faster)`);
    }
  }
}

main();
