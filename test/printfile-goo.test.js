'use strict';
// GOO print files: a small job written and read back field by field and layer by layer, the
// file's bytes checked at the offsets of the format's own tables, the worked example layer, a
// golden file pinned by its SHA-256, and damaged files (a table of faults, then a seeded
// mutation loop) that must each read or fail with one plain line naming the file. The layer
// images go through rasterpack's EncodeLayer and DecodeLayer.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const goo = require('../lib/io/printfiles/goo');
const { formatById, sniffFile } = require('../lib/io/printfiles');
const { previewAt, pack565, unpack565 } = require('../lib/io/printfiles/preview');
const { findAddon } = require('../lib/native/loader');

const rasterpack = findAddon('rasterpack').addon;
const needsCodec = rasterpack && rasterpack.EncodeLayer ? {} : { skip: 'rasterpack with EncodeLayer is not built' };

const HEADER = 195477;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-goo-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

// A fixed generator, so every run makes the same images and mutants.
function random(seed) {
  let s = seed >>> 0;
  return (n) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return Math.floor((s / 2 ** 32) * n);
  };
}

// Layer images of a w × h job: a dark layer, a lit block, runs of grey across rows, every grey.
function layerImages(w, h, count) {
  const rnd = random(7);
  const images = [];
  for (let i = 0; i < count; i++) {
    const grey = new Uint8Array(w * h);
    if (i % 4 === 1) for (let y = 5; y < h - 5; y++) grey.fill(255, y * w + 8, y * w + w - 8);
    if (i % 4 === 2) for (let p = 0; p < grey.length; p += 1 + rnd(3 * w)) grey.fill(rnd(256), p, p + rnd(2 * w));
    if (i % 4 === 3) for (let p = 0; p < grey.length; p++) grey[p] = (p * 7) & 255;
    images.push(grey);
  }
  return images;
}

// A small job on a w × h printer, as the pipeline hands it to a writer.
function smallJob({ width = 64, height = 48, layerCount = 5, machineName = 'ELEGOO Saturn 3 Ultra' } = {}) {
  return {
    printer: {
      name: 'Test printer', machineName, width, height, pitchX: 0.019, pitchY: 0.024, pitch: 0.019,
      buildHeight: 260, orientation: 'landscape', mirrorX: false, mirrorY: true, format: 'goo', formatVersion: 3, extension: '.goo',
    },
    version: 3, layerCount, layerHeight: 0.05, antialias: 8,
    settings: {
      exposure: 2.5, bottomExposure: 35, bottomLayers: 2, lightOff: 0.5, bottomLightOff: 1.5,
      liftHeight: 5, bottomLiftHeight: 7, liftSpeed: 65, bottomLiftSpeed: 45, retractSpeed: 150,
      secondLiftHeight: 2, lightPwm: 200,
    },
    preview: { width: 40, height: 30, rgba: Buffer.from(Array.from({ length: 40 * 30 * 4 }, (_, i) => (i % 4 === 3 ? 255 : (i * 13) & 255))) },
    createdAt: new Date(Date.UTC(2026, 0, 2, 3, 4, 5)),
    software: 'vatcore', softwareVersion: '0.1.0', modelName: 'box',
    material: { name: 'Standard grey', densityGPerMl: 1.1, costPerMl: 0.04 },
  };
}

const TOTALS = { volumeMl: 1.25, printTimeS: 321.6, weightG: 1.375 };

// Writes `job` with layer images `images` to `file`, as the pipeline drives a writer: the
// preview is black until the last layer, then the job's preview is the top view.
async function writeJob(file, job, images = layerImages(job.printer.width, job.printer.height, job.layerCount)) {
  const topView = job.preview;
  job.preview = { width: topView.width, height: topView.height, rgba: Buffer.alloc(topView.rgba.length) };
  const writer = await goo.create(file, job);
  for (let i = 0; i < job.layerCount; i++) {
    const layer = { index: i, grey: images[i], lit: 0 };
    await writer.add(i, await writer.encode(rasterpack, layer), layer);
  }
  job.preview = topView;
  await writer.finish(TOTALS);
  return images;
}

// Opens `file` and decodes every layer; resolves with the reader's fields and layers.
async function readAll(file) {
  const reader = await goo.open(file);
  try {
    const layers = [];
    for (let i = 0; i < reader.layerCount; i++) layers.push(await reader.layer(i));
    return { reader, layers };
  } finally {
    reader.close();
  }
}

