'use strict';
// SL1 / SL1S archives: written and read back, one archive pinned byte for byte, and damaged or
// hostile archives each refused with one line naming the file and what is wrong.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const sl1 = require('../lib/io/printfiles/sl1');
const { sniffFile } = require('../lib/io/printfiles');
const { crc32 } = require('../lib/io/crc32');
const { timeLimit } = require('./helpers/time-limit');

const W = 64;
const H = 48;

function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-sl1-'));
  test.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

const SL1 = {
  name: 'Original Prusa SL1', model: 'SL1', width: W, height: H, pitchX: 0.04725, pitchY: 0.04725,
  orientation: 'portrait', mirrorX: true, mirrorY: false, format: 'sl1', extension: '.sl1', buildHeight: 150,
};
const SL1S = { ...SL1, name: 'Original Prusa SL1S SPEED', model: 'SL1S', pitchX: 0.05, pitchY: 0.05, extension: '.sl1s' };

// Layer i: a disc growing with i, with grey edges when `antialias` > 1.
function layerGrey(i, antialias) {
  const grey = new Uint8Array(W * H);
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const d = Math.hypot(x - 30, y - 20) - (6 + 3 * i);
      const v = d < -1 ? 255 : d > 1 ? 0 : Math.round(((1 - d) / 2) * 255);
      grey[y * W + x] = antialias > 1 ? v : (v >= 128 ? 255 : 0);
    }
  }
  return grey;
}

function makeJob(printer, overrides = {}) {
  const rgba = new Uint8Array(20 * 10 * 4);
  for (let k = 0; k < rgba.length; k += 4) rgba.set([200, 100, 50, 255], k);
  return {
    printer, version: 1, layerCount: 4, layerHeight: 0.05, antialias: 4,
    settings: {
      exposure: 7.5, bottomExposure: 35, bottomLayers: 10, lightOff: 1, bottomLightOff: 1, liftHeight: 5,
      bottomLiftHeight: 5, liftSpeed: 60, bottomLiftSpeed: 30, retractSpeed: 60, secondLiftHeight: 0, lightPwm: 255,
    },
    preview: { width: 20, height: 10, rgba },
    createdAt: new Date(Date.UTC(2026, 11, 15, 20, 34, 37)),
    software: 'vatcore', softwareVersion: '0.1.0', modelName: 'disc',
    material: { name: 'Prusa Orange Tough @0.05', densityGPerMl: 1.1, costPerMl: 0.05 },
    ...overrides,
  };
}

async function writeArchive(file, job, grey = (i) => layerGrey(i, job.antialias)) {
  const writer = await sl1.create(file, job);
  const layers = [];
  for (let i = 0; i < job.layerCount; i++) {
    const layer = { index: i, grey: grey(i) };
    layer.lit = layer.grey.reduce((n, v) => n + (v >= 128 ? 1 : 0), 0);
    layers.push(layer.grey);
    await writer.add(i, await writer.encode(null, layer), layer);
  }
  await writer.finish({ volumeMl: 0.1, printTimeS: 345, weightG: 0.11 });
  return layers;
}

async function readAll(file) {
  const reader = await sl1.open(file);
  try {
    const layers = [];
    for (let i = 0; i < reader.layerCount; i++) layers.push(await reader.layer(i));
    return { reader, layers };
  } finally {
    reader.close();
  }
}

