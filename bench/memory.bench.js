'use strict';
// Resident memory of a host that analyses a print and cleans up: supportscan and minimascan
// analyse 10 layers of 3840 x 2400 (and rasterpack encodes each one), then both analyses are
// ended with CleanPointer and the garbage collector runs. The process must come back to within
// 64 MiB of its resident size before the print: at once for the analyses' own memory, and
// after the block pools' idle delay for the encoders' cached blocks.
// Run with --expose-gc (npm run bench does).
const fs = require('node:fs');
const { supportscan, minimascan, rasterpack } = require('..');

const W = 3840;
const H = 2400;
const LAYERS = 10;
const LIMIT_MIB = 64;

const MiB = 1024 * 1024;
// Resident size now, from the kernel (process.memoryUsage().rss is the same figure, but this
// one does not allocate a JS object on the way).
function rss() {
  const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync('/proc/self/status', 'utf8'));
  return Number(m[1]) * 1024;
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const call = (fn, ...args) => new Promise((resolve) => fn(...args, resolve));

// A layer of the kind real prints have: a few hundred solid discs, drifting with the layer.
function layer(raster, k) {
  const words = new Uint32Array(raster);
  words.fill(0xff000000);
  for (let d = 0; d < 300; ++d) {
    const cx = (d * 997 + k * 3) % W;
    const cy = (d * 613 + k * 2) % H;
    const r = 20 + (d % 40);
    for (let y = Math.max(0, cy - r); y < Math.min(H, cy + r); ++y) {
      const dx = Math.floor(Math.sqrt(r * r - (y - cy) * (y - cy)));
      words.fill(0xffffffff, y * W + Math.max(0, cx - dx), y * W + Math.min(W, cx + dx));
    }
  }
}

function collect() {
  if (global.gc) { global.gc(); global.gc(); }
}

async function main() {
  if (!global.gc) console.log('(run with --expose-gc for exact figures)');
  const raster = new ArrayBuffer(W * H * 4);
  layer(raster, 0); // the host's own raster is touched before the first reading
  collect();
  await sleep(100);
  const before = rss();

  supportscan.InitAnalyseSlice({
    width: W, height: H, numLayer: LAYERS, needBuffer: false, addSupport: true, supportStrength: 30,
    growthStrength: 10, strengthTransmited: 1, firstSupportMinStrength: 2, numberOfSamplePerSupport: 10,
    islandSupportMultiplier: 1.5, islandStrengthSupport: 2, smallRadius: 5, bigRadius: 10, strengthOfPlatePixel: 1,
  });
  minimascan.InitAnalyseSlice({ width: W, height: H, numLayer: LAYERS, needBuffer: false, miniPixelNumber: 10 });
  let peak = before;
  for (let k = 0; k < LAYERS; ++k) {
    layer(raster, k);
    await Promise.all([
      call(supportscan.AnalyseSlice, raster, k),
      call(minimascan.AnalyseSlice, raster, k),
      call(rasterpack.PixelToChituColums, raster, W, H, 0, 0, W, H),
    ]);
    peak = Math.max(peak, rss());
  }
  collect();
  const afterPrint = rss();

  supportscan.CleanPointer();
  minimascan.CleanPointer();
  collect();
  await sleep(100);
  const afterClean = rss();
  await sleep(3000); // past the pools' idle delay
  collect();
  const afterIdle = rss();

  const row = (name, bytes) => console.log(`  ${name.padEnd(44)} ${(bytes / MiB).toFixed(1).padStart(8)} MiB`
    + `  (${bytes >= before ? '+' : ''}${((bytes - before) / MiB).toFixed(1)})`);
  console.log(`resident memory, ${LAYERS} layers of ${W} x ${H} through supportscan, minimascan and Chitu`);
  row('before the print', before);
  row('peak during the print', peak);
  row('after the print, before clean-up', afterPrint);
  row('after CleanPointer and garbage collection', afterClean);
  row('after the idle delay of the block pools', afterIdle);
  const grown = (afterIdle - before) / MiB;
  console.log(`  back within ${grown.toFixed(1)} MiB of the start: ${(grown / LIMIT_MIB).toFixed(2)} of the ${LIMIT_MIB} MiB limit`
    + ` (${grown <= LIMIT_MIB ? 'within' : 'OVER'})`);
  if (grown > LIMIT_MIB) process.exitCode = 1;
}

main();