test('a job round-trips: header fields, settings, every layer and both previews', needsCodec, async () => {
  for (const machineName of ['ELEGOO Saturn 3 Ultra', 'ELEGOO Jupiter 2']) {
    const job = smallJob({ machineName });
    const file = path.join(dir, 'round.goo');
    const images = await writeJob(file, job);
    const { reader, layers } = await readAll(file);
    assert.equal(reader.format, 'goo');
    assert.equal(reader.version, 3);
    assert.deepEqual([reader.width, reader.height, reader.layerCount], [64, 48, 5]);
    const header = Object.fromEntries(reader.header);
    const expected = {
      version: 'V3.0', magic: '07 00 00 00 44 4C 50 00', software_info: 'vatcore', software_version: '0.1.0',
      file_time: '2026-01-02 03:04:05', printer_name: machineName, printer_type: 'DLP', profile_name: 'Standard grey',
      aa_level: 8, small_preview: '26912 bytes', delimiter_1: '0D 0A', big_preview: '168200 bytes', delimiter_2: '0D 0A',
      layer_count: 5, res_x: 64, res_y: 48, mirror_x: 0, mirror_y: 1,
      platform_x: Math.fround(64 * 0.019), platform_y: Math.fround(48 * 0.024), platform_z: 260, layer_thickness: 0.05,
      exposure: 2.5, exposure_delay_mode: 1, turn_off_time: 0.5, bottom_after_retract_time: 1.5, after_retract_time: 0.5,
      bottom_exposure: 35, bottom_layers: 2, bottom_lift_distance: 7, bottom_lift_speed: 45, lift_distance: 5, lift_speed: 65,
      bottom_retract_distance: 9, retract_distance: 7, retract_speed: 150, second_lift_distance: 2, second_lift_speed: 65,
      second_retract_distance: 0, bottom_light_pwm: 200, light_pwm: 200, advance_mode: 0,
      printing_time: 322, total_volume: 1250, total_weight: 1.375, total_price: 0.05, price_unit: '$',
      layer_content_offset: HEADER, grey_scale_level: 1, transition_layers: 0,
    };
    for (const [name, value] of Object.entries(expected)) {
      const got = typeof value === 'number' && !Number.isInteger(value) ? Math.fround(header[name]) : header[name];
      assert.equal(got, typeof value === 'number' ? Math.fround(value) : value, `${machineName}: ${name}`);
    }
    assert.equal(reader.header.length, 62, 'every header field is listed');
    assert.deepEqual(reader.settings, { ...job.settings, layerHeight: 0.05 });
    layers.forEach((grey, i) => assert.ok(Buffer.from(grey).equals(Buffer.from(images[i])), `${machineName}: layer ${i}`));
    const packing = machineName === 'ELEGOO Jupiter 2' ? 'rgb565le' : 'rgb565be';
    for (const [k, [name, size]] of [['small', 116], ['big', 290]].entries()) {
      const p = reader.previews[k];
      assert.deepEqual([p.name, p.width, p.height], [name, size, size]);
      assert.ok(p.rgba.equals(unpack565(pack565(previewAt(job.preview, size, size), packing), packing)), `${machineName}: ${name} preview`);
    }
  }
});

