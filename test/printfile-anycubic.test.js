'use strict';
// Photon Workshop (pwmx) and Photon S (photons) files: round trips, golden bytes, the version-1
// table layout of a real Photon Workshop file, and damaged files.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const pwmx = require('../lib/io/printfiles/pwmx');
const photons = require('../lib/io/printfiles/photons');
const { previewAt, pack565, unpack565 } = require('../lib/io/printfiles/preview');
const { sniffFile } = require('../lib/io/printfiles/index');
const { callAddon, requireAddon } = require('../lib/native/call');

const W = 64;
const H = 48;
const LAYERS = 5;

const rasterpack = requireAddon('rasterpack');

// The worked examples of the two layer codes: pw0 (5000 dark, 3 full, 2 at level 8) and photons
// (3 dark, 1 lit, 130 dark).
const WORKED = [
  { format: 'pw0', runs: [[5000, 0], [3, 255], [2, 0x80]], bytes: '0fff0389f00382' },
  { format: 'photons', runs: [[3, 0], [1, 255], [130, 0]], bytes: '4001fe80' },
];

test('the layer codes write and read back their worked examples', async () => {
  for (const { format, runs, bytes } of WORKED) {
    const grey = Uint8Array.from(runs.flatMap(([n, g]) => new Array(n).fill(g)));
    const [data] = await callAddon(rasterpack.EncodeLayer, format, grey, grey.length, 1);
    assert.equal(Buffer.from(data).toString('hex'), bytes, format);
    const [back] = await callAddon(rasterpack.DecodeLayer, format, Buffer.from(bytes, 'hex'), grey.length, 1, 1);
    assert.deepEqual(Buffer.from(back), Buffer.from(grey.map((g) => (format === 'pw0' ? (g >> 4) * 17 : g))), format);
  }
});

// Layer i of the small job: a gradient block that moves, over dark; layers 2 and 3 are alike.
function layerImage(i) {
  const grey = new Uint8Array(W * H);
  const k = i === 3 ? 2 : i;
  for (let y = 4 + k; y < 30 + k; y++) {
    for (let x = 8 + 2 * k; x < 50; x++) grey[y * W + x] = x < 20 ? (x * 13 + y) & 0xff : 255;
  }
  return grey;
}

// A top view with colours across it.
function topView() {
  const w = 40;
  const h = 30;
  const rgba = new Uint8Array(w * h * 4);
  for (let i = 0; i < w * h; i++) rgba.set([(i * 7) & 0xff, (i * 3) & 0xff, 200, 255], i * 4);
  return { width: w, height: h, rgba };
}

function jobFor(module, version, extension) {
  return {
    printer: {
      name: 'Test printer', width: W, height: H, pitchX: 0.05, pitchY: 0.05, pitch: 0.05, buildHeight: 245,
      orientation: 'landscape', mirrorX: false, mirrorY: false, format: module.id, formatVersion: version,
      extension, machineName: 'Photon Mono X',
    },
    version,
    layerCount: LAYERS,
    layerHeight: 0.05,
    antialias: module === photons ? 1 : 16,
    settings: {
      exposure: 2.5, bottomExposure: 35, bottomLayers: 2, lightOff: 1, bottomLightOff: 1.5,
      liftHeight: 6, bottomLiftHeight: 8, liftSpeed: 120, bottomLiftSpeed: 90, retractSpeed: 180,
      secondLiftHeight: 2, lightPwm: 255,
    },
    preview: topView(),
    createdAt: new Date('2026-01-02T03:04:05Z'),
    software: 'vatcore',
    softwareVersion: '0.1.0',
    modelName: 'block',
    material: { name: 'resin', densityGPerMl: 1.1, costPerMl: 0.03 },
  };
}

const TOTALS = { volumeMl: 1.25, printTimeS: 3600.4, weightG: 1.375 };

const litOf = (grey) => grey.reduce((n, g) => n + (g >= 128 ? 1 : 0), 0);

async function writeFile(module, file, job) {
  const writer = await module.create(file, job);
  for (let i = 0; i < job.layerCount; i++) {
    const grey = layerImage(i);
    const layer = { index: i, grey, lit: litOf(grey) };
    await writer.add(i, await writer.encode(rasterpack, layer), layer);
  }
  await writer.finish(TOTALS);
}

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-anycubic-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

