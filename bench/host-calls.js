'use strict';
// What the benchmarks of whole calls from the host share: a callback call as a promise, medians
// of rounds, and the sample layer tiled to another size.

// Calls fn(...args, callback) and resolves with the callback's arguments.
const call = (fn, ...args) => new Promise((resolve) => fn(...args, (...r) => resolve(r)));

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Milliseconds per call of `work` (async): the median over `rounds` rounds of `repeats` calls.
async function timePerCall(work, repeats, rounds) {
  await work(); // warm: the first call maps the pooled blocks
  const perRound = [];
  for (let r = 0; r < rounds; r++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < repeats; i++) await work();
    perRound.push(Number(process.hrtime.bigint() - start) / 1e6 / repeats);
  }
  return median(perRound);
}

// The sample layer ({ pixels, width, height }) cut or repeated to width × height (the last tiles
// cut at the edges), as an ArrayBuffer of pixel words.
function tiled(sample, width, height) {
  const from = new Uint32Array(sample.pixels);
  const to = new Uint32Array(width * height);
  for (let y = 0; y < height; y++) {
    const row = from.subarray((y % sample.height) * sample.width, (y % sample.height + 1) * sample.width);
    for (let x = 0; x < width; x += sample.width) to.set(row.subarray(0, Math.min(sample.width, width - x)), y * width + x);
  }
  return to.buffer;
}

module.exports = { call, median, timePerCall, tiled };