test('the file has each field at the offset of the format tables, and every layer definition filled', needsCodec, async () => {
  const job = smallJob();
  const file = path.join(dir, 'layout.goo');
  await writeJob(file, job);
  const b = fs.readFileSync(file);
  const text = (at, n) => b.toString('latin1', at, at + n).replace(/\0+$/, '');
  const table = [
    [0, text(0, 4), 'V3.0'], [4, b.subarray(4, 12).toString('hex'), '0700000044'+'4c5000'], [12, text(12, 32), 'vatcore'],
    [68, text(68, 24), '2026-01-02 03:04:05'], [92, text(92, 32), 'ELEGOO Saturn 3 Ultra'], [188, b.readUInt16BE(188), 8],
    [27106, b.readUInt16BE(27106), 0x0d0a], [195308, b.readUInt16BE(195308), 0x0d0a], [195310, b.readUInt32BE(195310), 5],
    [195314, b.readUInt16BE(195314), 64], [195316, b.readUInt16BE(195316), 48], [195328, b.readFloatBE(195328), 260],
    [195332, b.readFloatBE(195332), Math.fround(0.05)], [195336, b.readFloatBE(195336), 2.5], [195369, b.readFloatBE(195369), 35],
    [195373, b.readUInt32BE(195373), 2], [195389, b.readFloatBE(195389), 65], [195443, b.readUInt16BE(195443), 200],
    [195446, b.readUInt32BE(195446), 322], [195450, b.readFloatBE(195450), 1250], [195470, b.readUInt32BE(195470), HEADER],
    [195474, b[195474], 1], [195475, b.readUInt16BE(195475), 0],
  ];
  for (const [at, got, want] of table) assert.equal(got, want, `offset ${at}`);
  // The small preview's first pixel is the scaled preview's first pixel in big-endian RGB565.
  assert.equal(b.readUInt16BE(194), pack565(previewAt(job.preview, 116, 116), 'rgb565be').readUInt16BE(0));

  let pos = HEADER;
  for (let i = 0; i < job.layerCount; i++) {
    const bottom = i < 2;
    const f = (k) => b.readFloatBE(pos + k);
    const want = {
      pause: 0, pauseZ: 260, z: Math.fround((i + 1) * 0.05), exposure: bottom ? 35 : 2.5, off: bottom ? 1.5 : 0.5,
      waits: [0, 0, bottom ? 1.5 : 0.5], lift: bottom ? [7, 45, 2, 45] : [5, 65, 2, 65], retract: bottom ? [9, 150, 0, 150] : [7, 150, 0, 150],
      pwm: 200, crlf: 0x0d0a,
    };
    assert.deepEqual({
      pause: b.readUInt16BE(pos), pauseZ: f(2), z: f(6), exposure: f(10), off: f(14), waits: [f(18), f(22), f(26)],
      lift: [f(30), f(34), f(38), f(42)], retract: [f(46), f(50), f(54), f(58)], pwm: b.readUInt16BE(pos + 62), crlf: b.readUInt16BE(pos + 64),
    }, want, `layer ${i}`);
    const size = b.readUInt32BE(pos + 66);
    assert.equal(b[pos + 70], 0x55, `layer ${i} lead byte`);
    assert.equal(b.readUInt16BE(pos + 70 + size), 0x0d0a, `layer ${i} closing delimiter`);
    pos += 70 + size + 2;
  }
  assert.equal(b.subarray(pos).toString('hex'), '000000' + '0700000044' + '4c5000', 'the ending closes the file');
});

test('the worked example row is written as 55 14 01 DC 12 42 80 3A', needsCodec, async () => {
  const job = smallJob({ width: 322, height: 1, layerCount: 1 });
  const grey = new Uint8Array(322);
  grey.fill(255, 20, 320);
  grey.fill(0x80, 320);
  const file = path.join(dir, 'example.goo');
  await writeJob(file, job, [grey]);
  const b = fs.readFileSync(file);
  assert.equal(b.readUInt32BE(HEADER + 66), 8);
  assert.equal(b.subarray(HEADER + 70, HEADER + 78).toString('hex'), '551401dc124280' + '3a');
  const { layers } = await readAll(file);
  assert.ok(Buffer.from(layers[0]).equals(Buffer.from(grey)));
});

// The golden file: the small job above with 4 layers; any change of its bytes is deliberate.
const GOLDEN_SHA256 = 'e8a52fde560da00c76a8cc61268d857f613761a5fdd47b7869565bbc500c30cb';
async function writeGolden(file) {
  await writeJob(file, smallJob({ layerCount: 4 }));
  return fs.readFileSync(file);
}

test('the golden file keeps its bytes', needsCodec, async () => {
  const bytes = await writeGolden(path.join(dir, 'golden.goo'));
  assert.equal(crypto.createHash('sha256').update(bytes).digest('hex'), GOLDEN_SHA256);
});

test('the writer refuses what a GOO file cannot hold and layers out of order', async () => {
  const file = path.join(dir, 'refused.goo');
  await assert.rejects(goo.create(file, smallJob({ width: 70000 })), { message: `${file}: a GOO file holds 1 to 65535 pixels a side, not 70000 × 48` });
  await assert.rejects(goo.create(file, smallJob({ layerCount: 0 })), { message: `${file}: a GOO file holds 1 to 65535 layers, not 0` });
  const writer = await goo.create(file, smallJob({ layerCount: 2 }));
  const data = Buffer.from('5503fc', 'hex');
  await assert.rejects(writer.add(1, data), { message: `${file}: layer 1 added out of order (expected layer 0)` });
  await writer.add(0, data);
  await assert.rejects(writer.finish(TOTALS), { message: `${file}: 1 of 2 layers written` });
  await writer.abort();
});

