'use strict';
// CBDDLP and CTB files: what the writer puts in comes back out of the reader (settings, per-layer
// records, layers as each format keeps their greys, previews as RLE15 keeps them), pinned
// golden bytes, and hostile files that each end in one one-line Error.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { requireAddon } = require('../lib/native/call');
const cbddlp = require('../lib/io/printfiles/cbddlp');
const ctb = require('../lib/io/printfiles/ctb');
const { previewAt } = require('../lib/io/printfiles/preview');

const rasterpack = requireAddon('rasterpack');

const W = 64, H = 48;
const printer = {
  name: 'Test Printer', width: W, height: H, pitchX: 0.05, pitchY: 0.04, pitch: 0.05, buildHeight: 150,
  orientation: 'landscape', mirrorX: false, mirrorY: false, machineName: 'TEST MACHINE',
};
const settings = {
  exposure: 2.5, bottomExposure: 30, bottomLayers: 2, lightOff: 0.5, bottomLightOff: 1,
  liftHeight: 5, bottomLiftHeight: 7, liftSpeed: 65, bottomLiftSpeed: 40, retractSpeed: 150,
  secondLiftHeight: 0, lightPwm: 255,
};
const totals = { volumeMl: 1.25, printTimeS: 600.4, weightG: 1.5, costPerMl: 0.04 };

// Layer i: a grey ramp across, a lit box that moves, a dark border.
function layerGrey(i) {
  const grey = new Uint8Array(W * H);
  for (let y = 2; y < H - 2; y++) {
    for (let x = 2; x < W - 2; x++) grey[y * W + x] = (x * 4 + i * 9) & 0xff;
  }
  for (let y = 10 + i; y < 20 + i; y++) grey.fill(255, y * W + 20, y * W + 40);
  return grey;
}

function previewImage() {
  const width = 40, height = 30, rgba = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; i++) rgba.set([(i * 7) & 0xff, (i * 3) & 0xff, 200, 255], i * 4);
  return { width, height, rgba };
}

function jobFor(format, version, antialias, layerCount = 4) {
  return {
    printer: { ...printer, format: format.id, formatVersion: version }, version, layerCount, layerHeight: 0.05,
    antialias, settings, preview: previewImage(), createdAt: new Date('2026-01-02T03:04:05Z'),
    software: 'vatcore', softwareVersion: '1.0.0', modelName: 'box', material: { name: 'resin', densityGPerMl: 1.1, costPerMl: 0.04 },
  };
}

// The grey each format gives back for grey v.
function kept(format, sets, v) {
  if (format === ctb) return v >> 1 === 0 ? 0 : ((v >> 1) << 1) | 1;
  let c = 0;
  for (let i = 0; i < sets; i++) if (v > Math.trunc(255 - (i + 1) * (255 / sets))) c++;
  return c === 0 ? 0 : Math.floor((c * 256) / sets) - 1;
}

