'use strict';
// The results of a fixed set of calls of every export of every addon, each hashed (SHA-256) from
// its exact bytes: run on each platform and compared with scripts/cross/compare.js, every hash
// must agree bit for bit with linux-x64's.
//
//   node scripts/cross/results.js OUT.json
//
// Writes { platform, node, results: { "<call>": "<sha256 hex>" } } to OUT.json, never to
// stdout. Typed arrays and buffers are hashed from their bytes; other results from a canonical
// text where every number is written as its float64 bits, so no printing of floats is involved.
// The inputs are generated here (integers and square roots), by test/fixtures/shapes.js (V8's
// own Math functions, the same on every platform) or read from samples/sample.stl, and hashed
// too; sizes stay small enough for emulated runs (about 10 s under qemu or Wine).
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const vatcore = require('../..');
const { readStl, bounds } = require('../../lib/io/stl');
const shapes = require('../../test/fixtures/shapes');

const { supportscan, minimascan, meshkit, rasterpack, slicekit } = vatcore;
const ROOT = path.join(__dirname, '..', '..');

// ---- Canonical text and hashes ------------------------------------------------------------------

const sha256 = (data) => crypto.createHash('sha256').update(data).digest('hex');

function bytesOf(v) {
  if (v instanceof ArrayBuffer) return new Uint8Array(v);
  return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
}

const f64 = new DataView(new ArrayBuffer(8));
function numberText(n) {
  f64.setFloat64(0, n);
  return `n${f64.getBigUint64(0).toString(16).padStart(16, '0')}`;
}

// The canonical text of a result: objects keep their property order (the addons' order is part
// of what they promise), numbers are their bits, bytes their length and digest.
function canonical(v) {
  if (typeof v === 'number') return numberText(v);
  if (typeof v === 'string') return JSON.stringify(v);
  if (typeof v === 'bigint') return `b${v}`;
  if (v === null || v === undefined || typeof v === 'boolean') return String(v);
  if (v instanceof Error) return `${v.constructor.name}(${JSON.stringify(v.message)})`;
  if (v instanceof ArrayBuffer || ArrayBuffer.isView(v)) {
    const bytes = bytesOf(v);
    return `${v.constructor.name}<${bytes.length}:${sha256(bytes)}>`;
  }
  if (Array.isArray(v)) return `[${v.map(canonical).join(',')}]`;
  if (typeof v === 'object') return `{${Object.keys(v).map((k) => `${JSON.stringify(k)}:${canonical(v[k])}`).join(',')}}`;
  return `?${typeof v}`;
}

const results = {};
function record(name, value) {
  if (name in results) throw new Error(`call ${name} recorded twice`);
  results[name] = sha256(canonical(value));
}

// Several results of one name folded into one hash, in order (e.g. every layer of a slice).
class Digest {
  constructor() { this.hash = crypto.createHash('sha256'); }
  add(value) { this.hash.update(canonical(value)).update('\n'); }
  record(name) {
    if (name in results) throw new Error(`call ${name} recorded twice`);
    results[name] = this.hash.digest('hex');
  }
}

// Calls fn(...args, callback) and resolves to the callback's arguments, or to [the Error] it
// throws.
const call = (fn, ...args) => new Promise((resolve) => {
  try {
    fn(...args, (...r) => resolve(r));
  } catch (e) {
    resolve([e]);
  }
});

// A fixed pseudo-random sequence (xorshift32), integers only.
function random(seed) {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13; s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5; s >>>= 0;
    return s;
  };
}

// ---- A generated layer stack --------------------------------------------------------------------

