'use strict';
// Every built-in printer's file end to end: a small model sliced with `vatcore slice`, read back
// with `vatcore info` and `vatcore extract`, and every extracted layer compared pixel for pixel
// with the slice's own layer image, its greys as the file keeps them.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawnSync } = require('node:child_process');
const { box, cylinder } = require('./fixtures/shapes');
const { writeBinaryStl } = require('../lib/io/stl');
const { PRINTERS } = require('../lib/pipeline/printers');
const addons = require('..');

const BIN = path.join(__dirname, '..', 'bin', 'vatcore.js');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-printfiles-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

const allBuilt = ['minimascan', 'supportscan', 'rasterpack', 'slicekit'].every((a) => addons[a]);
const needsAll = allBuilt ? {} : { skip: 'an addon is not built' };

function vatcore(...args) {
  const r = spawnSync(process.execPath, [BIN, ...args], { encoding: 'utf8', cwd: dir });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

// A small asymmetric model of few layers (the Saturn 3 Ultra's are 59 million pixels each): a
// round post (grey edges when anti-aliased) beside a bar half its height, so that a flip or a
// turn of the image, or layers out of order, show.
const MODEL = path.join(dir, 'post-and-bar.stl');
const LAYER_HEIGHT = '0.1';
writeBinaryStl(MODEL, Float32Array.from([...cylinder(-1.5, 0.5, 1.2, 0, 0.2, 32), ...box(0.5, -1.5, 0, 2.5, 0.2, 0.1)]));

// The grey a file gives back for the grey g the slice made, by format.
const KEPT = {
  pellix: (g) => (g & 0xf0) | (g >> 4),
  sl1: (g) => g,
  goo: (g) => g,
  ctb: (g) => (g >> 1 === 0 ? 0 : (g & 0xfe) | 1),
  pwmx: (g) => (g >> 4) * 17,
  photons: (g) => (g >= 128 ? 255 : 0),
  cbddlp: (g) => g, // black and white only below
};

// The grey pixels of a PNG written by vatcore (greyscale, 1 or 8 bits, rows unfiltered).
function greyOf(file) {
  const bytes = fs.readFileSync(file);
  const width = bytes.readUInt32BE(16);
  const height = bytes.readUInt32BE(20);
  const depth = bytes[24];
  assert.equal(bytes[25], 0, `${file} is greyscale`);
  const idat = [];
  for (let at = 8; at < bytes.length;) {
    const n = bytes.readUInt32BE(at);
    if (bytes.toString('latin1', at + 4, at + 8) === 'IDAT') idat.push(bytes.subarray(at + 8, at + 8 + n));
    at += 12 + n;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = 1 + Math.ceil((width * depth) / 8);
  const grey = new Uint8Array(width * height);
  for (let y = 0; y < height; y++) {
    assert.equal(raw[y * stride], 0, `${file} row ${y} is unfiltered`);
    const row = raw.subarray(y * stride + 1, (y + 1) * stride);
    if (depth === 8) {
      grey.set(row, y * width);
      continue;
    }
    for (let i = 0, at = y * width; i < row.length; i++) {
      const bits = row[i];
      if (bits === 0) continue;
      for (let b = 0; b < 8 && at + 8 * i + b < (y + 1) * width; b++) if (bits & (0x80 >> b)) grey[at + 8 * i + b] = 255;
    }
  }
  return { width, height, depth, grey };
}

// Slices the model for `printer` at `antialias`, then checks info and extract against the slice.
function roundTrip(printer, antialias, { warns = false } = {}) {
  const out = path.join(dir, `${printer.name.replace(/\W+/g, '-')}-${antialias}`);
  const sliced = vatcore('slice', MODEL, '--printer', printer.name, '--out', out, '--layer-height', LAYER_HEIGHT,
    '--supports', 'none', '--skip', 'mesh,islands,supports', '--format', 'none', '--antialias', String(antialias), '--json', '-q');
  assert.equal(sliced.status, 0, sliced.stderr);
  const summary = JSON.parse(sliced.stdout);
  const format = printer.format ?? 'pellix';
  const file = format === 'pellix' ? summary.outputs.layerFile : summary.outputs.printFile;
  assert.ok(fs.existsSync(file), `${printer.name} wrote ${file}`);
  if (format !== 'pellix') {
    assert.equal(summary.printFile.format, format);
    assert.equal(summary.printFile.bytes, fs.statSync(file).size);
    assert.match(sliced.stderr, new RegExp(`printer file: ${path.basename(file).replace('.', '\\.')} \\(`));
  }
  const warnings = summary.warnings.filter((w) => w.includes('--antialias'));
  assert.equal(warnings.length, warns ? 1 : 0, `${printer.name} at --antialias ${antialias}: ${summary.warnings}`);
  if (warns) assert.equal(sliced.stderr.split('\n').filter((l) => l.startsWith('vatcore: warning: ') && l.includes('--antialias')).length, 1);

  const info = vatcore('info', file);
  assert.equal(info.status, 0, info.stderr);
  assert.match(info.stdout, new RegExp(`\\b${summary.layers} (layer records|layers) decode`));

  const x = path.join(out, 'extracted');
  const extracted = vatcore('extract', file, x);
  assert.equal(extracted.status, 0, extracted.stderr);
  assert.ok(fs.readdirSync(x).some((n) => n.startsWith('preview-')), `${printer.name}: a preview extracted`);
  const keep = Uint8Array.from({ length: 256 }, (_, g) => KEPT[format](g));
  const asIs = keep.every((v, g) => v === g);
  for (let i = 1; i <= summary.layers; i++) {
    const want = greyOf(path.join(out, 'layers', `${i}.png`));
    const got = greyOf(path.join(x, `${i}.png`));
    // Pellix10's layer file holds its layers at half the size; only the count is checked there.
    if (printer.filePixels && printer.filePixels[0] !== printer.width) continue;
    assert.deepEqual([got.width, got.height], [want.width, want.height], `${printer.name} layer ${i} size`);
    const kept = asIs ? want.grey : new Uint8Array(want.grey.length);
    if (!asIs) for (let k = 0; k < kept.length; k++) kept[k] = keep[want.grey[k]];
    if (Buffer.from(kept.buffer).equals(Buffer.from(got.grey.buffer))) continue;
    let wrong = 0;
    let first = -1;
    for (let k = 0; k < kept.length; k++) {
      if (kept[k] !== got.grey[k]) {
        if (first < 0) first = k;
        wrong++;
      }
    }
    assert.equal(wrong, 0, `${printer.name} layer ${i}: ${wrong} pixels differ, first at ${first % want.width},${Math.floor(first / want.width)}`
      + ` (${first >= 0 ? `${want.grey[first]} sliced, ${got.grey[first]} read` : ''})`);
  }
  assert.ok(fs.readdirSync(x).includes(`${summary.layers}.png`) && !fs.readdirSync(x).includes(`${summary.layers + 1}.png`));
  return summary;
}

const printers = Object.values(PRINTERS);

for (const printer of printers) {
  test(`${printer.name}: slice, info and extract give back the layers as the file keeps them`, needsAll, () => {
    roundTrip(printer, 1);
  });
}

// Grey levels: one format that keeps greys (CTB: 7 bits), and one that keeps black and white
// only, whose slice is clamped to it with one warning.
const byFormat = (id) => printers.find((p) => p.format === id);
test('anti-aliased layers come back in the greys the file keeps; too many levels are clamped with one warning', needsAll, (t) => {
  const ctb = byFormat('ctb');
  const photons = byFormat('photons');
  if (!ctb || !photons) {
    t.skip('no built-in CTB or Photon S printer');
    return;
  }
  const grey = roundTrip(ctb, 4);
  assert.equal(grey.antialias, 4);
  const clamped = roundTrip(photons, 4, { warns: true });
  assert.equal(clamped.antialias, 1);
});

test('vatcore printers lists every built-in printer with the file it writes', () => {
  const r = vatcore('printers');
  assert.equal(r.status, 0, r.stderr);
  for (const p of printers) assert.match(r.stdout, new RegExp(`^${p.name}\\s.*\\(\\${p.extension}\\)`, 'm'), p.name);
});