const CASES = [
  { module: pwmx, version: 1, ext: '.pwmx', keep: (g) => (g >> 4) * 17 },
  { module: pwmx, version: 515, ext: '.pwma', keep: (g) => (g >> 4) * 17 },
  { module: pwmx, version: pwmx.defaultVersion, ext: '.pwmx', keep: (g) => (g >> 4) * 17 },
  { module: photons, version: 1, ext: '.photons', keep: (g) => (g >= 128 ? 255 : 0) },
];

for (const { module, version, ext, keep } of CASES) {
  test(`${module.id} version ${version} reads back its header, preview and layers`, async () => {
    const file = path.join(tmp, `round-${version}${ext}`);
    const job = jobFor(module, version, ext);
    await writeFile(module, file, job);
    const reader = await module.open(file);
    try {
      assert.deepEqual([reader.format, reader.version, reader.width, reader.height, reader.layerCount], [module.id, version, W, H, LAYERS]);
      const header = Object.fromEntries(reader.header);
      assert.equal(header['layer_height'], 0.05);
      assert.equal(header['bottom_layer_count'], 2);
      assert.equal(header['lift_speed'], 2);
      assert.equal(header['retract_speed'], 3);
      assert.equal(header['volume'], 1.25);
      const s = reader.settings;
      assert.deepEqual([s.exposure, s.bottomExposure, s.bottomLayers, s.layerHeight, s.lightOff, s.liftHeight, s.liftSpeed, s.retractSpeed],
                       [2.5, 35, 2, 0.05, 1, 6, 120, 180]);
      if (module === pwmx) {
        assert.equal(header['pixel_size_um'], 50);
        assert.equal(header['anti_aliasing'], 16);
        assert.equal(header['weight'], 1.375);
        assert.equal(header['price'], 0.0375);
        assert.equal(header['currency'], '$');
        assert.equal(header['print_time'], 3600);
        assert.equal(header['per_layer_override'], 1);
      } else {
        assert.equal(header['xy_pixel_size'], 0.05);
      }
      if (version >= 516) {
        assert.equal(header['advanced_mode'], 1);
        assert.equal(header['machine_name'], 'Photon Mono X');
        assert.equal(header['layer_image_format'], 'pw0Img');
        assert.equal(header['display_width'], 3.2);
        assert.deepEqual([s.secondLiftHeight, s.bottomLiftHeight, s.bottomLiftSpeed], [2, 8, 90]);
      }
      const [preview] = reader.previews;
      const packing = module === pwmx ? 'rgb565le' : 'bgr565le';
      assert.deepEqual([preview.width, preview.height], [224, 168]);
      assert.ok(preview.rgba.equals(unpack565(pack565(previewAt(job.preview, 224, 168), packing), packing)));
      for (let i = 0; i < LAYERS; i++) {
        const got = await reader.layer(i);
        assert.deepEqual(Buffer.from(got), Buffer.from(layerImage(i).map(keep)), `layer ${i}`);
      }
    } finally {
      reader.close();
    }
  });
}

// Little-endian u32 fields of `bytes` from `at`.
const u32s = (bytes, at, n) => Array.from({ length: n }, (_, k) => bytes.readUInt32LE(at + 4 * k));