// 96 × 64 pixels, 24 layers: a column, an arm reaching out from it (an overhang), a disc that
// grows layer by layer, a block floating from layer 12 (an island) and a ring standing on the
// plate, with a few speckles of noise.
const SW = 96, SH = 64, SL = 24;
function stackLayer(l) {
  const lit = new Uint8Array(SW * SH);
  const next = random(1000 + l);
  for (let y = 0; y < SH; y++) {
    for (let x = 0; x < SW; x++) {
      let on = x >= 4 && x < 14 && y >= 4 && y < 14; // column
      on ||= l >= 10 && l < 13 && x >= 14 && x < 40 && y >= 6 && y < 12; // arm
      const dx = x - 60, dy = y - 20;
      on ||= l >= 4 && dx * dx + dy * dy <= (2 + l) * (2 + l); // growing disc
      on ||= l >= 12 && l < 20 && x >= 20 && x < 34 && y >= 40 && y < 56; // island
      const rx = x - 78, ry = y - 48, r2 = rx * rx + ry * ry;
      on ||= r2 >= 25 && r2 <= 64; // ring
      lit[y * SW + x] = on ? 1 : 0;
    }
  }
  for (let k = 0; k < 6; k++) lit[next() % (SW * SH)] = 1;
  return lit;
}
const STACK = Array.from({ length: SL }, (_, l) => stackLayer(l));

// Opaque black RGBA words, lit pixels white.
function wordsOf(lit) {
  const w = new Uint32Array(lit.length);
  for (let i = 0; i < lit.length; i++) w[i] = lit[i] ? 0xffffffff : 0xff000000;
  return w;
}

// One bit a pixel, rows of 64-bit words, bit x & 63 of word x >> 6.
function bitsOf(lit, width, height) {
  const stride = Math.ceil(width / 64);
  const bits = new BigUint64Array(height * stride);
  const words = new Uint32Array(bits.buffer);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (lit[y * width + x]) words[(y * stride + (x >> 6)) * 2 + ((x >> 5) & 1)] |= 1 << (x & 31);
    }
  }
  return bits;
}

// ---- supportscan and minimascan -----------------------------------------------------------------

const SCAN_SETTINGS = {
  supportStrength: 30, growthStrength: 10, strengthTransmited: 1, firstSupportMinStrength: 2,
  numberOfSamplePerSupport: 10, islandSupportMultiplier: 1.5, islandStrengthSupport: 2,
  smallRadius: 5, bigRadius: 10, strengthOfPlatePixel: 1,
};

async function scans() {
  const variants = [
    ['words', { needBuffer: true, keepLayers: true }, (l) => wordsOf(STACK[l]).buffer],
    ['bitplanes', { needBuffer: false, placementOrder: 'rowMajor' }, (l) => ({ solidBits: bitsOf(STACK[l], SW, SH) })],
  ];
  for (const [form, extra, raster] of variants) {
    supportscan.InitAnalyseSlice({ width: SW, height: SH, numLayer: SL, addSupport: true, ...SCAN_SETTINGS, ...extra });
    const d = new Digest();
    for (let l = 0; l < SL; l++) d.add(await call(supportscan.AnalyseSlice, raster(l), l));
    d.record(`supportscan.AnalyseSlice ${form}`);
    const bitmaps = new Digest();
    for (const [l, g] of [[0, 1], [0, 3], [12, 1], [12, 4], [23, 2], [23, 0]]) bitmaps.add(await call(supportscan.GroupToBitmap, l, g));
    bitmaps.record(`supportscan.GroupToBitmap ${form}`);
    record(`supportscan.CleanPointer ${form}`, supportscan.CleanPointer());
  }

  for (const [form, needBuffer, raster] of [
    ['words', true, (l) => wordsOf(STACK[l]).buffer],
    ['bitplanes', false, (l) => ({ solidBits: bitsOf(STACK[l], SW, SH) })],
  ]) {
    minimascan.InitAnalyseSlice({ width: SW, height: SH, numLayer: SL, needBuffer, miniPixelNumber: 3, keepLayers: needBuffer });
    const d = new Digest();
    for (let l = 0; l < SL; l++) d.add(await call(minimascan.AnalyseSlice, raster(l), l));
    d.record(`minimascan.AnalyseSlice ${form}`);
    const bitmaps = new Digest();
    for (const [l, g] of [[0, 1], [12, 1], [12, 2], [23, 1], [23, 0]]) bitmaps.add(await call(minimascan.GroupToBitmap, l, g));
    bitmaps.record(`minimascan.GroupToBitmap ${form}`);
    record(`minimascan.CleanPointer ${form}`, minimascan.CleanPointer());
  }
}