// Writes `job` as the pipeline drives a writer: the preview is black until the last layer, then
// the job's preview is the top view.
async function writeFile(format, file, job, image = layerGrey) {
  const topView = job.preview;
  job.preview = { width: topView.width, height: topView.height, rgba: new Uint8Array(topView.rgba.length) };
  const writer = await format.create(file, job);
  for (let i = 0; i < job.layerCount; i++) {
    const grey = image(i);
    const layer = { index: i, grey, lit: grey.filter((v) => v > 0).length };
    await writer.add(i, await writer.encode(rasterpack, layer), layer);
  }
  job.preview = topView;
  await writer.finish(totals);
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-chitu-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

const ROUND_TRIPS = [
  { format: cbddlp, version: 2, antialias: 1, sets: 1 },
  { format: cbddlp, version: 2, antialias: 4, sets: 4 },
  { format: cbddlp, version: 2, antialias: 16, sets: 8 },
  { format: ctb, version: 2, antialias: 4, sets: 1 },
  { format: ctb, version: 3, antialias: 1, sets: 1 },
];

for (const { format, version, antialias, sets } of ROUND_TRIPS) {
  test(`${format.id} v${version} with antialias ${antialias}: every field, layer and preview reads back`, async () => {
    const file = path.join(dir, `trip-${format.id}-${version}-${antialias}${format.extensions[0]}`);
    const job = jobFor(format, version, antialias);
    await writeFile(format, file, job);
    const head = Buffer.alloc(64);
    const fd = fs.openSync(file, 'r');
    fs.readSync(fd, head, 0, 64, 0);
    fs.closeSync(fd);
    const size = fs.statSync(file).size;
    assert.equal(format.sniff(head, size), true);
    assert.equal((format === ctb ? cbddlp : ctb).sniff(head, size), false);

    const r = await format.open(file);
    try {
      assert.deepEqual([r.format, r.version, r.width, r.height, r.layerCount, r.levelSets, r.machineName],
        [format.id, version, W, H, 4, sets, 'TEST MACHINE']);
      assert.deepEqual(r.settings, {
        exposure: 2.5, bottomExposure: 30, bottomLayers: 2, layerHeight: 0.05, lightOff: 0.5, bottomLightOff: 1,
        liftHeight: 5, liftSpeed: 65, bottomLiftHeight: 7, bottomLiftSpeed: 40, retractSpeed: 150, lightPwm: 255,
        bottomLightPwm: 255, printTimeS: 600, volumeMl: 1.25, weightG: 1.5,
      });
      assert.deepEqual(r.layers, [
        { z: 0.05, exposure: 30, lightOff: 1 }, { z: 0.1, exposure: 30, lightOff: 1 },
        { z: 0.15, exposure: 2.5, lightOff: 0.5 }, { z: 0.2, exposure: 2.5, lightOff: 0.5 },
      ]);
      const header = new Map(r.header);
      assert.equal(header.get('magic'), format === ctb ? '0x12FD0086' : '0x12FD0019');
      assert.equal(header.get('bed_x'), 3.2);
      assert.equal(header.get('bed_y'), 1.92);
      assert.equal(header.get('total_height'), 0.2);
      assert.equal(header.get('encryption_key'), 0);
      assert.equal(header.get('print_params.cost'), 0.05);
      assert.equal(header.get('slicer_info.timestamp_minutes'), Math.floor(job.createdAt.getTime() / 60000));
      assert.equal(header.get('slicer_info.antialias_level'), format === ctb ? antialias : sets);
      assert.equal(header.get('slicer_info.machine_name'), 'TEST MACHINE');
      assert.equal(new Set(r.header.map(([name]) => name)).size, r.header.length, 'field names are unique');
      // Sections in file order: header, previews, print parameters, slicer info.
      const sections = [...new Set(r.header.map(([name]) => (name.includes('.') ? name.split('.')[0] : 'header')))];
      assert.deepEqual(sections, ['header', 'large_preview', 'small_preview', 'print_params', 'slicer_info']);
      assert.deepEqual([header.get('small_preview.width'), header.get('small_preview.height')], [200, 125]);

      for (let i = 0; i < 4; i++) {
        const expected = Uint8Array.from(layerGrey(i), (v) => kept(format, sets, v));
        assert.deepEqual(await r.layer(i), expected, `layer ${i}`);
      }
      await assert.rejects(r.layer(4), /no layer 4 \(it has layers 0 to 3\)/);

      // Previews: 5 bits a channel, each widened back as v << 3 | v >> 2.
      const q = (v) => ((v >> 3) << 3) | (v >> 5);
      assert.deepEqual(r.previews.map((p) => [p.name, p.width, p.height]), [['large', 400, 300], ['small', 200, 125]]);
      for (const p of r.previews) {
        const scaled = previewAt(job.preview, p.width, p.height);
        assert.deepEqual(p.rgba, Buffer.from(scaled.map((v, k) => (k % 4 === 3 ? 255 : q(v)))), `${p.name} preview`);
      }
    } finally {
      r.close();
    }
  });
}

// The generator of the golden files: 3 layers of 16 × 8, a 4 × 3 preview; any byte change of
// the writer shows as a changed digest.
async function golden(format, version, antialias) {
  const small = { ...printer, width: 16, height: 8, machineName: 'GOLDEN' };
  const job = { ...jobFor(format, version, antialias, 3), printer: small };
  job.preview = { width: 4, height: 3, rgba: new Uint8Array(48).map((_, k) => (k % 4 === 3 ? 255 : k * 20)) };
  const file = path.join(dir, `golden-${format.id}${format.extensions[0]}`);
  await writeFile(format, file, job, (i) => new Uint8Array(16 * 8).map((_, k) => ((k % 16) >= i && (k >> 4) > i ? (k * 37 + i * 50) & 0xff : 0)));
  return file;
}

const GOLDEN = [
  { format: cbddlp, version: 2, antialias: 4, sha256: 'ba5deb5da8b0e6feae1d8a124e05daf8400483cb6b5a9a67be2e3b79623e23d9' },
  { format: ctb, version: 3, antialias: 8, sha256: 'f0858043da4d08e8197fca547d8ba0f3cda77f1b8bd0098dc8d72daef76c2532' },
];

for (const { format, version, antialias, sha256 } of GOLDEN) {
  test(`${format.id} v${version} golden file bytes are pinned`, async () => {
    const file = await golden(format, version, antialias);
    const digest = crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
    assert.equal(digest, sha256);
  });
}

// Opens `bytes` as `format` and reads every layer; resolves with the reader's layer count or
// rejects with the reader's Error.
async function readAll(format, bytes, name = 'hostile') {
  const file = path.join(dir, `${name}${format.extensions[0]}`);
  fs.writeFileSync(file, bytes);
  const r = await format.open(file);
  try {
    for (let i = 0; i < r.layerCount; i++) assert.equal((await r.layer(i)).length, r.width * r.height);
    return r.layerCount;
  } finally {
    r.close();
  }
}

// One plain Error with a one-line message naming the file and matching `pattern`.
async function assertRefused(work, pattern, label) {
  let error;
  try {
    await work();
  } catch (e) {
    error = e;
  }
  assert.ok(error, `${label}: read without an error`);
  assert.equal(Object.getPrototypeOf(error), Error.prototype, `${label}: ${error.stack}`);
  assert.doesNotMatch(error.message, /\n/, `${label}: one line`);
  assert.match(error.message, /hostile/, `${label}: names the file`);
  if (pattern) assert.match(error.message, pattern, label);
}

// A copy of `bytes` with u32 values written at offsets: { offset: value }.
function forged(bytes, fields) {
  const copy = Buffer.from(bytes);
  for (const [at, v] of Object.entries(fields)) copy.writeUInt32LE(v >>> 0, Number(at));
  return copy;
}

test('hostile headers and tables are refused with one line naming the field', async () => {
  const ctbBytes = fs.readFileSync(await golden(ctb, 3, 8));
  const cbBytes = fs.readFileSync(await golden(cbddlp, 2, 4));
  const si = ctbBytes.readUInt32LE(0x68);
  const cases = [
    ['empty file', ctb, Buffer.alloc(0), /magic must be 0x12FD0086 for CTB \(is missing\)/],
    ['a header cut short', ctb, ctbBytes.subarray(0, 111), /header must be 112 bytes/],
    ['another magic', ctb, forged(ctbBytes, { 0: 0x12345678 }), /magic must be 0x12FD0086/],
    ['a CTB opened as CBDDLP', cbddlp, ctbBytes, /magic must be 0x12FD0019/],
    ['the encrypted container', ctb, forged(ctbBytes, { 0: 0x12fd0107 }), /vatcore does not read encrypted CTB/],
    ['a non-zero key', ctb, forged(ctbBytes, { 0x64: 0x1234 }), /encryption_key .*vatcore does not read encrypted CTB/],
    ['version 4', ctb, forged(ctbBytes, { 4: 4 }), /version must be 2 or 3/],
    ['zero width', ctb, forged(ctbBytes, { 0x34: 0 }), /resolution_x × resolution_y must be/],
    ['a side past 65535', ctb, forged(ctbBytes, { 0x38: 65536 }), /resolution_x × resolution_y must be/],
    ['more than 2^31 pixels', ctb, forged(ctbBytes, { 0x34: 65535, 0x38: 65535 }), /resolution_x × resolution_y must be/],
    ['no layers', ctb, forged(ctbBytes, { 0x44: 0 }), /layer_count must be 1 to 65535/],
    ['a huge layer count', ctb, forged(ctbBytes, { 0x44: 0xffffffff }), /layer_count must be 1 to 65535/],
    ['a layer count past the table', ctb, forged(ctbBytes, { 0x44: 65535 }), /layer table \(offset \d+, \d+ bytes?\) runs past the end of the file/],
    ['two level sets in a CTB', ctb, forged(ctbBytes, { 0x5c: 2 }), /level_set_count must be 1/],
    ['no level sets', cbddlp, forged(cbBytes, { 0x5c: 0 }), /level_set_count must be 1 to 16/],
    ['more level sets than the table holds', cbddlp, forged(cbBytes, { 0x5c: 16 }), /layer table \(offset \d+, \d+ bytes?\) runs past the end of the file/],
    ['a preview offset past the end', ctb, forged(ctbBytes, { 0x3c: 0xfffffff0 }), /large preview header \(offset \d+, \d+ bytes?\) runs past the end of the file/],
    ['a huge preview', ctb, forged(ctbBytes, { 0x70: 5000 }), /large preview size must be 1 to 4096/],
    ['a preview too short for its size', ctb, forged(ctbBytes, { [0x70 + 12]: 2 }), /large preview data_length must be enough/],
    ['preview data past the end', ctb, forged(ctbBytes, { [0x70 + 12]: 0x7ffffff0 }), /large preview data \(offset \d+, \d+ bytes?\) runs past the end of the file/],
    ['a preview one run short', ctb, forged(ctbBytes, { [0x70 + 12]: ctbBytes.readUInt32LE(0x70 + 12) - 4 }), /large preview data \(offset 144\) ends after/],
    ['print parameters past the end', ctb, forged(ctbBytes, { 0x54: 0xffffffff }), /print parameters \(offset \d+, \d+ bytes?\) runs past the end of the file/],
    ['print parameters too small', ctb, forged(ctbBytes, { 0x58: 12 }), /print_params_size must be at least 60/],
    ['no print parameters in version 3', ctb, forged(ctbBytes, { 0x54: 0 }), /print_params_offset must be non-zero/],
    ['slicer info past the end', ctb, forged(ctbBytes, { 0x68: ctbBytes.length - 10 }), /slicer info \(offset \d+, \d+ bytes?\) runs past the end of the file/],
    ['a huge machine name', ctb, forged(ctbBytes, { [si + 0x20]: 0xffffff }), /machine_name_length must be at most/],
    ['a machine name past the end', ctb, forged(ctbBytes, { [si + 0x1c]: ctbBytes.length - 2 }), /machine name \(offset \d+, \d+ bytes?\) runs past the end of the file/],
    ['a layer table past the end', ctb, forged(ctbBytes, { 0x40: 0xffffff00 }), /layer table \(offset \d+, \d+ bytes?\) runs past the end of the file/],
  ];
  const table = ctbBytes.readUInt32LE(0x40);
  const cbTable = cbBytes.readUInt32LE(0x40);
  const dataOffset = ctbBytes.readUInt32LE(table + 12);
  cases.push(
    ['layer data past the end', ctb, forged(ctbBytes, { [table + 36 + 16]: 0xfffffff }), /layer 1 data \(offset \d+, \d+ bytes?\) runs past the end of the file/],
    ['a page past 4 GiB', ctb, forged(ctbBytes, { [table + 20]: 1 }), /layer 0 data \(offset \d+, \d+ bytes?\) runs past the end of the file/],
    ['empty layer data', ctb, forged(ctbBytes, { [table + 16]: 0 }), /layer 0 data_length must be non-zero/],
    ['an extended record that disagrees', ctb, forged(ctbBytes, { [dataOffset - 84 + 36]: 7 }), /layer 0 extended record total_size must be 198/],
    ['no room for the extended record', ctb, forged(ctbBytes, { [table + 12]: 40 }), /layer 0 extended record \(offset -44, \d+ bytes?\) runs past the end of the file/],
    ['CBDDLP set data past the end', cbddlp, forged(cbBytes, { [cbTable + 36 * 7 + 12]: 0xffffff00 }), /layer 1 set 2 data \(offset \d+, \d+ bytes?\) runs past the end of the file/],
    ['a CTB layer stream cut short', ctb, forged(ctbBytes, { [table + 16]: ctbBytes.readUInt32LE(table + 16) - 1, [dataOffset - 84 + 36]: ctbBytes.readUInt32LE(table + 16) + 83 }), /layer 0 data must be a complete RLE7 image of 16 × 8/],
    ['a CBDDLP stream with a byte left over', cbddlp, forged(cbBytes, { [cbTable + 16]: cbBytes.readUInt32LE(cbTable + 16) + 1 }), /layer 0 data must be a complete RLE1 image of 16 × 8/],
  );
  for (const [label, format, bytes, pattern] of cases) await assertRefused(() => readAll(format, bytes), pattern, label);

  // Every section boundary of both files, cut one byte short and one byte long: all refused.
  for (const [format, bytes] of [[ctb, ctbBytes], [cbddlp, cbBytes]]) {
    const r = await format.open(path.join(dir, `golden-${format.id}${format.extensions[0]}`));
    r.close();
    const cuts = new Set([0, 112, 0x70 + 32, bytes.readUInt32LE(0x48), bytes.readUInt32LE(0x48) + 32, bytes.readUInt32LE(0x54),
      bytes.readUInt32LE(0x68), bytes.readUInt32LE(0x68) + 76, bytes.readUInt32LE(0x40), bytes.length]);
    const t = bytes.readUInt32LE(0x40);
    for (let k = 0; k < r.layerCount * r.levelSets; k++) {
      const off = bytes.readUInt32LE(t + k * 36 + 12);
      cuts.add(off - (format === ctb ? 84 : 0));
      cuts.add(off);
      cuts.add(off + bytes.readUInt32LE(t + k * 36 + 16));
    }
    for (const cut of cuts) {
      for (const n of [cut - 1, cut + 1]) {
        if (n >= 0 && n < bytes.length) await assertRefused(() => readAll(format, bytes.subarray(0, n)), null, `${format.id} cut to ${n} bytes`);
      }
    }
  }
});

// A small fixed generator, so every run tries the same mutants.
function random(seed) {
  let s = seed >>> 0;
  return (n) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return Math.floor((s / 2 ** 32) * n);
  };
}