test('an archive reads back as written: entries in order, config.ini, layers and thumbnails', async () => {
  const dir = tempDir();
  const cases = [
    { printer: SL1, job: {}, file: 'disc.sl1', model: 'SL1', fast: 4, slow: 0 },
    { printer: SL1S, job: { antialias: 1, modelName: 'thumb', layerCount: 3, preview: null }, file: 'disc.sl1s', model: 'SL1S', fast: 3, slow: 0 },
    // Layers lit over the printer's area fill are printed with the slow tilt.
    { printer: { ...SL1, areaFill: 5 }, job: { modelName: '' }, file: 'fill.sl1', model: 'SL1', fast: 1, slow: 3 },
  ];
  for (const c of cases) {
    const job = makeJob(c.printer, c.job);
    const file = path.join(dir, c.file);
    const written = await writeArchive(file, job);
    const { reader, layers } = await readAll(file);
    const jobDir = { disc: 'disc', thumb: 'thumb_', '': 'print' }[job.modelName];
    const thumbs = job.preview ? ['thumbnail/thumbnail400x400.png', 'thumbnail/thumbnail800x480.png'] : [];
    assert.deepEqual(reader.entries, ['config.ini', 'prusaslicer.ini',
      ...written.map((_, i) => `${jobDir}${String(i).padStart(5, '0')}.png`), ...thumbs], c.file);
    assert.deepEqual([reader.width, reader.height, reader.layerCount], [W, H, job.layerCount]);
    assert.deepEqual(reader.header, [
      ['action', 'print'], ['expTime', '7.5'], ['expTimeFirst', '35'], ['expUserProfile', '0'],
      ['fileCreationTimestamp', '2026-12-15 at 20:34:37 UTC'], ['hollow', '0'], ['jobDir', jobDir], ['layerHeight', '0.05'],
      ['materialName', 'Prusa Orange Tough @0.05'], ['numFade', '10'], ['numFast', String(c.fast)], ['numSlow', String(c.slow)],
      ['printProfile', '0.05 mm layers'], ['printTime', '345.000000'], ['printerModel', c.model], ['printerProfile', c.printer.name],
      ['printerVariant', 'default'], ['prusaSlicerVersion', 'vatcore-0.1.0'], ['usedMaterial', '0.100000'],
    ]);
    assert.equal(reader.settings.exposure, 7.5);
    assert.equal(reader.settings.bottomLayers, 10);
    layers.forEach((l, i) => assert.ok(Buffer.from(l).equals(Buffer.from(written[i])), `${c.file} layer ${i}`));
    assert.deepEqual(reader.previews.map((p) => [p.name, p.width, p.height]), job.preview ? [['400x400', 400, 400], ['800x480', 800, 480]] : []);
    for (const p of reader.previews) {
      // The 2:1 preview fills the width, centred between opaque black bands.
      const at = (x, y) => [...p.rgba.subarray((y * p.width + x) * 4, (y * p.width + x) * 4 + 4)];
      assert.deepEqual(at(p.width >> 1, p.height >> 1), [200, 100, 50, 255]);
      assert.deepEqual(at(p.width >> 1, 2), [0, 0, 0, 255]);
    }
  }
  assert.equal(await sniffFile(path.join(dir, 'disc.sl1s')), sl1);
  const ini = sl1.iniEntries(zipMember(fs.readFileSync(path.join(dir, 'disc.sl1s')), 'prusaslicer.ini').toString());
  const want = {
    printer_technology: 'SLA', printer_model: 'SL1S', display_orientation: 'portrait', display_pixels_x: '48', display_pixels_y: '64',
    display_width: '2.4', display_height: '3.2', display_mirror_x: '1', display_mirror_y: '0', layer_height: '0.05',
    exposure_time: '7.5', initial_exposure_time: '35', faded_layers: '10', gamma_correction: '0',
  };
  assert.deepEqual(Object.fromEntries(ini.filter(([k]) => k in want)), want);
});

// The members of a zip written by the writer (no extras, no comment), for forging archives:
// [{ name, local, head: local header offset, data: packed offset, packed, central }].
function zipLayout(bytes) {
  const end = bytes.length - 22;
  const count = bytes.readUInt16LE(end + 10);
  let c = bytes.readUInt32LE(end + 16);
  const out = [];
  for (let k = 0; k < count; k++) {
    const nameLength = bytes.readUInt16LE(c + 28);
    const head = bytes.readUInt32LE(c + 42);
    out.push({
      name: bytes.toString('utf8', c + 46, c + 46 + nameLength), head, data: head + 30 + nameLength, packed: bytes.readUInt32LE(c + 20), central: c,
    });
    c += 46 + nameLength;
  }
  return { end, cd: bytes.readUInt32LE(end + 16), members: out };
}

function zipMember(bytes, name) {
  const m = zipLayout(bytes).members.find((e) => e.name === name);
  return zlib.inflateRawSync(bytes.subarray(m.data, m.data + m.packed));
}