// ---- meshkit --------------------------------------------------------------------------------------

// `n` points on and near a sphere of radius 10 (a hull with many points on it), from integer
// directions normalised in floats.
function spherePoints(n) {
  const next = random(7);
  const out = new Float32Array(n * 3);
  for (let i = 0; i < n; i++) {
    const v = [0, 1, 2].map(() => (next() % 2001) - 1000);
    const len = Math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) || 1;
    const r = i % 5 === 0 ? 9.5 : 10;
    for (let a = 0; a < 3; a++) out[i * 3 + a] = (v[a] / len) * r;
  }
  return out;
}

// A grid of points on a few planes at whole-number positions: many equal and coplanar points.
function gridPoints() {
  const out = [];
  for (let z = 0; z < 4; z++) for (let y = 0; y < 12; y++) for (let x = 0; x < 12; x++) out.push(x * 0.5, y * 0.25, z);
  return Float32Array.from(out);
}

// Points a converter from float to integer may treat differently per processor: NaN,
// infinities, values past the integer ranges, subnormals and signed zeros among plain ones.
function hostilePoints() {
  const odd = [NaN, Infinity, -Infinity, 3e38, -3e38, 5e9, -5e9, 1e-40, -0, 0];
  const out = [];
  for (let i = 0; i < 40; i++) out.push(i % 7, (i * 3) % 5, i % 4 === 0 ? odd[(i / 4) % odd.length] : i * 0.25);
  return Float32Array.from(out);
}

async function meshes(sample) {
  const inputs = [
    ['sample', sample],
    ['sphere points', spherePoints(6000)],
    ['sphere mesh', Float32Array.from(shapes.sphere(1, 2, 3, 4, 32, 48))],
    ['torus', Float32Array.from(shapes.torus(0, 0, 3, 8, 3))],
    ['grid', gridPoints()],
    ['hostile', hostilePoints()],
  ];
  for (const [name, floats] of inputs) {
    if (name !== 'sample') record(`input ${name}`, floats);
    record(`meshkit.GlobalNormal ${name}`, await call(meshkit.GlobalNormal, floats.slice().buffer));
    record(`meshkit.QuickHull ${name}`, await call(meshkit.QuickHull, floats.slice().buffer));
    record(`meshkit.IndexUni ${name}`, await call(meshkit.IndexUni, floats.slice().buffer));
  }
}

// ---- rasterpack ---------------------------------------------------------------------------------

