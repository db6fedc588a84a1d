'use strict';
// The linux-arm64 part of the cross-platform tests: the arm64 layerpack packs the same layer
// folders to the same bytes as this machine's layerpack.
//
// An emulated arm64 Node cannot start an arm64 child here, so `vatcore slice` under qemu never
// reaches layerpack; the arm64 layerpack is run directly, each program on the same folders:
//   A  Pellix10, 16 grey levels: 8-bit layers that Qt scales to the printer's file size
//   B  Pellix30, black and white: 1-bit layers at the file size, read by the plain PNG reader
//   C  B with layers rewritten in the forms only Qt reads (RGB, a black-and-white palette,
//      grey with alpha, RGBA that is not grey) and as filtered 8-bit grey (the plain reader's
//      unfiltering)
// Every folder also has the preview, which Qt scales.
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawnSync } = require('node:child_process');
const { pngBytes, pngChunk, SIGNATURE } = require('../../lib/io/png-chunk');

const TARGET = 'linux-arm64';
const QEMU = 'qemu-aarch64';
const ROOT = path.resolve(__dirname, '..', '..');

// The layer folders: the printer and the options of `vatcore slice` that make them.
const SLICES = {
  'pellix10-grey': ['--printer', 'Pellix10', '--antialias', '16'],
  'pellix30-mono': ['--printer', 'Pellix30', '--antialias', '1'],
};
const COMMON = ['--layer-height', '0.5', '--skip', 'mesh,islands,supports', '--format', 'none', '--quiet'];

// ---- Other PNG forms of a black-and-white layer ------------------------------------------------

// The 8-bit grey pixels (0 or 255) of a 1-bit greyscale PNG as vatcore writes it.
function monoPixels(bytes) {
  const width = bytes.readUInt32BE(16);
  const height = bytes.readUInt32BE(20);
  if (bytes[24] !== 1 || bytes[25] !== 0) throw new Error('not a 1-bit greyscale layer');
  const idat = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString('latin1', at + 4, at + 8) === 'IDAT') idat.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = Math.ceil(width / 8) + 1;
  const grey = Buffer.alloc(width * height);
  for (let y = 0; y < height; y++) {
    if (raw[y * stride] !== 0) throw new Error('filtered 1-bit rows');
    for (let x = 0; x < width; x++) grey[y * width + x] = (raw[y * stride + 1 + (x >> 3)] >> (7 - (x & 7))) & 1 ? 255 : 0;
  }
  return { width, height, grey };
}

// A PNG of `width` × `height` from per-pixel bytes `pixel(v)` of colour type `type` and depth 8,
// each row with filter `filter` (0 none, 1 sub, 2 up).
function encode8({ width, height, grey }, type, channels, pixel, filter, extraChunks = []) {
  const stride = width * channels + 1;
  const rows = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) pixel(grey[y * width + x]).forEach((b, c) => { rows[y * stride + 1 + x * channels + c] = b; });
  }
  const out = Buffer.alloc(rows.length);
  for (let y = 0; y < height; y++) {
    const row = rows.subarray(y * stride + 1, (y + 1) * stride);
    const above = y === 0 ? Buffer.alloc(row.length) : rows.subarray((y - 1) * stride + 1, y * stride);
    out[y * stride] = filter;
    for (let i = 0; i < row.length; i++) {
      const predictor = filter === 1 ? (i >= channels ? row[i - channels] : 0) : filter === 2 ? above[i] : 0;
      out[y * stride + 1 + i] = (row[i] - predictor) & 0xff;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = type;
  return withChunks(pngBytes(header, zlib.deflateSync(out)), extraChunks);
}

// The PNG `bytes` with `chunks` ([type, data]) put in after IHDR.
function withChunks(bytes, chunks) {
  if (!chunks.length) return bytes;
  const afterHeader = SIGNATURE.length + 12 + 13;
  return Buffer.concat([bytes.subarray(0, afterHeader), ...chunks.flatMap(([type, data]) => pngChunk(type, data)), bytes.subarray(afterHeader)]);
}

// A 1-bit palette PNG (black, white) of the same pixels.
function encodePalette({ width, height, grey }) {
  const stride = Math.ceil(width / 8) + 1;
  const raw = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) if (grey[y * width + x]) raw[y * stride + 1 + (x >> 3)] |= 0x80 >> (x & 7);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 1;
  header[9] = 3;
  return withChunks(pngBytes(header, zlib.deflateSync(raw)), [['PLTE', Buffer.from([0, 0, 0, 255, 255, 255])]]);
}