// Replaces member `name` of the archive by `data` (deflated, or stored when `store`), `size` and
// `crc` as given or computed: the archive rebuilt from its members.
function withMember(bytes, name, data, { store = false, size = data.length, crc = crc32(data), method } = {}) {
  const { members } = zipLayout(bytes);
  const locals = [];
  const centrals = [];
  let pos = 0;
  for (const m of members) {
    let head = Buffer.from(bytes.subarray(m.head, m.data));
    let central = Buffer.from(bytes.subarray(m.central, m.central + 46 + Buffer.byteLength(m.name)));
    let packed = bytes.subarray(m.data, m.data + m.packed);
    if (m.name === name) {
      packed = store ? data : zlib.deflateRawSync(data);
      for (const [buf, o] of [[head, 14], [central, 16]]) {
        buf.writeUInt32LE(crc, o);
        buf.writeUInt32LE(packed.length, o + 4);
        buf.writeUInt32LE(size, o + 8);
        buf.writeUInt16LE(method ?? (store ? 0 : 8), o - 6);
      }
    }
    central.writeUInt32LE(pos, 42);
    head = Buffer.concat([head, packed]);
    locals.push(head);
    centrals.push(central);
    pos += head.length;
    central = null;
  }
  const cd = Buffer.concat(centrals);
  const end = Buffer.from(bytes.subarray(bytes.length - 22));
  end.writeUInt32LE(cd.length, 12);
  end.writeUInt32LE(pos, 16);
  return Buffer.concat([...locals, cd, end]);
}

// A PNG of `rows` (each a Buffer of the row's bytes), every row written with filter `filter`.
function png(width, height, depth, colour, rows, filter = 0) {
  const chunk = (type, data) => {
    const b = Buffer.alloc(12 + data.length);
    b.writeUInt32BE(data.length, 0);
    b.write(type, 4, 'latin1');
    data.copy(b, 8);
    b.writeUInt32BE(crc32(b.subarray(4, 8 + data.length)), 8 + data.length);
    return b;
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = depth;
  ihdr[9] = colour;
  const bpp = Math.max(1, ({ 0: 1, 2: 3, 4: 2, 6: 4 }[colour] * depth) >> 3);
  const raw = [];
  rows.forEach((row, y) => {
    const prior = y > 0 ? rows[y - 1] : Buffer.alloc(row.length);
    const out = Buffer.alloc(row.length + 1);
    out[0] = filter;
    for (let i = 0; i < row.length; i++) {
      const a = i >= bpp ? row[i - bpp] : 0;
      const b = prior[i];
      const c = i >= bpp ? prior[i - bpp] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      out[i + 1] = row[i] - [0, a, b, (a + b) >> 1, paeth][filter];
    }
    raw.push(out);
  });
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(raw))), chunk('IEND', Buffer.alloc(0))]);
}

test('layer images of other depths and colour types, with every filter, are read as grey', async () => {
  const dir = tempDir();
  const base = path.join(dir, 'base.sl1');
  await writeArchive(base, makeJob(SL1, { layerCount: 1, preview: null }));
  const bytes = fs.readFileSync(base);
  const mk = (fn, len) => Array.from({ length: H }, (_, y) => Buffer.from(Array.from({ length: len }, (_, i) => fn(i, y))));
  const cases = [
    // 1-bit grey: every other pixel lit, rows alternating.
    { image: png(W, H, 1, 0, mk((i, y) => (y & 1 ? 0x55 : 0xaa), W / 8), 1), grey: (x, y) => ((x + y) & 1 ? 0 : 255) },
    { image: png(W, H, 2, 0, mk(() => 0x1b, W / 4), 2), grey: (x) => [0, 85, 170, 255][x & 3] },
    { image: png(W, H, 4, 0, mk((i) => (i & 0xf) * 0x11, W / 2), 3), grey: (x) => ((x >> 1) & 0xf) * 17 },
    { image: png(W, H, 8, 0, mk((i, y) => (i * 3 + y * 7) & 255, W), 4), grey: (x, y) => (x * 3 + y * 7) & 255 },
    { image: png(W, H, 8, 2, mk((i, y) => [200, 100, (y * 5) & 255][i % 3], W * 3), 4), grey: (x, y) => Math.floor((200 * 299 + 100 * 587 + ((y * 5) & 255) * 114) / 1000) },
    { image: png(W, H, 8, 6, mk((i) => [10, 20, 30, 0][i % 4], W * 4), 2), grey: () => Math.floor((10 * 299 + 20 * 587 + 30 * 114) / 1000) },
  ];
  for (const [k, c] of cases.entries()) {
    const file = path.join(dir, `kind${k}.sl1`);
    fs.writeFileSync(file, withMember(bytes, 'disc00000.png', c.image));
    const { layers } = await readAll(file);
    const want = new Uint8Array(W * H);
    for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) want[y * W + x] = c.grey(x, y);
    assert.deepEqual(layers[0], want, `case ${k}`);
  }
});

