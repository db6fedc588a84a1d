'use strict';
// The vatcore command on hostile input: from a fixed seed, malformed models (truncated, wrong
// counts, NaN and huge coordinates, control bytes, ASCII and binary mixed), settings files (wrong
// types, Object's own keys, deep nesting, huge strings, non-finite numbers), layer files (a real
// one with its header and records tampered) and summaries (a real one with its fields tampered),
// each given to `vatcore slice`, `info` or `report` in a scratch folder of its own. Every run ends
// by itself with status 0, 1 or 2; a failure is exactly one "vatcore: " line on standard error,
// never a stack trace; nothing outside the run's scratch folder changes. The run count is fixed,
// so the file takes the same work every time.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { timeLimit } = require('./helpers/time-limit');
const { box } = require('./fixtures/shapes');
const { writeBinaryStl } = require('../lib/io/stl');
const { programPath } = require('../lib/native/loader');
const addons = require('..');

const BIN = path.join(__dirname, '..', 'bin', 'vatcore.js');
const SEED = 20261216;
// Command runs of each kind: about 20 s in all on an idle machine without sanitizers.
const RUNS = { model: 16, settings: 10, layerFile: 12, summary: 12 };
// One run's limit: far above what the slowest run takes on a busy machine (scaled under the
// sanitizers).
const RUN_LIMIT_MS = timeLimit(120000);

const ready = programPath('layerpack') && addons.slicekit && addons.rasterpack ? {} : { skip: 'slicekit, rasterpack or layerpack is not built' };

// A small fixed generator, so every run tries the same inputs.
function random(seed) {
  let s = seed >>> 0;
  const next = () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
  const rnd = (n) => Math.floor(next() * n);
  rnd.pick = (list) => list[rnd(list.length)];
  return rnd;
}

// Values that break counts and sizes: zero, negative, just past the file, the int32 extremes.
const COUNTS = [0, 1, -1, 2, 13, 120, 150, 0x7fffffff, -0x80000000, 0x40000000, 65535, 65536, 0xffffffff];
const FLOATS = [NaN, Infinity, -Infinity, 1e30, -3.4e38, 1e-40, 0, 5e6];
// JSON values of every kind a field may wrongly hold.
const VALUES = (rnd) => [
  null, true, 0, -1, 2.5, 65536, 1e300, -1e300, '', 'x', 'x'.repeat(1 + rnd(200000)), [], [null, 'x', {}], {}, { toString: 1, valueOf: 2 },
  { __proto__: null, constructor: 7 }, '</script>', nest(1 + rnd(80)),
];
const nest = (depth) => (depth === 0 ? 1 : [nest(depth - 1)]);

function asciiStl(corners) {
  const lines = ['solid hostile'];
  for (let t = 0; t < corners.length; t += 9) {
    lines.push(' facet normal 0 0 0', '  outer loop');
    for (let k = 0; k < 3; k++) lines.push(`   vertex ${corners[t + 3 * k]} ${corners[t + 3 * k + 1]} ${corners[t + 3 * k + 2]}`);
    lines.push('  endloop', ' endfacet');
  }
  lines.push('endsolid hostile');
  return Buffer.from(lines.join('\n') + '\n', 'latin1');
}

function binaryStl(corners) {
  const bytes = Buffer.alloc(84 + 50 * (corners.length / 9));
  bytes.write('hostile', 0, 'latin1');
  bytes.writeUInt32LE(corners.length / 9, 80);
  for (let t = 0; t < corners.length / 9; t++) {
    for (let k = 0; k < 9; k++) bytes.writeFloatLE(corners[t * 9 + k], 84 + 50 * t + 12 + 4 * k);
  }
  return bytes;
}