test('a version 1 pwmx file has the table lengths and offsets of a real Photon Workshop file', async () => {
  const file = path.join(tmp, 'layout.pwmx');
  await writeFile(pwmx, file, jobFor(pwmx, 1, '.pwmx'));
  const bytes = fs.readFileSync(file);
  assert.equal(bytes.toString('latin1', 0, 12), 'ANYCUBIC\0\0\0\0');
  // The real file's mark: version 1, 4 tables, HEADER at 48, PREVIEW at 144, LAYERDEF at 75436
  // (the same for any layer count), no colour table or EXTRA, the layer data at 44.
  const [version, tables, header, software, preview, color, layerdef, extra, data] = u32s(bytes, 12, 9);
  assert.deepEqual([version, tables, header, software, preview, color, layerdef, extra], [1, 4, 48, 0, 144, 0, 75436, 0]);
  assert.equal(bytes.toString('latin1', 48, 54), 'HEADER');
  assert.equal(bytes.readUInt32LE(48 + 12), 80);
  assert.equal(bytes.toString('latin1', 144, 151), 'PREVIEW');
  assert.deepEqual(u32s(bytes, 144 + 12, 4), [12 + 224 * 168 * 2, 224, 42, 168]);
  assert.equal(bytes.toString('latin1', layerdef, layerdef + 8), 'LAYERDEF');
  assert.deepEqual(u32s(bytes, layerdef + 12, 2), [4 + 32 * LAYERS, LAYERS]);
  assert.equal(data, layerdef + 16 + 4 + 32 * LAYERS);
  // Streams back to back from the data address to the end of the file, one per layer, with
  // each layer's values; the two alike layers have blocks of their own.
  let next = data;
  for (let i = 0; i < LAYERS; i++) {
    const rec = layerdef + 20 + 32 * i;
    const [addr, len] = u32s(bytes, rec, 2);
    assert.equal(addr, next, `layer ${i} address`);
    next += len;
    const bottom = i < 2;
    assert.deepEqual([bytes.readFloatLE(rec + 8), bytes.readFloatLE(rec + 12), bytes.readFloatLE(rec + 16), bytes.readFloatLE(rec + 20)],
                     [bottom ? 8 : 6, Math.fround(bottom ? 1.5 : 2), bottom ? 35 : 2.5, Math.fround(0.05)]);
    assert.deepEqual(u32s(bytes, rec + 24, 2), [litOf(layerImage(i)), 0]);
  }
  assert.equal(next, bytes.length);
  assert.notEqual(bytes.readUInt32LE(layerdef + 20 + 64), bytes.readUInt32LE(layerdef + 20 + 96));
});

test('a version 516 pwmx file places the colour table, EXTRA and MACHINE where its mark says', async () => {
  const file = path.join(tmp, 'layout516.pwmx');
  await writeFile(pwmx, file, jobFor(pwmx, 516, '.pwmx'));
  const bytes = fs.readFileSync(file);
  const [version, tables, header, software, preview, color, layerdef, extra, machine, data] = u32s(bytes, 12, 10);
  assert.deepEqual([version, tables, header, software, preview], [516, 8, 52, 0, 52 + 16 + 84]);
  assert.equal(bytes.readUInt32LE(header + 12), 84);
  assert.equal(color, preview + 28 + 224 * 168 * 2);
  assert.deepEqual(u32s(bytes, color, 2), [0, 16]);
  assert.deepEqual([...bytes.subarray(color + 8, color + 24)], Array.from({ length: 16 }, (_, i) => Math.min(Math.floor(((i + 1) * 255) / 16), 255)));
  assert.equal(layerdef, color + 28);
  assert.equal(extra, layerdef + 20 + 32 * LAYERS);
  assert.deepEqual([bytes.toString('latin1', extra, extra + 5), bytes.readUInt32LE(extra + 12)], ['EXTRA', 24]);
  assert.equal(machine, extra + 72);
  assert.deepEqual([bytes.toString('latin1', machine, machine + 7), bytes.readUInt32LE(machine + 12)], ['MACHINE', 156]);
  assert.equal(data, machine + 156);
});

test('a photons file has its fixed layout and layer headers', async () => {
  const file = path.join(tmp, 'layout.photons');
  await writeFile(photons, file, jobFor(photons, 1, '.photons'));
  const bytes = fs.readFileSync(file);
  assert.deepEqual([bytes.readUInt32BE(0), bytes.readUInt16BE(4), bytes.readDoubleBE(6)], [2, 49, 0.05]);
  assert.deepEqual([82, 86, 90, 94].map((at) => bytes.readUInt32BE(at)), [224, 42, 168, 10]);
  assert.equal(bytes.readUInt32BE(75362), LAYERS);
  let at = 75366;
  for (let i = 0; i < LAYERS; i++) {
    const [lit, z1, z2, w, h, bits, mark] = Array.from({ length: 7 }, (_, k) => bytes.readUInt32BE(at + 4 * k));
    assert.deepEqual([lit, z1, z2, w, h, bits % 8, mark], [litOf(layerImage(i)), 0, 0, W, H, 0, 0xa0055000], `layer ${i}`);
    at += 28 + bits / 8 - 4;
  }
  assert.equal(at, bytes.length);
});