async function rasters() {
  // A 120 × 90 image: the generated layers tiled, with grey edges in the grey forms.
  const W = 120, H = 90;
  const lit = new Uint8Array(W * H);
  const grey = new Uint8Array(W * H);
  const next = random(99);
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      lit[y * W + x] = STACK[(x + y) % SL][(y % SH) * SW + (x % SW)];
      grey[y * W + x] = lit[y * W + x] ? 255 : (next() % 4 === 0 ? next() % 256 : 0);
    }
  }
  const words = wordsOf(lit);
  const greyWords = new Uint32Array(W * H);
  for (let i = 0; i < W * H; i++) greyWords[i] = (0xff000000 | (grey[i] * 0x010101)) >>> 0;
  const litBits = bitsOf(lit, W, H);
  const placements = [['centred', 10, 5, 140, 100], ['offset', -3, 7, 128, 96]];

  for (const [form, pixels] of [['words', () => words.slice().buffer], ['litBits', () => ({ litBits: litBits.slice() })]]) {
    record(`rasterpack.PixelToGR1Columns ${form}`, await call(rasterpack.PixelToGR1Columns, pixels(), W, H, 3, 2));
    for (const [where, ox, oy, sw, sh] of placements) {
      for (const name of ['PixelsToSparkMakerWow', 'PixelToChituColums', 'PixelsToPhotonSColums']) {
        record(`rasterpack.${name} ${form} ${where}`, await call(rasterpack[name], pixels(), W, H, ox, oy, sw, sh));
      }
    }
  }
  const chituV2 = {};
  for (const [form, source] of [['words', words], ['grey', greyWords]]) {
    for (const levels of [1, 4, 16]) {
      for (const rowOrder of [false, true]) {
        const r = await call(rasterpack.PixelToChituV2Colums, source.slice().buffer, W, H, 4, 3, 128, 96, levels, rowOrder);
        chituV2[`${form} ${levels} ${rowOrder}`] = r;
        record(`rasterpack.PixelToChituV2Colums ${form} levels ${levels}${rowOrder ? ' rows' : ''}`, r);
      }
    }
  }
  for (const [a, b] of [[0.5, 0.25], [0.047, 0.05], [NaN, 1e300], [-1e20, Infinity]]) {
    record(`rasterpack.AnalyseSlice words ${a}`, rasterpack.AnalyseSlice(words.slice().buffer, W, H, a, b));
    record(`rasterpack.AnalyseSlice grey ${a}`, rasterpack.AnalyseSlice(greyWords.slice().buffer, W, H, a, b));
  }
  for (const format of ['goo', 'ctb', 'pw0', 'photons']) {
    for (const [form, image] of [['lit', lit.map((v) => v * 255)], ['grey', grey]]) {
      const [data] = await call(rasterpack.EncodeLayer, format, image, W, H);
      record(`rasterpack.EncodeLayer ${format} ${form}`, data);
      record(`rasterpack.DecodeLayer ${format} ${form}`, await call(rasterpack.DecodeLayer, format, data, W, H, 1));
    }
  }
  // RLE1 level sets come from the Chitu V2 encoder in row order.
  for (const levels of [1, 4]) {
    const [chunks] = chituV2[`grey ${levels} true`];
    record(`rasterpack.DecodeLayer rle1 ${levels}`, await call(rasterpack.DecodeLayer, 'rle1', chunks, 128, 96, levels));
  }
}

// ---- slicekit -----------------------------------------------------------------------------------

// A small printer: 120 × 88 pixels of 0.25 mm (30 × 22 mm), the sample centred on it.
const PW = 120, PH = 88, PITCH = 0.25, LAYER = 0.2, ELEVATION = 5;

function slicerOptions(corners, extra = {}) {
  const b = bounds(corners);
  return {
    centreX: (b.min[0] + b.max[0]) / 2, centreY: (b.min[1] + b.max[1]) / 2, zMin: b.min[2], pitch: PITCH,
    width: PW, height: PH, layerHeight: LAYER, ...extra,
  };
}

const layerCount = (corners, lift = 0) => {
  const b = bounds(corners);
  return Math.max(1, Math.ceil((b.max[2] - b.min[2] + lift) / LAYER - 1e-9));
};