// A malformed (now and then a sound) model.
function hostileModel(rnd) {
  const cube = box(0, 0, 0, 4, 4, 2 + rnd(3));
  const kind = rnd(9);
  if (kind === 0) { const b = binaryStl(cube); return b.subarray(0, rnd(b.length)); } // truncated
  if (kind === 1) { const b = binaryStl(cube); b.writeUInt32LE(rnd.pick(COUNTS) >>> 0, 80); return b; } // a wrong count
  if (kind === 2) {
    // NaN, infinite, huge or tiny coordinates
    const c = Float32Array.from(cube);
    for (let k = 1 + rnd(3); k > 0; k--) c[rnd(c.length)] = rnd.pick(FLOATS);
    return rnd(2) ? binaryStl(c) : asciiStl(Array.from(c, (v) => (rnd(4) ? v : rnd.pick(['nan', 'inf', '1e400', '0x10', '--1', '1e38', '']))));
  }
  if (kind === 3) {
    // control bytes in an ASCII model
    const b = Buffer.from(asciiStl(cube));
    for (let k = 1 + rnd(3); k > 0; k--) b[rnd(b.length)] = rnd(32);
    return b;
  }
  if (kind === 4) {
    // ASCII and binary mixed: a binary whose header says "solid", text with binary after it,
    // binary with text after it
    const b = binaryStl(cube);
    const which = rnd(3);
    if (which === 0) { b.write('solid hostile\n', 0, 'latin1'); return b; }
    if (which === 1) return Buffer.concat([asciiStl(cube).subarray(0, 200), b]);
    return Buffer.concat([b, asciiStl(cube)]);
  }
  if (kind === 5) {
    // ASCII cut short, without "endsolid", with a facet of two corners or a huge token
    const text = asciiStl(cube).toString('latin1');
    const which = rnd(3);
    if (which === 0) return Buffer.from(text.slice(0, rnd(text.length)), 'latin1');
    if (which === 1) return Buffer.from(text.replace(/   vertex [^\n]*\n/, ''), 'latin1');
    return Buffer.from(text.replace('vertex 0', `vertex ${'9'.repeat(1 + rnd(100000))}`), 'latin1');
  }
  if (kind === 6) return Buffer.alloc(rnd(200), rnd(256)); // short, or all one byte
  if (kind === 7) return rnd(2) ? binaryStl(cube) : asciiStl(cube); // sound
  return Buffer.from(Array.from({ length: 84 + rnd(2000) }, () => rnd(256))); // noise
}

// Settings with wrong types, Object's own keys, deep nesting, huge strings, non-finite numbers
// (now and then sound ones), as the text of a settings file.
function hostileSettings(rnd) {
  const keys = ['layerTime_ms', 'liftSpeed', 'bottomLayerHigh', 'liftDistance2'];
  const kind = rnd(6);
  if (kind === 0) return JSON.stringify({ [rnd.pick(keys)]: rnd.pick(VALUES(rnd)) });
  if (kind === 1) return `{"${rnd.pick(['__proto__', 'constructor', 'toString', 'valueOf', 'hasOwnProperty', 'isPrototypeOf', '__defineGetter__'])}": ${rnd.pick(['7', '{}', 'null', '"x"'])}}`;
  if (kind === 2) { const d = 1 + rnd(20000); return `{"liftSpeed": ${'['.repeat(d)}${']'.repeat(d)}}`; }
  if (kind === 3) return `{"${rnd(2) ? 'liftSpeed' : 'x'.repeat(rnd(100000))}": "${'y'.repeat(rnd(150000))}"}`;
  if (kind === 4) return `{"${rnd.pick(keys)}": ${rnd.pick(['1e400', '-1e400', '1e308', '-0', '1E-400', 'NaN', 'Infinity'])}}`;
  return rnd(2) ? JSON.stringify({ liftSpeed: 10 + rnd(590), bottomLayerHigh: rnd(101) }) : rnd.pick(['', '{', '[]', 'null', '"x"', '{"a":1,}']);
}

// The real layer file with a tampered header or records.
const HEADER_FIELDS = [8, 16, 24, 36, 40, 164, 172, 176];
function hostileLayerFile(rnd, original) {
  const bytes = Buffer.from(original);
  const kind = rnd(4);
  if (kind === 0) {
    for (let k = 1 + rnd(2); k > 0; k--) bytes.writeInt32LE(rnd.pick(COUNTS) | 0, rnd.pick(HEADER_FIELDS));
    return bytes;
  }
  if (kind === 1) {
    // a record's length
    let at = 180 + 120 * 150 * 2;
    for (let skip = rnd(3); skip > 0 && at + 4 <= bytes.length; skip--) at += 4 + bytes.readInt32LE(at);
    if (at + 4 <= bytes.length) bytes.writeInt32LE(rnd.pick(COUNTS) | 0, at);
    return bytes;
  }
  if (kind === 2) return bytes.subarray(0, rnd(bytes.length));
  for (let k = 1 + rnd(16); k > 0; k--) bytes[rnd(bytes.length)] ^= 1 + rnd(255);
  return bytes;
}

// The real summary with tampered fields, as text (now and then cut short or nested deep).
const SUMMARY_FIELDS = [['layers'], ['islands'], ['supports'], ['supports', 'list'], ['mesh'], ['mesh', 'warnings'], ['printer'],
  ['printer', 'name'], ['time_ms'], ['time_ms', 'stagesBusy'], ['layerAreas_mm2'], ['window'], ['outputs'], ['outputs', 'topView'], ['model'],
  ['layerHeight_mm'], ['bases']];