test('the pwmx writer refuses a version the extension\'s printers do not read, and .pws', async () => {
  await assert.rejects(pwmx.create(path.join(tmp, 'v1.pwma'), jobFor(pwmx, 1, '.pwma')), /\.pwma files read version 515 or 516, not 1/);
  await assert.rejects(pwmx.create(path.join(tmp, 'v2.pwmx'), jobFor(pwmx, 2, '.pwmx')), /version 1, 515, 516, not 2/);
  await assert.rejects(pwmx.create(path.join(tmp, 'x.pws'), jobFor(pwmx, 1, '.pws')), /does not write \.pws/);
});

// pwsImg layers: `planes` bit planes, plane p lit where grey ≥ (p + 1) × 256 / planes - 1, in
// runs of at most 125 pixels.
function pwsPlanes(grey, planes) {
  const out = [];
  for (let p = 0; p < planes; p++) {
    const lit = (g) => (g >= ((p + 1) * 256) / planes - 1 ? 1 : 0);
    for (let i = 0; i < grey.length;) {
      const bit = lit(grey[i]);
      let n = 1;
      while (i + n < grey.length && lit(grey[i + n]) === bit && n < 125) n++;
      out.push((bit << 7) | n);
      i += n;
    }
  }
  return Buffer.from(out);
}

test('a .pws file reads back its pwsImg bit planes, and a zero-length run is an Error', async () => {
  const written = path.join(tmp, 'planes.pwmx');
  const job = { ...jobFor(pwmx, 1, '.pwmx'), antialias: 2 };
  const pwsCodec = { EncodeLayer: (format, grey, w, h, cb) => setImmediate(() => cb(pwsPlanes(grey, 2))) };
  const writer = await pwmx.create(written, job);
  for (let i = 0; i < LAYERS; i++) {
    const layer = { index: i, grey: layerImage(i), lit: 0 };
    await writer.add(i, await writer.encode(pwsCodec, layer), layer);
  }
  await writer.finish(TOTALS);
  const file = path.join(tmp, 'planes.pws');
  const bytes = fs.readFileSync(written);
  fs.writeFileSync(file, bytes);
  const reader = await pwmx.open(file);
  try {
    assert.equal(Object.fromEntries(reader.header)['layer_image_format'], 'pwsImg');
    for (let i = 0; i < LAYERS; i++) {
      const expected = layerImage(i).map((g) => (g >= 255 ? 255 : g >= 127 ? 127 : 0));
      assert.deepEqual(Buffer.from(await reader.layer(i)), Buffer.from(expected), `layer ${i}`);
    }
  } finally {
    reader.close();
  }
  bytes[bytes.readUInt32LE(44) + 5] &= 0x80;
  fs.writeFileSync(file, bytes);
  const damaged = await pwmx.open(file);
  try {
    await assert.rejects(damaged.layer(0), (e) => /planes\.pws: layer 0: pwsImg run of length 0 at byte 5$/.test(e.message));
  } finally {
    damaged.close();
  }
});

// The golden files: the small job at fixed settings; any byte change shows as a new digest.
const GOLDEN = [
  { module: pwmx, ext: '.pwmx', sha256: 'ea5c2306d244045cc0973276ad1115a03bd0faa5b5b5d72284481ccdf429cc3e' },
  { module: photons, ext: '.photons', sha256: 'd3e632444c8eb35a2b56f63643b247cfd036d23dfb7c3fd99b10cf120ac09133' },
];

async function golden(module, ext) {
  const file = path.join(tmp, `golden${ext}`);
  if (!fs.existsSync(file)) await writeFile(module, file, jobFor(module, module.defaultVersion, ext));
  return file;
}

for (const { module, ext, sha256 } of GOLDEN) {
  test(`the ${module.id} golden file keeps its bytes`, async () => {
    const bytes = fs.readFileSync(await golden(module, ext));
    assert.equal(crypto.createHash('sha256').update(bytes).digest('hex'), sha256);
  });
}

// Reads `file` whole (header, previews, every layer); resolves with the reader's layer count or
// rejects with its Error.
async function readAll(module, file) {
  const reader = await module.open(file);
  try {
    for (let i = 0; i < reader.layerCount; i++) await reader.layer(i);
    return reader.layerCount;
  } finally {
    reader.close();
  }
}

