'use strict';
// A bounded, seeded fuzz of every export of the five addons (slicekit's Slicer and PrintCheck through one session each): random argument counts and types,
// option objects with missing, NaN, infinite, negative, huge and fractional values, buffers (and
// the analyses' bit-plane layers and rasterpack's { litBits } layers in views of every kind) that
// are short, empty, right-sized or transferred after the call returns (never the one meshkit
// borrows, nor a slicekit mask: the caller keeps them until the callback), many calls in flight,
// callbacks that throw.
// Every call must either throw a plain Error, Node-API's TypeError (or the layer codecs' TypeError
// or RangeError) at once and never call back, or return and call back exactly once; the process must survive. It runs in a child
// process, so a crash shows as the child's signal and throwing callbacks can be counted.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { timeLimit } = require('./helpers/time-limit');
const { SKIP_CHILDREN } = require('./helpers/children');

const CALLS = 3000;

const CHILD = `
const addons = require(${JSON.stringify(path.join(__dirname, '..'))});
let seed = Number(process.argv[1]);
function random() { // mulberry32
  seed = (seed + 0x6D2B79F5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(random() * list.length)];
const NUMBERS = [0, 1, 2, 3, 7, 16, 33, 64, -1, -0, 0.5, 2.7, NaN, Infinity, -Infinity, 65535, 65536, 2 ** 31,
  2 ** 32 - 1, 2 ** 32, 2 ** 53, 1e300, -1e300];
const small = () => Math.floor(random() * 40);
const stats = { calls: 0, threwError: 0, threwTypeError: 0, threwRangeError: 0, threwOther: 0, returned: 0, answered: 0, answeredError: 0,
  answeredTwice: 0, answeredAfterThrow: 0, callbacksThrew: 0, uncaught: 0 };
const pending = new Set();
process.on('uncaughtException', (e) => { if (e && e.fuzzCallback) stats.uncaught++; else { console.error(e); process.exit(3); } });

let sizes = { w: 8, h: 8 }; // the raster size the analysis stacks were last set up with, as far as known
function buffer(bytesWanted) {
  const r = random();
  const bytes = r < 0.1 ? 0 : r < 0.3 ? Math.max(0, bytesWanted - 1 - Math.floor(random() * 8)) : r < 0.8 ? bytesWanted : bytesWanted + small();
  const words = new Uint32Array(Math.ceil(Math.min(bytes, 1 << 20) / 4));
  for (let i = 0; i < words.length; ++i) words[i] = random() < 0.4 ? pick([0xffffffff, 0xff00ffff, 0xfe00ffff, 0xff0000ff]) : 0xff000000;
  return words.buffer.slice(0, Math.min(bytes, 1 << 20));
}
// The bit-plane form of an analysis layer: planes of the right size, short, empty or of a wrong
// kind, as ArrayBuffers or views; the candidate plane sometimes missing.
function planes() {
  const bytes = sizes.h * Math.ceil(sizes.w / 64) * 8;
  const plane = () => {
    const r = random();
    if (r < 0.05) return pick([5, null, 'x', [1, 2]]);
    const b = buffer(bytes);
    return r < 0.5 ? b : pick([new Uint8Array(b), new BigUint64Array(b.slice(0, b.byteLength & ~7)), new DataView(b)]);
  };
  const layer = {};
  if (random() < 0.95) layer.solidBits = plane();
  if (random() < 0.6) layer.candidateBits = plane();
  return layer;
}
function layer() { return random() < 0.3 ? planes() : buffer(sizes.w * sizes.h * 4); }
function floats() {
  const values = new Float32Array(small() * 3 + (random() < 0.2 ? 1 : 0));
  for (let i = 0; i < values.length; ++i) values[i] = random() < 0.05 ? pick([NaN, Infinity, -Infinity, 1e30]) : (random() - 0.5) * 10;
  return values.buffer;
}
function number() { return random() < 0.6 ? small() : pick(NUMBERS); }
function value() {
  const r = random();
  if (r < 0.45) return number();
  if (r < 0.55) return buffer(small() * 4);
  if (r < 0.62) return pick(['1', '', 'x', true, false, null, undefined]);
  if (r < 0.68) return pick([{}, [], [1, 2], new Uint32Array(4), Symbol('s'), 10n]);
  return callback();
}
function option(valid) { const r = random(); return r < 0.7 ? valid : r < 0.8 ? pick(NUMBERS) : r < 0.9 ? pick(['5', null, {}, true]) : undefined; }
function options(keys, validOf) {
  const o = {};
  for (const key of keys) {
    if (random() < 0.05) continue; // missing
    const v = option(validOf(key));
    if (v !== undefined || random() < 0.5) o[key] = v;
  }
  return o;
}
let current = null; // the call being made: its callbacks report to it
function callback() {
  const owner = current;
  const thrower = random() < 0.05;
  return function fuzzCallback() {
    if (owner.thrown) stats.answeredAfterThrow++;
    if (owner.answered) stats.answeredTwice++;
    owner.answered = true;
    stats.answered++;
    if (arguments[0] instanceof Error) stats.answeredError++;
    pending.delete(owner);
    if (thrower) { stats.callbacksThrew++; const e = new Error('thrown by a callback'); e.fuzzCallback = true; throw e; }
  };
}
const SUPPORT_KEYS = ['width', 'height', 'numLayer', 'needBuffer', 'addSupport', 'supportStrength', 'growthStrength',
  'strengthTransmited', 'firstSupportMinStrength', 'numberOfSamplePerSupport', 'islandSupportMultiplier',
  'islandStrengthSupport', 'smallRadius', 'bigRadius', 'strengthOfPlatePixel', 'placementOrder'];
const MINIMA_KEYS = ['width', 'height', 'numLayer', 'needBuffer', 'miniPixelNumber'];
const SLICER_KEYS = ['centreX', 'centreY', 'zMin', 'pitch', 'width', 'height', 'layerHeight', 'levels', 'gapPixels', 'supports'];
// slicekit's Slicer as calls on one session at a time: open (the constructor), slice, sliceSync, close.
let slicer = null;
addons.slicing = {
  open(...args) { const made = new addons.slicekit.Slicer(...args); slicer = made; },
  slice(...args) { if (!slicer) throw new Error('no session'); return slicer.slice(...args); },
  sliceSync(...args) { if (!slicer) throw new Error('no session'); return slicer.sliceSync(...args); },
  close() { if (!slicer) throw new Error('no session'); slicer.close(); },
};
// slicekit's PrintCheck likewise: open (the constructor), add, finish, close; nextLayer the
// layer the check takes next as far as known, planeBytes its plane's size.
const CHECK_KEYS = ['width', 'height', 'x0', 'y0', 'x1', 'y1', 'cavities', 'thinWidth', 'thinMinPixels', 'peelFactor',
  'peelMinPixels', 'minTrapPixels', 'minCupPixels'];
let check = null, nextLayer = 0, planeBytes = 8;
addons.checking = {
  open(o) {
    const made = new addons.slicekit.PrintCheck(o);
    check = made;
    nextLayer = 0;
    planeBytes = o.height * Math.ceil(o.width / 64) * 8;
  },
  add(...args) { if (!check) throw new Error('no check'); check.add(...args); nextLayer++; },
  finish(...args) { if (!check) throw new Error('no check'); check.finish(...args); },
  close() { if (!check) throw new Error('no check'); check.close(); },
};
function checkOptions() {
  if (random() < 0.5) return options(CHECK_KEYS, validOption);
  const width = 1 + small() * 3, height = 1 + small();
  const x0 = Math.floor(random() * width), y0 = Math.floor(random() * height);
  return { width, height, x0, y0, x1: x0 + 1 + Math.floor(random() * (width - x0)), y1: y0 + 1 + Math.floor(random() * (height - y0)),
    cavities: random() < 0.8, thinWidth: pick([0, 2, 3, 6]), thinMinPixels: pick([0, 1, 5]), peelFactor: pick([0, 1.5, 2]),
    peelMinPixels: pick([0, 1, 5]), minTrapPixels: pick([0, 1, 5]), minCupPixels: pick([0, 1, 5]) };
}
function validOption(key) {
  if (key === 'width' || key === 'height') return 1 + small();
  if (key === 'needBuffer' || key === 'addSupport' || key === 'cavities') return random() < 0.5;
  if (key === 'thinWidth') return pick([0, 2, 6]);
  if (key === 'placementOrder') return pick(['spread', 'rowMajor', 'diagonal']);
  if (key === 'levels') return pick([1, 2, 4, 8, 16]);
  // Supports as an ArrayBuffer or a Float32Array of any float count, or none.
  if (key === 'supports') return random() < 0.5 ? undefined : random() < 0.5 ? floats() : new Float32Array(floats());
  if (key === 'centreX' || key === 'centreY' || key === 'zMin') return pick([0, 0.5, -3, 20]);
  return pick([1, 2, 5, 10, 30, 0.5, 1.5]);
}
// The argument lists of a plausible call of each export; the fuzz then bends them.
const rasterArgs = (extra) => { const w = small(), h = small(); return [buffer(w * h * 4), w, h, ...extra]; };
// The one-level encoders also take the layer as { litBits }: rows of ceil(w / 64) 64-bit words,
// in an ArrayBuffer or any view on one (short, right-sized or longer), or in a value of the wrong kind.
function litBits(w, h) {
  const bytes = buffer(Math.ceil(w / 64) * 8 * h);
  const r = random();
  const view = r < 0.4 ? bytes : r < 0.6 ? new Uint8Array(bytes) : r < 0.7 ? new DataView(bytes)
    : r < 0.8 ? new BigUint64Array(bytes, 0, Math.floor(bytes.byteLength / 8)) : r < 0.9 ? Buffer.from(bytes)
    : pick([7, null, undefined, [1, 2], {}, 'x']);
  return { litBits: view };
}
const layerArgs = (extra) => {
  const w = small(), h = small();
  return [random() < 0.5 ? litBits(w, h) : buffer(w * h * 4), w, h, ...extra];
};
const screen = () => [number(), number(), 1 + small(), 1 + small()];
// The layer codecs: grey bytes or layer data in an ArrayBuffer or a view, a format (or not one).
const LAYER_FORMATS = ['goo', 'ctb', 'pw0', 'photons'];
function bytesView(n) {
  const b = buffer(n);
  const r = random();
  return r < 0.4 ? b : r < 0.7 ? new Uint8Array(b) : r < 0.9 ? Buffer.from(b) : new DataView(b);
}
function codecArgs(decoding) {
  const w = 1 + small(), h = 1 + small();
  const format = random() < 0.05 ? pick(['x', 'GOO', 7]) : pick(decoding ? [...LAYER_FORMATS, 'rle1'] : LAYER_FORMATS);
  if (!decoding) return [format, bytesView(w * h), w, h, callback()];
  return [format, bytesView(small() * 3), w, h, random() < 0.9 ? pick([1, 2, 4, 8]) : number(), callback()];
}
const PLANS = {
  'supportscan.InitAnalyseSlice': () => [options(SUPPORT_KEYS, validOption)],
  'supportscan.AnalyseSlice': () => [layer(), number(), callback()],
  'supportscan.GroupToBitmap': () => [small() % 4, small() % 6, callback()],
  'supportscan.CleanPointer': () => [],
  'minimascan.InitAnalyseSlice': () => [options(MINIMA_KEYS, validOption)],
  'minimascan.AnalyseSlice': () => [layer(), number(), random() < 0.5 ? callback() : number(), callback()],
  'minimascan.GroupToBitmap': () => [small() % 4, small() % 6, callback()],
  'minimascan.CleanPointer': () => [],
  'meshkit.QuickHull': () => [floats(), callback()],
  'meshkit.IndexUni': () => [floats(), callback()],
  'meshkit.GlobalNormal': () => [floats(), callback()],
  'rasterpack.PixelToChituColums': () => layerArgs([...screen(), callback()]),
  'rasterpack.PixelsToPhotonSColums': () => layerArgs([...screen(), callback()]),
  'rasterpack.PixelsToSparkMakerWow': () => layerArgs([...screen(), callback()]),
  'rasterpack.PixelToChituV2Colums': () => rasterArgs([...screen(), number(), random() < 0.8, callback()]),
  'rasterpack.PixelToGR1Columns': () => layerArgs([number(), number(), callback()]),
  'rasterpack.AnalyseSlice': () => rasterArgs([random(), random()]),
  'rasterpack.EncodeLayer': () => codecArgs(false),
  'rasterpack.DecodeLayer': () => codecArgs(true),
  'slicing.open': () => [floats(), options(SLICER_KEYS, validOption)],
  'slicing.slice': () => [small(), buffer(41 * 41), callback()],
  'slicing.sliceSync': () => [small(), buffer(41 * 41)],
  'slicing.close': () => [],
  'checking.open': () => [checkOptions()],
  'checking.add': () => [random() < 0.8 ? nextLayer : small(), buffer(planeBytes), callback()],
  'checking.finish': () => [callback()],
  'checking.close': () => [],
};
const names = Object.keys(PLANS);
const SYNC = new Set(['supportscan.InitAnalyseSlice', 'supportscan.CleanPointer', 'minimascan.InitAnalyseSlice',
  'minimascan.CleanPointer', 'rasterpack.AnalyseSlice', 'slicing.open', 'slicing.sliceSync', 'slicing.close',
  'checking.open', 'checking.close']);
async function main() {
  for (let i = 0; i < ${CALLS}; ++i) {
    const name = pick(names);
    const [addon, fn] = name.split('.');
    const call = { answered: false, thrown: false };
    current = call;
    let args = PLANS[name]();
    // Bend the call: drop arguments, add some, or replace one with anything.
    const r = random();
    if (r < 0.08) args = args.slice(0, Math.floor(random() * args.length));
    else if (r < 0.14) args.push(value(), value());
    else if (r < 0.3 && args.length) args[Math.floor(random() * args.length)] = value();
    if (fn === 'InitAnalyseSlice' && args[0] && typeof args[0] === 'object') {
      const w = args[0].width, h = args[0].height;
      if (Number.isInteger(w) && Number.isInteger(h) && w >= 0 && h >= 0 && w < 65536 && h < 65536) sizes = { w, h };
    }
    // The synchronous exports ignore surplus arguments, callbacks included.
    const hasCallback = !SYNC.has(name) && args.some((a) => typeof a === 'function' && a.name === 'fuzzCallback');
    stats.calls++;
    try {
      addons[addon][fn](...args);
      stats.returned++;
      if (hasCallback) pending.add(call);
    } catch (e) {
      call.thrown = true;
      if (e && e.constructor === Error) stats.threwError++;
      else if (e instanceof TypeError) stats.threwTypeError++;
      else if (e instanceof RangeError && fn.endsWith('Layer')) stats.threwRangeError++;
      else { stats.threwOther++; console.error(name, e); }
    }
    // Transfer (detach) some buffers after the call returned; meshkit borrows its buffer.
    if (addon !== 'meshkit' && addon !== 'slicing') {
      for (const a of args) {
        const bits = a && typeof a === 'object' && 'litBits' in a ? a.litBits : undefined;
        const bytes = bits === undefined ? a : ArrayBuffer.isView(bits) ? bits.buffer : bits;
        if (bytes instanceof ArrayBuffer && bytes.byteLength && random() < 0.2) structuredClone(bytes, { transfer: [bytes] });
      }
    }
    if (i % 25 === 24) await new Promise((resolve) => setImmediate(resolve));
  }
  const start = Date.now();
  while (pending.size && Date.now() - start < ${timeLimit(60000)}) await new Promise((resolve) => setTimeout(resolve, 20));
  stats.unanswered = pending.size;
  addons.supportscan.CleanPointer();
  addons.minimascan.CleanPointer();
  console.log(JSON.stringify(stats));
}
main();
`;

test(`${CALLS} fuzzed calls of every export: each throws at once or calls back exactly once, and nothing crashes`, { skip: SKIP_CHILDREN }, (t) => {
  for (const seed of [1, 2]) {
    const r = spawnSync(process.execPath, ['-e', CHILD, String(seed)], { encoding: 'utf8', timeout: timeLimit(300000), maxBuffer: 1 << 26 });
    assert.equal(r.signal, null, `seed ${seed}: the process died (${r.signal})\n${r.stderr.slice(-4000)}`);
    assert.equal(r.status, 0, `seed ${seed}: ${r.stderr.slice(-4000)}`);
    const stats = JSON.parse(r.stdout.trim().split('\n').pop());
    t.diagnostic(`seed ${seed}: ${JSON.stringify(stats)}`);
    assert.equal(stats.calls, CALLS);
    assert.equal(stats.threwOther, 0);
    assert.equal(stats.answeredTwice, 0);
    assert.equal(stats.answeredAfterThrow, 0);
    assert.equal(stats.unanswered, 0);
    assert.equal(stats.uncaught, stats.callbacksThrew);
    assert.ok(stats.returned > CALLS / 4 && stats.threwError > CALLS / 10, 'the fuzz reaches both the work and the refusals');
  }
});