// Values that break size arithmetic: zero, one, just past small files, the 32-bit extremes.
const FORGED = [0, 1, 2, 84, 112, 0x7fffffff, 0x80000000, 0xffffffff, 0xfffffff0, 65535, 65536, 4096];

// Mutants of a golden file: byte flips (most in the header and tables), truncations, and forged
// header, preview, slicer info or layer table words.
function mutate(original, rnd) {
  const bytes = Buffer.from(original);
  const kind = rnd(4);
  if (kind === 0) {
    // The print parameters, the slicer info, the machine name and the layer table.
    const from = original.readUInt32LE(0x54);
    const to = original.readUInt32LE(0x40) + 36 * 12;
    for (let k = 1 + rnd(6); k > 0; k--) {
      const at = rnd(2) ? rnd(Math.min(bytes.length, 176)) : rnd(3) ? Math.min(bytes.length - 1, from + rnd(to - from)) : rnd(bytes.length);
      bytes[at] ^= 1 + rnd(255);
    }
    return bytes;
  }
  if (kind === 1) return bytes.subarray(0, rnd(bytes.length));
  const words = kind === 2
    ? [0x34, 0x38, 0x3c, 0x40, 0x44, 0x48, 0x54, 0x58, 0x5c, 0x68, 0x6c, 0x70, 0x74, 0x78, 0x7c].concat([0x1c, 0x20].map((k) => original.readUInt32LE(0x68) + k))
    : Array.from({ length: 24 }, (_, k) => bytes.readUInt32LE(0x40) + 36 * (k >> 1) + (k & 1 ? 16 : 12));
  for (let k = 1 + rnd(2); k > 0; k--) {
    const at = words[rnd(words.length)];
    if (at + 4 <= bytes.length) bytes.writeUInt32LE((FORGED[rnd(FORGED.length)] + rnd(3)) >>> 0, at);
  }
  return bytes;
}