// A tiny archive: 2 layers of 64 × 48, one 2:1 preview, a fixed date. Its bytes are pinned: a
// change to them must be deliberate.
test('the golden archive is byte for byte what it was', async () => {
  const file = path.join(tempDir(), 'golden.sl1');
  await writeArchive(file, makeJob(SL1, { layerCount: 2 }));
  assert.equal(crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex'), 'b15fce102544ce748a21a295e7ae4e584d7aacbd711ed61247ab4be6a84f7b9d');
});

test('damaged and hostile archives are refused in one line naming what is wrong', async () => {
  const dir = tempDir();
  const base = path.join(dir, 'base.sl1');
  await writeArchive(base, makeJob(SL1, { layerCount: 2 }));
  const bytes = fs.readFileSync(base);
  const { end, cd, members } = zipLayout(bytes);
  const layer0 = members.find((m) => m.name === 'disc00000.png');
  const flipped = (at) => { const b = Buffer.from(bytes); b[at] ^= 0x40; return b; };
  const forged = (at, value, size = 4) => { const b = Buffer.from(bytes); b.writeUIntLE(value, at, size); return b; };
  const config = (text) => withMember(bytes, 'config.ini', Buffer.from(text));
  const layerPng = zipMember(bytes, 'disc00000.png');
  // A layer PNG claiming its size but holding 16 MiB of image data.
  const bombPng = (() => {
    const p = Buffer.from(layerPng);
    const ihdrEnd = 33;
    const idat = zlib.deflateSync(Buffer.alloc(16 << 20));
    const chunk = Buffer.alloc(12 + idat.length);
    chunk.writeUInt32BE(idat.length, 0);
    chunk.write('IDAT', 4, 'latin1');
    idat.copy(chunk, 8);
    chunk.writeUInt32BE(crc32(chunk.subarray(4, 8 + idat.length)), 8 + idat.length);
    return Buffer.concat([p.subarray(0, ihdrEnd), chunk, p.subarray(p.length - 12)]);
  })();
  const cases = [
    ['empty', Buffer.alloc(0), /too short for a zip/],
    ['not a zip', Buffer.alloc(4096, 7), /no zip end record/],
    ['cut in the central directory', bytes.subarray(0, cd + 10), /no zip end record/],
    ['cut before the end record', bytes.subarray(0, end), /no zip end record/],
    ['cut in the first layer', Buffer.concat([bytes.subarray(0, layer0.data + 5), bytes.subarray(cd)]), /past|end record|damaged|central directory/],
    ['bad CRC in the central directory', forged(layer0.central + 16, 0x12345678), /disc00000\.png.*fails its CRC-32 check/],
    ['flipped byte in a layer', flipped(layer0.data + (layer0.packed >> 1)), /disc00000\.png.*(CRC-32|does not inflate)/],
    ['central directory past the end', forged(end + 16, bytes.length), /central directory/],
    ['huge entry count', forged(end + 8, 0xfffe, 2).fill(0xff, end + 10, end + 11), /central directory|disks/],
    ['zip64 marker', forged(end + 16, 0xffffffff), /zip64/],
    ['local header past the data', forged(layer0.central + 42, cd - 4), /local header/],
    ['encrypted', forged(layer0.central + 8, 1, 2), /encrypted/],
    ['method 12', forged(layer0.central + 10, 12, 2), /method 12/],
    ['packed size past the end', forged(layer0.central + 20, 0x7fffffff), /past the end of the file/],
    ['zip bomb member', withMember(bytes, 'disc00000.png', Buffer.concat([layerPng.subarray(0, 33), Buffer.alloc(16 << 20)]), { size: 100 }), /inflates past the 100 bytes/],
    ['member claiming 4 GiB', forged(layer0.central + 24, 0xfffffff0), /more than the \d+ it may hold/],
    ['image data bomb', withMember(bytes, 'disc00000.png', bombPng), /more image data than its size/],
    ['layer of another size', withMember(bytes, 'disc00001.png', png(8, 8, 8, 0, Array.from({ length: 8 }, () => Buffer.alloc(8)))), /is 8 x 8 pixels; every layer must be 64 x 48/],
    ['palette image', withMember(bytes, 'disc00000.png', Buffer.from(layerPng).fill(3, 25, 26)), /colour type 3|bad CRC/],
    ['PNG chunk CRC', withMember(bytes, 'disc00000.png', Buffer.from(layerPng).fill(0, layerPng.length - 20, layerPng.length - 16)), /bad CRC|damaged|image data/],
    ['no config.ini', Buffer.from(bytes).fill(0x78, members[0].central + 46, members[0].central + 47), /has no config\.ini/],
    ['config.ini without jobDir', config('expTime = 1\n'), /config\.ini has no jobDir/],
    ['exposure not a number', config(zipMember(bytes, 'config.ini').toString().replace('expTime = 7.5', 'expTime = fast')), /config\.ini expTime is "fast"/],
    ['no layers', config(zipMember(bytes, 'config.ini').toString().replace('jobDir = disc', 'jobDir = other')), /has no layer images/],
  ];
  for (const [what, mutant, message] of cases) {
    const file = path.join(dir, 'mutant.sl1');
    fs.writeFileSync(file, mutant);
    await assert.rejects(readAll(file), (e) => {
      assert.match(e.message, message, what);
      assert.ok(e.message.startsWith(file), what);
      assert.doesNotMatch(e.message, /\n/, what);
      return true;
    }, what);
  }
});

test('the writer refuses a printer without a model and layers out of order', async () => {
  const dir = tempDir();
  await assert.rejects(sl1.create(path.join(dir, 'a.sl1'), makeJob({ ...SL1, model: undefined })), /names no SL1 printer model/);
  const writer = await sl1.create(path.join(dir, 'b.sl1'), makeJob(SL1));
  const layer = { index: 1, grey: layerGrey(1, 1), lit: 0 };
  await assert.rejects(writer.add(1, await writer.encode(null, layer), layer), /layer 1 added out of order/);
  await writer.abort();
  assert.deepEqual(fs.readdirSync(dir).sort(), ['b.sl1'], 'the scratch file is gone');
});

// A small fixed generator, so every run tries the same mutants.
function random(seed) {
  let s = seed >>> 0;
  return (n) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return Math.floor((s / 2 ** 32) * n);
  };
}