// Slices every layer of `slicer` through sliceRaster with every raster asked for; folds the
// results and the rasters into digests under `name`; calls `each(i, target)` after each layer.
async function sliceAll(name, slicer, layers, levels, each = () => {}) {
  const { x0, y0, x1, y1 } = slicer.window;
  const n = Math.max(0, (x1 - x0) * (y1 - y0));
  const bands = Math.min(layers, 64);
  const planeWords = PH * Math.ceil(PW / 64);
  const masks = [new Uint8Array(PW * PH), new Uint8Array(PW * PH)];
  const top = new Uint16Array(n), standsOn = new Uint16Array(n), sideRows = new Uint8Array(bands * Math.max(0, x1 - x0));
  const d = { results: new Digest(), masks: new Digest(), rasters: new Digest() };
  for (let i = 0; i < layers; i++) {
    const target = {
      top: top.buffer, standsOn: standsOn.buffer, sideRows: sideRows.buffer, band: Math.floor((i * bands) / layers),
      solidBits: new BigUint64Array(planeWords).buffer,
      candidateBits: new BigUint64Array(planeWords).buffer,
      ...(levels === 1
        ? { words: new Uint32Array(PW * PH).fill(0xff000000).buffer, imageRows: new Uint8Array(PH * (1 + Math.ceil(PW / 8))).buffer }
        : { grey: new Uint32Array(PW * PH).fill(0xff000000).buffer }),
    };
    const [r] = await call((...a) => slicer.sliceRaster(...a), i, masks[i % 2].buffer, masks[(i + 1) % 2].buffer, target);
    d.results.add(r);
    d.masks.add(masks[i % 2]);
    d.rasters.add([target.solidBits, target.candidateBits, target.words, target.imageRows, target.grey]);
    each(i, target);
  }
  d.rasters.add([top, standsOn, sideRows]);
  d.results.record(`slicekit.sliceRaster ${name} results`);
  d.masks.record(`slicekit.sliceRaster ${name} masks`);
  d.rasters.record(`slicekit.sliceRaster ${name} rasters`);
}

const checkOf = (slicer) => ({ check: slicer.check, window: slicer.window });