async function oneLineError(module, file, bytes) {
  fs.writeFileSync(file, bytes);
  let error;
  try {
    await readAll(module, file);
  } catch (e) {
    error = e;
  }
  return error;
}

// Offsets into the golden files, from their layouts.
function pwmxDamage(bytes) {
  const layerdef = bytes.readUInt32LE(36);
  const data = bytes.readUInt32LE(48);
  const set = (at, v) => (b) => { b.writeUInt32LE(v >>> 0, at); return b; };
  return [
    ['bad mark', (b) => { b[0] = 0x61; return b; }, /not a Photon Workshop file/],
    ['version 2', set(12, 2), /the version is 2, must be 1, 515, 516/],
    ['truncated in the mark', (b) => b.subarray(0, 40), /not a Photon Workshop file/],
    ['truncated in HEADER', (b) => b.subarray(0, 100), /HEADER table .* runs past the end/],
    ['truncated in PREVIEW', (b) => b.subarray(0, 5000), /PREVIEW pixels .* runs past the end/],
    ['truncated in LAYERDEF', (b) => b.subarray(0, layerdef + 30), /LAYERDEF records .* runs past the end/],
    ['truncated in the layer data', (b) => b.subarray(0, data + 3), /data of layer 0 .* runs past the end|MACHINE/],
    ['HEADER address past the end', set(20, 0x7fffffff), /HEADER table \(offset 2147483647/],
    ['HEADER length', set(52 + 12, 80), /HEADER length is 80, must be 84/],
    ['huge resolution', set(52 + 60, 0xffffffff), /resolution x is 4294967295, must be 1 to 65535/],
    ['resolution past 2^31 pixels', (b) => set(52 + 64, 65535)(set(52 + 60, 65535)(b)), /resolution is 65535 × 65535, must be at most 2147483648/],
    ['huge preview', set(152 + 16, 100000), /PREVIEW width is 100000/],
    ['huge layer count', set(layerdef + 16, 0xffffffff), /LAYERDEF layer count is 4294967295, must be at most 65535/],
    ['layer count against the length', set(layerdef + 16, 4), /LAYERDEF length is 164, must be 4 \+ 32 × 4 layers = 132/],
    ['layer address past the end', set(layerdef + 20, bytes.length), /data of layer 0/],
    ['layer length past the end', set(layerdef + 24, 0x7fffffff), /data of layer 0/],
    ['layer length too short for the image', set(layerdef + 24, 1), /data length of layer 0 is 1, must be at least 2/],
    ['wrong table name', (b) => { b.write('LAYERDEX', layerdef, 'latin1'); return b; }, /LAYERDEF table name .* is "LAYERDEX"/],
    ['stream runs on into the next', set(layerdef + 20 + 32 * 3 + 4, bytes.readUInt32LE(layerdef + 20 + 32 * 3 + 4) + 2), /layer 3: /],
  ];
}

function photonsDamage(bytes) {
  const set = (at, v) => (b) => { b.writeUInt32BE(v >>> 0, at); return b; };
  const bits = bytes.readUInt32BE(75366 + 20);
  const second = 75366 + 28 + bits / 8 - 4;
  return [
    ['bad tag', set(0, 3), /not a Photon S file/],
    ['truncated in the header', (b) => b.subarray(0, 60), /header .* runs past the end/],
    ['truncated in the preview', (b) => b.subarray(0, 5000), /preview .* runs past the end/],
    ['truncated before the layer count', (b) => b.subarray(0, 75364), /layer count .* runs past the end/],
    ['truncated in a layer header', (b) => b.subarray(0, second + 10), /header of layer 1 .* runs past the end/],
    ['truncated in a stream', (b) => b.subarray(0, second - 2), /stream of layer 0 .* runs past the end/],
    ['huge preview', set(82, 100000), /preview width is 100000/],
    ['huge layer count', set(75362, 0xffffffff), /layer count is 4294967295, must be 1 to 65535/],
    ['no layers', set(75362, 0), /layer count is 0/],
    ['huge layer width', set(75366 + 12, 0xffffffff), /width of layer 0 is 4294967295/],
    ['layers of two sizes', set(second + 12, 65), /size of layer 1 is 65 × 48, must be 64 × 48/],
    ['bit length not whole bytes', set(75366 + 20, bits + 3), /bit length of layer 0 is \d+, must be a whole number of bytes/],
    ['bit length past the end', set(75366 + 20, 0xfffffff8), /stream of layer 0 .* runs past the end/],
  ];
}

for (const { module, ext, damage } of [{ module: pwmx, ext: '.pwmx', damage: pwmxDamage }, { module: photons, ext: '.photons', damage: photonsDamage }]) {
  test(`damaged ${module.id} files give one-line Errors naming the file and the field`, async () => {
    const original = fs.readFileSync(await golden(module, ext));
    const file = path.join(tmp, `damaged${ext}`);
    for (const [name, change, message] of damage(original)) {
      const error = await oneLineError(module, file, change(Buffer.from(original)));
      assert.ok(error, `${name}: read without an Error`);
      assert.equal(Object.getPrototypeOf(error), Error.prototype, `${name}: ${error.stack}`);
      assert.doesNotMatch(error.message, /\n/, name);
      assert.ok(error.message.startsWith(file), `${name}: ${error.message}`);
      assert.match(error.message, message, name);
    }
  });
}

// A small fixed generator, so every run tries the same mutants.
function random(seed) {
  let s = seed >>> 0;
  return (n) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return Math.floor((s / 2 ** 32) * n);
  };
}