test('seeded mutants of both golden files read or throw one clean Error', { timeout: 120000 }, async () => {
  const alloc = Buffer.alloc;
  for (const [format, version, antialias, seed] of [[cbddlp, 2, 4, 20261216], [ctb, 3, 8, 20261217]]) {
    const original = fs.readFileSync(await golden(format, version, antialias));
    const rnd = random(seed);
    const outcomes = { read: 0, refused: 0 };
    let largest = 0;
    Buffer.alloc = (size, ...rest) => {
      largest = Math.max(largest, size);
      return alloc(size, ...rest);
    };
    try {
      for (let i = 0; i < 300; i++) {
        const bytes = mutate(original, rnd);
        largest = 0;
        try {
          await readAll(format, bytes);
          outcomes.read++;
        } catch (error) {
          assert.equal(Object.getPrototypeOf(error), Error.prototype, `${format.id} mutant ${i}: ${error.stack}`);
          assert.doesNotMatch(error.message, /\n/, `${format.id} mutant ${i}: one line`);
          outcomes.refused++;
        }
        // Previews and layers expand their runs; nothing else is larger than the file.
        assert.ok(largest <= Math.max(64 * 1024, bytes.length * 4096), `${format.id} mutant ${i}: a buffer of ${largest} bytes`);
      }
    } finally {
      Buffer.alloc = alloc;
    }
    assert.ok(outcomes.read > 10 && outcomes.refused > 100, `${format.id}: ${JSON.stringify(outcomes)}`);
  }
});