async function slicing(sample) {
  // Without supports: the constructor, one grey level; Slicer.open, four grey levels; slice and
  // sliceSync on a few layers.
  const layers = layerCount(sample);
  const plain = new slicekit.Slicer(sample.slice().buffer, slicerOptions(sample));
  record('slicekit.Slicer sample check', checkOf(plain));
  record('slicekit.Slicer sample repairedCorners', plain.repairedCorners());
  await sliceAll('sample levels 1', plain, layers, 1);
  const mask = new Uint8Array(PW * PH);
  const few = new Digest();
  for (const i of [0, 17, 40, layers - 1]) {
    few.add(await call((...a) => plain.slice(...a), i, mask.buffer));
    few.add(mask);
    few.add(plain.sliceSync(i, mask.buffer));
    few.add(mask);
  }
  few.record('slicekit.slice and sliceSync sample');
  plain.close();
  const [grey] = await call(slicekit.Slicer.open, sample.slice().buffer, slicerOptions(sample, { levels: 4, gapPixels: 3 }));
  record('slicekit.Slicer.open sample levels 4 check', checkOf(grey));
  await sliceAll('sample levels 4', grey, layers, 4);
  grey.close();

  // With supports: the model lifted, its islands and support points found layer by layer, the
  // structure built and sliced with the model.
  const lifted = slicerOptions(sample, { zMin: bounds(sample).min[2] - ELEVATION });
  const liftedLayers = layerCount(sample, ELEVATION);
  const model = new slicekit.Slicer(sample.slice().buffer, lifted);
  const builder = new slicekit.SupportBuilder({ width: PW, height: PH, pitch: PITCH, layerHeight: LAYER, layers: liftedLayers });
  const floating = new slicekit.FloatCheck({ width: PW, height: PH });
  supportscan.InitAnalyseSlice({
    width: PW, height: PH, numLayer: liftedLayers, needBuffer: false, addSupport: true, ...SCAN_SETTINGS,
    supportStrength: 8 / (PITCH * PITCH), smallRadius: 11, bigRadius: 22,
  });
  const planes = [];
  await sliceAll('sample lifted', model, liftedLayers, 1, (i, t) => {
    builder.addLayer(i, t.solidBits);
    planes.push(t);
  });
  model.close();
  const points = [];
  const floats = new Digest();
  for (let i = 0; i < liftedLayers; i++) {
    const { solidBits, candidateBits } = planes[i];
    const [r] = await call(supportscan.AnalyseSlice, { solidBits, candidateBits }, i);
    for (const g of r.layer.groups) for (const s of g.supports) points.push({ layer: s.z - 1, x: s.x, y: s.y, island: s.isMinima });
    floats.add(await call((...a) => floating.add(...a), i, solidBits));
  }
  supportscan.CleanPointer();
  floats.record('slicekit.FloatCheck sample lifted');
  floating.close();
  record('supportscan.AnalyseSlice sample lifted points', points);
  const [structure] = await call((...a) => builder.build(...a), points, { elevation: ELEVATION, pad: true, braceFrom: 4 });
  record('slicekit.SupportBuilder.build sample', structure);
  // Polygons of every kind of side count, and leaning pillars: the circle's corners and the
  // lean's directions come from sines and cosines.
  const kinds = new Digest();
  for (const [sides, maxLean] of [[6, 10], [7, 30], [9, 45], [11, 60], [13, 15], [17, 35], [19, 50], [23, 25], [32, 40], [48, 5], [64, 55]]) {
    const [r] = await call((...a) => builder.build(...a), points.slice(0, 8), {
      elevation: ELEVATION, pad: sides % 2 === 1, sides, maxLean, braceFrom: 2, padBrim: 0.3 * (sides % 5),
    });
    kinds.add(r);
  }
  kinds.record('slicekit.SupportBuilder.build sample sides and leans');
  builder.close();
  if (!(structure instanceof Error)) {
    const both = new slicekit.Slicer(sample.slice().buffer, { ...lifted, levels: 4, supports: structure.mesh });
    record('slicekit.Slicer sample with supports check', checkOf(both));
    await sliceAll('sample with supports', both, liftedLayers, 4);
    both.close();
  }

  // Repairs: facets flipped and dropped, a sphere with holes cut in it (the hole fill), a torus
  // with a slot through it.
  const damaged = [];
  for (let f = 0; f < sample.length / 9; f++) {
    if (f % 23 === 5) continue;
    const c = Array.from(sample.subarray(f * 9, f * 9 + 9));
    damaged.push(...(f % 7 === 0 ? [...c.slice(0, 3), ...c.slice(6, 9), ...c.slice(3, 6)] : c));
  }
  // A facet far out and one with a NaN corner beside the sample.
  const far = Float32Array.from([...sample, 1e30, 0, 1, 1e30, 1, 1, -1e30, 0, 2, NaN, 0, 0, 1, 1, 1, 0, 1, 0]);
  const { holed } = shapes.cappedSphere();
  const repairs = [
    ['damaged sample', Float32Array.from(damaged)],
    ['capped sphere', Float32Array.from(holed)],
    ['slotted torus', Float32Array.from(shapes.slottedTorus().holed)],
    ['open cube', Float32Array.from(shapes.openCube().holed)],
    ['far facets', far],
  ];
  for (const [name, corners] of repairs) {
    record(`input ${name}`, corners);
    let s;
    try {
      s = new slicekit.Slicer(corners.slice().buffer, { ...slicerOptions(corners), pitch: 0.25, layerHeight: 0.5 });
    } catch (e) {
      record(`slicekit.Slicer ${name} check`, e);
      continue;
    }
    record(`slicekit.Slicer ${name} check`, checkOf(s));
    record(`slicekit.Slicer ${name} repairedCorners`, s.repairedCorners());
    const d = new Digest();
    const layers = Math.ceil((bounds(corners).max[2] - bounds(corners).min[2]) / 0.5);
    for (let i = 0; i < layers; i += 3) {
      d.add(s.sliceSync(i, mask.buffer));
      d.add(mask);
    }
    d.record(`slicekit.sliceSync ${name}`);
    s.close();
  }
}

async function main() {
  const out = process.argv[2];
  if (!out) throw new Error('usage: node scripts/cross/results.js OUT.json');
  const { corners: sample } = await readStl(path.join(ROOT, 'samples', 'sample.stl'));
  record('input sample', sample);
  await scans();
  await meshes(sample);
  await rasters();
  await slicing(sample);
  fs.writeFileSync(out, `${JSON.stringify({ platform: `${process.platform}-${process.arch}`, node: process.version, results }, null, 1)}\n`);
}

main().catch((e) => {
  fs.writeSync(2, `${e.stack}\n`);
  process.exitCode = 1;
});