test('every mutant of an archive reads or is refused in one line', { timeout: timeLimit(120000) }, async () => {
  const dir = tempDir();
  const base = path.join(dir, 'base.sl1');
  await writeArchive(base, makeJob(SL1, { layerCount: 2, preview: null }));
  const original = fs.readFileSync(base);
  const { end, members } = zipLayout(original);
  // Fields that hold sizes, offsets and counts: central entries and the end record.
  const fields = [end + 8, end + 10, end + 12, end + 16];
  for (const m of members) fields.push(m.central + 20, m.central + 24, m.central + 28, m.central + 42, m.head + 18, m.head + 22, m.head + 26);
  const FORGED = [0, 1, 0xffff, 0xffffffff, 0x7fffffff, original.length, original.length - 1, 30, 46];
  const rnd = random(20261216);
  const file = path.join(dir, 'mutant.sl1');
  const outcomes = { read: 0, refused: 0 };
  for (let i = 0; i < 400; i++) {
    const bytes = Buffer.from(original);
    const kind = rnd(3);
    if (kind === 0) for (let k = 1 + rnd(6); k > 0; k--) bytes[rnd(bytes.length)] ^= 1 + rnd(255);
    else if (kind === 1) fs.writeFileSync(file, bytes.subarray(0, rnd(bytes.length)));
    else {
      const at = fields[rnd(fields.length)];
      bytes.writeUInt32LE(FORGED[rnd(FORGED.length)] >>> 0, Math.min(at, bytes.length - 4));
    }
    if (kind !== 1) fs.writeFileSync(file, bytes);
    try {
      await readAll(file);
      outcomes.read++;
    } catch (e) {
      assert.equal(Object.getPrototypeOf(e), Error.prototype, `mutant ${i}: ${e.stack}`);
      assert.doesNotMatch(e.message, /\n/, `mutant ${i}`);
      outcomes.refused++;
    }
  }
  assert.ok(outcomes.read > 10 && outcomes.refused > 200, JSON.stringify(outcomes));
});