function hostileSummary(rnd, original) {
  const summary = JSON.parse(original);
  for (let k = 1 + rnd(3); k > 0; k--) {
    const field = rnd.pick(SUMMARY_FIELDS);
    let at = summary;
    for (const key of field.slice(0, -1)) at = at && typeof at === 'object' ? at[key] : undefined;
    if (at && typeof at === 'object') at[field[field.length - 1]] = rnd.pick(VALUES(rnd));
  }
  const text = JSON.stringify(summary);
  const kind = rnd(8);
  if (kind === 0) return text.slice(0, rnd(text.length));
  if (kind === 1) return text.replace('{', `{"deep": ${'['.repeat(20 + rnd(5000))}${']'.repeat(5000)}, `);
  return text;
}

// Every file below `root` (but `except`) with its size and content.
function snapshot(root, except) {
  const files = new Map();
  const walk = (d) => {
    for (const entry of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, entry.name);
      if (p === except) continue;
      if (entry.isDirectory()) walk(p);
      else files.set(p, fs.readFileSync(p).toString('base64'));
    }
  };
  walk(root);
  return files;
}

test('hostile models, settings, layer files and summaries: every run ends by itself with one line, and stays in its folder', { ...ready, timeout: 1800000 }, () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-hostile-'));
  try {
    // The real files to tamper with: one small print's layer file and summary.
    const fixtures = path.join(root, 'fixtures');
    fs.mkdirSync(fixtures);
    const model = path.join(fixtures, 'box.stl');
    writeBinaryStl(model, Float32Array.from(box(0, 0, 0, 4, 4, 2)));
    const sliced = spawnSync(process.execPath, [BIN, 'slice', model, '--out', path.join(fixtures, 'box'), '--printer', 'Pellix10',
      '--layer-height', '0.5', '--skip', 'mesh', '--format', 'none', '--quiet'], { encoding: 'utf8', timeout: RUN_LIMIT_MS });
    assert.equal(sliced.status, 0, sliced.stderr);
    const layerFile = fs.readFileSync(path.join(fixtures, 'box', 'box.v3d'));
    const summary = fs.readFileSync(path.join(fixtures, 'box', 'summary.json'), 'utf8');

    const rnd = random(SEED);
    const plan = [];
    for (const [kind, count] of Object.entries(RUNS)) for (let i = 0; i < count; i++) plan.push(kind);
    const outcomes = { 0: 0, 1: 0, 2: 0 };
    plan.forEach((kind, i) => {
      const scratch = path.join(root, `run-${i}`);
      fs.mkdirSync(scratch);
      const input = (name, bytes) => { fs.writeFileSync(path.join(scratch, name), bytes); return name; };
      const slice = ['slice', '--printer', 'Pellix10', '--layer-height', '0.5', '--skip', 'mesh', '--format', 'none', '--quiet', '--out', 'out'];
      let args;
      if (kind === 'model') {
        args = [...slice, input('model.stl', hostileModel(rnd)), ...(rnd(4) ? [] : ['--scale', rnd.pick(['1e38', '1e-30', '1000', '0.001'])])];
      } else if (kind === 'settings') {
        args = [...slice, input('model.stl', binaryStl(box(0, 0, 0, 3, 3, 1))), '--settings', input('settings.json', hostileSettings(rnd))];
      } else if (kind === 'layerFile') {
        args = ['info', input('print.v3d', hostileLayerFile(rnd, layerFile))];
      } else {
        fs.mkdirSync(path.join(scratch, 'out'));
        input(path.join('out', 'summary.json'), hostileSummary(rnd, summary));
        args = ['report', 'out'];
      }
      const before = snapshot(root, scratch);
      const r = spawnSync(process.execPath, [BIN, ...args], { encoding: 'utf8', cwd: scratch, timeout: RUN_LIMIT_MS, maxBuffer: 1 << 26 });
      const what = `run ${i} (${kind}): vatcore ${args.join(' ')}`;
      assert.equal(r.signal, null, `${what}: did not end by itself within ${RUN_LIMIT_MS / 1000} s`);
      assert.ok([0, 1, 2].includes(r.status), `${what}: status ${r.status}; ${r.stderr.slice(0, 500)}`);
      assert.doesNotMatch(r.stderr, /\n\s+at |Error:|TypeError|RangeError/, `${what}: ${r.stderr.slice(0, 500)}`);
      if (r.status !== 0) {
        assert.match(r.stderr, /^vatcore: [^\n]+\n$/, `${what}: one line, got ${JSON.stringify(r.stderr.slice(0, 500))}`);
        assert.ok(r.stderr.length < 1000, `${what}: a line of ${r.stderr.length} characters`);
      } else {
        for (const line of r.stderr.split('\n').filter(Boolean)) assert.match(line, /^vatcore: warning: /, what);
      }
      assert.deepEqual(snapshot(root, scratch), before, `${what}: files outside its scratch folder changed`);
      outcomes[r.status]++;
      fs.rmSync(scratch, { recursive: true, force: true });
    });
    // The seed reaches both outcomes.
    assert.ok(outcomes[0] >= 3 && outcomes[1] >= 20, JSON.stringify(outcomes));
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