test('the format list knows both, and tells them apart by their first bytes', async () => {
  const { formatById, sniffFile } = require('../lib/io/printfiles/index');
  assert.equal(formatById('cbddlp'), cbddlp);
  assert.equal(formatById('ctb'), ctb);
  assert.equal(await sniffFile(await golden(cbddlp, 2, 4)), cbddlp);
  assert.equal(await sniffFile(await golden(ctb, 3, 8)), ctb);
  // The encrypted container is claimed by ctb, whose reader says why it is refused.
  const encrypted = path.join(dir, 'hostile-encrypted.ctb');
  fs.writeFileSync(encrypted, forged(fs.readFileSync(await golden(ctb, 3, 8)), { 0: 0x12fd0107 }));
  assert.equal(await sniffFile(encrypted), ctb);
  await assertRefused(() => ctb.open(encrypted), /hostile-encrypted\.ctb: magic is 0x12FD0107, an encrypted CTB: vatcore does not read encrypted CTB$/, 'encrypted');
});

test('worked examples: the layer bytes of RLE1 and RLE7', async () => {
  const examples = [
    // 130 dark then 5 lit: a full run of 125, the rest of the dark, the lit run.
    { format: cbddlp, antialias: 1, grey: [...Array(130).fill(0), ...Array(5).fill(255)], bytes: ['7d0585'] },
    // Two level sets: set 0 lights greys above 127, set 1 those above 0.
    { format: cbddlp, antialias: 2, grey: [0, 100, 200, 0], bytes: ['028101', '018201'] },
    // 200 dark (a run in the 14-bit form), one full pixel, three of grey 128.
    { format: ctb, antialias: 8, grey: [...Array(200).fill(0), 255, 128, 128, 128], bytes: ['8080c87fc003'] },
  ];
  for (const { format, antialias, grey, bytes } of examples) {
    const job = { ...jobFor(format, format.defaultVersion, antialias, 1), printer: { ...printer, width: grey.length, height: 1 } };
    const writer = await format.create(path.join(dir, `example${format.extensions[0]}`), job);
    try {
      const streams = await writer.encode(rasterpack, { index: 0, grey: Uint8Array.from(grey), lit: 0 });
      assert.deepEqual(streams.map((b) => b.toString('hex')), bytes, `${format.id} ${antialias}`);
    } finally {
      await writer.abort();
    }
  }
});

test('the writers refuse versions they do not write, layers out of order and an early finish', async () => {
  await assert.rejects(cbddlp.create(path.join(dir, 'v3.cbddlp'), jobFor(cbddlp, 3, 1)), /^Error: CBDDLP version 3 is not written \(versions: 2\)$/);
  await assert.rejects(ctb.create(path.join(dir, 'v4.ctb'), jobFor(ctb, 4, 1)), /^Error: CTB version 4 is not written \(versions: 2, 3\)$/);
  const file = path.join(dir, 'order.ctb');
  const writer = await ctb.create(file, jobFor(ctb, 3, 1, 2));
  const layer = { index: 0, grey: layerGrey(0), lit: 0 };
  const payload = await writer.encode(rasterpack, layer);
  await assert.rejects(writer.add(1, payload, layer), /: layer 1 added out of order \(expected layer 0\)$/);
  await writer.add(0, payload, layer);
  await assert.rejects(writer.finish(totals), /order\.ctb: finished after 1 of 2 layers$/);
  await assert.rejects(writer.encode(rasterpack, { index: 1, grey: new Uint8Array(10), lit: 0 }), /layer 1 has 10 pixels, not 64 × 48/);
  await writer.abort();
});