// The other forms, by layer number (layers past the folder's count are left out).
const FORMS = {
  1: (img) => encode8(img, 2, 3, (v) => [v, v, v], 1), // RGB, sub-filtered
  2: encodePalette,
  3: (img) => encode8(img, 4, 2, (v) => [v, 255], 2), // grey and alpha, up-filtered
  4: (img) => encode8(img, 6, 4, (v) => [v, v >> 1, v, 255], 0), // RGBA, not grey: Qt's grey conversion
  5: (img) => encode8(img, 0, 1, (v) => [v], 2), // plain 8-bit grey, up-filtered
};

// ---- Running both layerpacks ---------------------------------------------------------------

function run(cmd, args, options = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 << 20, timeout: 10 * 60 * 1000, ...options });
  return { status: r.error ? null : r.status, error: r.error, stdout: r.stdout || '', stderr: r.stderr || '' };
}

function tail(r) {
  return (r.error ? r.error.message : `${r.stdout}${r.stderr}`).trim().split('\n').slice(-5).join(' | ');
}

// The layer folders in `dir`, made with this machine's vatcore: { name: folder }.
function makeFolders(dir) {
  const folders = {};
  for (const [name, options] of Object.entries(SLICES)) {
    const out = path.join(dir, name);
    const r = run(process.execPath, [path.join(ROOT, 'bin', 'vatcore.js'), 'slice', path.join(ROOT, 'samples', 'sample.stl'),
      '--out', out, ...options, ...COMMON]);
    if (r.status !== 0) throw new Error(`vatcore slice ${options.join(' ')} failed: ${tail(r)}`);
    folders[name] = path.join(out, 'layers');
  }
  const forms = path.join(dir, 'pellix30-forms');
  fs.cpSync(folders['pellix30-mono'], forms, { recursive: true });
  for (const [layer, make] of Object.entries(FORMS)) {
    const file = path.join(forms, `${layer}.png`);
    if (fs.existsSync(file)) fs.writeFileSync(file, make(monoPixels(fs.readFileSync(file))));
  }
  folders['pellix30-forms'] = forms;
  return folders;
}

// This machine's layerpack (the prebuilt one when it is there) and the arm64 one, as
// [name, command, leading arguments].
function packers(root) {
  const { programPath } = require('../../lib/native/loader');
  const prebuilt = path.join(root, 'prebuilds', 'linux-x64', 'layerpack');
  const native = fs.existsSync(prebuilt) ? prebuilt : programPath('layerpack');
  if (!native) throw new Error('no layerpack for this machine: build it first (npm run build)');
  const arm64 = path.join(root, 'prebuilds', TARGET, 'layerpack');
  if (!fs.existsSync(arm64)) throw new Error(`no ${path.relative(root, arm64)}: run node scripts/prebuild.js --target ${TARGET}`);
  return [['linux-x64', native, []], [TARGET, QEMU, [arm64]]];
}

// Packs each layer folder with both layerpacks and compares the files byte for byte.
// Returns [{ name, ok, detail }], one per folder.
function checkLayerpack({ root = ROOT, dir } = {}) {
  const scratch = dir || fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'vatcore-arm64-'));
  try {
    const programs = packers(root);
    const results = [];
    for (const [name, folder] of Object.entries(makeFolders(scratch))) {
      const files = programs.map(([target, cmd, lead]) => {
        const out = path.join(scratch, `${name}.${target}.v3d`);
        const r = run(cmd, [...lead, folder, out]);
        return { target, out, r };
      });
      const failed = files.find(({ r }) => r.status !== 0);
      if (failed) {
        results.push({ name, ok: false, detail: `${failed.target} layerpack failed: ${tail(failed.r)}` });
        continue;
      }
      const [a, b] = files.map(({ out }) => fs.readFileSync(out));
      let at = 0;
      while (at < a.length && at < b.length && a[at] === b[at]) at++;
      const same = a.length === b.length && at === a.length;
      results.push({ name, ok: same, detail: same ? `${a.length} bytes alike` : `first difference at byte ${at} (${a.length} and ${b.length} bytes)` });
    }
    return results;
  } finally {
    if (!dir) fs.rmSync(scratch, { recursive: true, force: true });
  }
}

// The check of scripts/cross/test.js: null when every folder packs alike, else what differs.
function layerpackAlike({ root = ROOT, log = console.log } = {}) {
  const start = Date.now();
  let results;
  try {
    results = checkLayerpack({ root });
  } catch (e) {
    return `the arm64 layerpack could not be compared: ${e.message}`;
  }
  for (const { name, ok, detail } of results) log(`${ok ? 'ok  ' : 'FAIL'} layerpack ${name}: ${detail}`);
  log(`layerpack files compared with linux-x64  ${((Date.now() - start) / 1000).toFixed(1)} s`);
  const different = results.filter(({ ok }) => !ok);
  return different.length ? `the arm64 layerpack packs differently: ${different.map(({ name, detail }) => `${name} (${detail})`).join('; ')}` : null;
}

module.exports = { TARGET, checkLayerpack, makeFolders, layerpackAlike };