test('the format list finds GOO by id and by content, and names what it does not know', needsCodec, async () => {
  assert.equal(formatById('goo'), goo);
  assert.throws(() => formatById('gcode'), { message: /^unknown print file format "gcode" \(known: ([a-z0-9]+, )*goo(, [a-z0-9]+)*\)$/ });
  const golden = path.join(dir, 'sniff.goo');
  await writeGolden(golden);
  assert.equal(await sniffFile(golden), goo);
  const cases = [['empty.bin', ''], ['text.txt', 'solid cube\nendsolid\n'], ['short.goo', 'V3.0\x07\0\0\0DL']];
  for (const [name, content] of cases) {
    const file = path.join(dir, name);
    fs.writeFileSync(file, content);
    await assert.rejects(sniffFile(file), { message: new RegExp(`^${file.replace(/[.\\]/g, '\\$&')} is not a print file vatcore reads \\((.*, )?Elegoo GOO \\.goo.*\\)$`) });
  }
  await assert.rejects(sniffFile(path.join(dir, 'missing.goo')), { message: /^cannot read .*missing\.goo: no such file$/ });
});

// Damaged copies of the golden file: each fault, and the one line that must name it.
function faults(b) {
  const w32 = (at, v) => { const c = Buffer.from(b); c.writeUInt32BE(v >>> 0, at); return c; };
  const w16 = (at, v) => { const c = Buffer.from(b); c.writeUInt16BE(v, at); return c; };
  const set = (at, v) => { const c = Buffer.from(b); c[at] = v; return c; };
  const size0 = b.readUInt32BE(HEADER + 66);
  const layer1 = HEADER + 70 + size0 + 2;
  const size1 = b.readUInt32BE(layer1 + 66);
  const cut = (n) => b.subarray(0, n);
  return [
    ['empty', cut(0), /not a GOO file: bytes 4 to 11 are missing, not 07 00 00 00 44 4C 50 00$/],
    ['cut inside the magic', cut(8), /not a GOO file: bytes 4 to 11 are 07 00 00 00,/],
    ['cut after the magic', cut(12), /header \(offset 0, 195477 bytes\) runs past the end of the file \(12 bytes\)$/],
    ['cut inside the header', cut(HEADER - 1), /header \(offset 0, 195477 bytes\) runs past the end of the file \(195476 bytes\)$/],
    ['cut after the header', cut(HEADER), /layer 0's definition \(offset 195477, 70 bytes\) runs past the end/],
    ['cut inside a definition', cut(HEADER + 69), /layer 0's definition \(offset 195477, 70 bytes\) runs past/],
    ['cut inside layer data', cut(layer1 + 75), /layer 1's data \(offset \d+, \d+ bytes\) runs past the end of the file/],
    ['cut before a closing 0D 0A', cut(layer1 + 70 + size1), /layer 1's closing 0D 0A \(offset \d+, 2 bytes\) runs past/],
    ['cut inside the ending', cut(b.length - 1), /ending \(offset \d+, 11 bytes\) runs past/],
    ['no ending', cut(b.length - 11), /ending \(offset \d+, 11 bytes\) runs past/],
    ['bytes after the ending', Buffer.concat([b, Buffer.from([0])]), /1 byte follows the ending \(offset \d+\)$/],
    ['a bad magic', set(6, 1), /not a GOO file: bytes 4 to 11 are 07 00 01 00 44 4C 50 00, not 07 00 00 00 44 4C 50 00$/],
    ['another version', set(1, 0x32), /version is "V2.0"; vatcore reads GOO V3.0$/],
    ['a broken delimiter', set(27106, 0), /delimiter_1 \(offset 27106\) is 00 0A, not 0D 0A$/],
    ['no layers', w32(195310, 0), /layer_count is 0; it must be 1 to 65535$/],
    ['too many layers', w32(195310, 70000), /layer_count is 70000; it must be 1 to 65535$/],
    ['a huge layer count', w32(195310, 0xffffffff), /layer_count is 4294967295; it must be 1 to 65535$/],
    ['no width', w16(195314, 0), /res_x × res_y is 0 × 48;/],
    ['too many pixels', w32(195314, 0xffffffff), /res_x × res_y is 65535 × 65535;.*at most 2\^31$/],
    ['content inside the header', w32(195470, 100), /layer_content_offset is 100; the header alone is 195477 bytes$/],
    ['content past the end', w32(195470, 0xfffffff0), /layer 0's definition \(offset 4294967280, 70 bytes\) runs past the end/],
    ['a huge data size', w32(HEADER + 66, 0xffffffff), /layer 0's data \(offset 195547, 4294967295 bytes\) runs past the end of the file \(\d+ bytes\)$/],
    ['a tiny data size', w32(HEADER + 66, 2), /layer 0's data_size \(offset 195543\) is 2; it must be at least 3/],
    ['a data size one short', w32(HEADER + 66, size0 - 1), /layer 0's data ends in .. 0D at offset \d+, not 0D 0A/],
    ['a broken definition', set(HEADER + 64, 0x20), /layer 0's definition \(offset 195477\) ends in 20 0A, not 0D 0A$/],
    ['a broken ending', set(b.length - 4, 0x41), /ending \(offset \d+\) is 00 00 00 07 00 00 00 41 4C 50 00, not 00 00 00 07 00 00 00 44 4C 50 00$/],
    ['a bad lead byte', set(layer1 + 70, 0x54), /layer 1's data \(offset \d+\) starts with 0x54, not 0x55$/],
    ['a bad checksum', set(layer1 + 70 + size1 - 1, b[layer1 + 70 + size1 - 1] ^ 1), /layer 1's data \(offset \d+\): .*checksum/],
    ['a run past the image', set(HEADER + 71, 0x3f), /layer 0's data \(offset \d+\): /],
  ];
}

test('a damaged file fails with one line naming the file and the field', needsCodec, async () => {
  const golden = await writeGolden(path.join(dir, 'golden-faults.goo'));
  const file = path.join(dir, 'damaged.goo');
  for (const [name, bytes, message] of faults(golden)) {
    fs.writeFileSync(file, bytes);
    await assert.rejects(readAll(file), (e) => {
      assert.equal(e.message.split('\n').length, 1, `${name}: ${e.message}`);
      assert.ok(e.message.startsWith(`${file}: `), `${name}: ${e.message}`);
      assert.match(e.message, message, name);
      return true;
    }, name);
  }
});

// Header fields that hold counts, sizes and offsets, and values that break size arithmetic.
const COUNT_FIELDS = [195310, 195314, 195316, 195470, HEADER + 66];
const FORGED = [0, 1, 2, 3, 0x7fffffff, 0xffffffff, 0x80000000, HEADER, 65535, 65536];

function mutate(original, rnd) {
  const bytes = Buffer.from(original);
  const kind = rnd(4);
  if (kind === 0) {
    // Byte flips, most in the header's numbers and the first layers.
    for (let k = 1 + rnd(8); k > 0; k--) {
      const at = rnd(2) ? 195300 + rnd(Math.min(bytes.length - 195300, 400)) : rnd(bytes.length);
      bytes[at] ^= 1 + rnd(255);
    }
    return bytes;
  }
  if (kind === 1) return bytes.subarray(0, rnd(2) ? HEADER + rnd(bytes.length - HEADER) : rnd(bytes.length));
  if (kind === 2) {
    for (let k = 1 + rnd(2); k > 0; k--) bytes.writeUInt32BE(FORGED[rnd(FORGED.length)] >>> 0, COUNT_FIELDS[rnd(COUNT_FIELDS.length)]);
    return bytes;
  }
  // A forged data size of one of the later layers.
  let pos = HEADER;
  for (let skip = rnd(4); skip > 0 && pos + 70 <= bytes.length; skip--) pos += 72 + bytes.readUInt32BE(pos + 66);
  if (pos + 70 <= bytes.length) bytes.writeUInt32BE((FORGED[rnd(FORGED.length)] + rnd(3)) >>> 0, pos + 66);
  return bytes;
}

test('every mutant of the golden file reads or fails with one plain line, within the file size', needsCodec, async () => {
  const golden = await writeGolden(path.join(dir, 'golden-mutants.goo'));
  const file = path.join(dir, 'mutant.goo');
  const rnd = random(20261216);
  const outcomes = { read: 0, error: 0 };
  const allocUnsafe = Buffer.allocUnsafe;
  let largest = 0;
  Buffer.allocUnsafe = (size) => {
    largest = Math.max(largest, size);
    return allocUnsafe(size);
  };
  try {
    for (let i = 0; i < 300; i++) {
      const bytes = mutate(golden, rnd);
      fs.writeFileSync(file, bytes);
      largest = 0;
      try {
        const { reader, layers } = await readAll(file);
        assert.equal(layers.length, reader.layerCount);
        outcomes.read++;
      } catch (e) {
        assert.equal(Object.getPrototypeOf(e), Error.prototype, `mutant ${i}: ${e.stack}`);
        assert.doesNotMatch(e.message, /\n/, `mutant ${i}`);
        outcomes.error++;
      }
      assert.ok(largest <= bytes.length, `mutant ${i}: a read of ${largest} bytes from a file of ${bytes.length}`);
    }
  } finally {
    Buffer.allocUnsafe = allocUnsafe;
  }
  assert.ok(outcomes.read > 20 && outcomes.error > 100, JSON.stringify(outcomes));
});