const FORGED = [0, 1, 2, 0xff, 0xffff, 0x10000, 0x7fffffff, 0x80000000, 0xffffffff, 75366, 75436];

// Byte flips (most in the tables before the layer data), truncations and forged u32 fields.
function mutate(original, rnd, tablesEnd) {
  const bytes = Buffer.from(original);
  const kind = rnd(3);
  if (kind === 0) {
    for (let k = 1 + rnd(6); k > 0; k--) {
      const at = rnd(2) ? rnd(Math.min(bytes.length, 200)) : rnd(3) ? tablesEnd - 200 + rnd(Math.min(400, bytes.length - tablesEnd + 200)) : rnd(bytes.length);
      bytes[at] ^= 1 + rnd(255);
    }
    return bytes;
  }
  if (kind === 1) return bytes.subarray(0, rnd(bytes.length));
  for (let k = 1 + rnd(2); k > 0; k--) {
    const at = rnd(2) ? rnd(200) & ~3 : tablesEnd - 200 + rnd(400);
    const value = FORGED[rnd(FORGED.length)];
    if (rnd(2)) bytes.writeUInt32LE(value, Math.min(at, bytes.length - 4));
    else bytes.writeUInt32BE(value, Math.min(at, bytes.length - 4));
  }
  return bytes;
}

for (const { module, ext, tablesEnd } of [
  { module: pwmx, ext: '.pwmx', tablesEnd: (b) => b.readUInt32LE(48) },
  { module: photons, ext: '.photons', tablesEnd: () => 75366 },
]) {
  test(`every mutant of the ${module.id} golden file reads or gives one clean Error`, async () => {
    const original = fs.readFileSync(await golden(module, ext));
    const file = path.join(tmp, `mutant${ext}`);
    const rnd = random(20261216);
    const outcomes = { read: 0, error: 0 };
    for (let i = 0; i < 300; i++) {
      const error = await oneLineError(module, file, mutate(original, rnd, tablesEnd(original)));
      if (!error) {
        outcomes.read++;
        continue;
      }
      assert.equal(Object.getPrototypeOf(error), Error.prototype, `mutant ${i}: ${error.stack}`);
      assert.doesNotMatch(error.message, /\n/, `mutant ${i}`);
      outcomes.error++;
    }
    assert.ok(outcomes.read > 20 && outcomes.error > 50, JSON.stringify(outcomes));
  });
}

test('sniff tells the two formats apart by their first bytes', async () => {
  assert.equal(await sniffFile(await golden(pwmx, '.pwmx')), pwmx);
  assert.equal(await sniffFile(await golden(photons, '.photons')), photons);
  const pw = fs.readFileSync(await golden(pwmx, '.pwmx'));
  const ps = fs.readFileSync(await golden(photons, '.photons'));
  assert.deepEqual([pwmx.sniff(pw.subarray(0, 64), pw.length), pwmx.sniff(ps.subarray(0, 64), ps.length)], [true, false]);
  assert.deepEqual([photons.sniff(ps.subarray(0, 64), ps.length), photons.sniff(pw.subarray(0, 64), pw.length)], [true, false]);
});
