'use strict';
// Reads a "Vantry3D" layer file as layerpack writes it, and checks every layer record.
const fs = require('node:fs');
const { openRegular } = require('./input');

const HEADER_BYTES = 180;
const PREVIEW_BYTES = 120 * 150 * 2;

// Layer width and height in the file of each machine type.
const MACHINE_PIXELS = { 10: [480, 854], 30: [1440, 2560] };

// Names of the 34 parameter slots.
const SLOT_NAMES = {
  0: 'pixels per mm (x)', 1: 'pixels per mm (y)', 2: 'layer width', 3: 'layer height',
  4: 'layer thickness (ZThick)', 5: 'layerTime_ms', 6: 'bottomLayerTime_ms', 7: 'fixed 7',
  8: 'materialStableTime_ms', 9: 'bottomMaterialStableTime_ms', 10: 'bottomLayerHigh', 11: 'fixed 11',
  12: 'liftDistance', 13: 'liftDistance2', 14: 'liftSpeed', 15: 'liftSpeed (again)',
  16: 'liftBottomSpeed', 17: 'liftBottomSpeed (again)', 30: 'build height',
};

// The parameter slot of each printer setting (the "parameter.cfg" keys of lib/pipeline/printers.js).
const SETTING_SLOTS = {
  layerTime_ms: 5,
  bottomLayerTime_ms: 6,
  materialStableTime_ms: 8,
  bottomMaterialStableTime_ms: 9,
  bottomLayerHigh: 10,
  liftDistance: 12,
  liftDistance2: 13,
  liftSpeed: 14,
  liftBottomSpeed: 16,
};

// Decodes one run-length record: consecutive bytes with the same high nibble (the level) are the
// base-16 digits of one run's length. Returns { pixels, litPixels, runs }.
function decodeRecord(bytes) {
  let pixels = 0;
  let litPixels = 0;
  let runs = 0;
  forEachRun(bytes, (level, length) => {
    pixels += length;
    if (level !== 0) litPixels += length;
    runs++;
  });
  return { pixels, litPixels, runs };
}

// Walks the runs of one run-length record in order: `visit(level, length)` for each, the level
// the high nibble its bytes share, the length their low nibbles, most significant first.
function forEachRun(bytes, visit) {
  let i = 0;
  while (i < bytes.length) {
    const level = bytes[i] & 0xf0;
    let length = 0;
    while (i < bytes.length && (bytes[i] & 0xf0) === level) {
      length = length * 16 + (bytes[i] & 0x0f);
      i++;
    }
    visit(level, length);
  }
}

const EMPTY = { pixels: 0, litPixels: 0, runs: 0 };

// Bad layers kept as ranges; past this many ranges only the count of bad layers grows.
const MAX_BAD_RANGES = 1000;

// The bad layers of a file: runs of consecutive layers with the same reason are one range
// { layer, last, reason } (last === layer for one layer; layer 0 is the header).
class BadLayers {
  constructor() {
    this.list = [];
    this.layerCount = 0; // bad layer records (not the header)
  }

  add(layer, reason, last = layer) {
    if (layer > 0) this.layerCount += last - layer + 1;
    const prev = this.list[this.list.length - 1];
    if (layer > 0 && prev && prev.layer > 0 && prev.reason === reason && prev.last === layer - 1) {
      prev.last = last;
      return;
    }
    if (this.list.length < MAX_BAD_RANGES) this.list.push({ layer, last, reason });
  }
}

// Reads a file through a window of 64 KiB, so that many short records cost few reads.
class WindowReader {
  constructor(fd, size) {
    this.fd = fd;
    this.size = size;
    this.window = Buffer.alloc(Math.min(64 * 1024, size));
    this.start = 0;
    this.end = 0;
  }

  // The little-endian int32 at `at` (the caller has checked that it is in the file).
  int32(at) {
    if (at < this.start || at + 4 > this.end) this.fill(at);
    return this.window.readInt32LE(at - this.start);
  }

  fill(at) {
    this.start = at;
    this.end = at + fs.readSync(this.fd, this.window, 0, Math.min(this.window.length, this.size - at), at);
  }

  // `n` bytes at `at` (the caller has checked that they are in the file), valid until the next call.
  bytes(at, n) {
    if (at >= this.start && at + n <= this.end) return this.window.subarray(at - this.start, at - this.start + n);
    if (n > this.window.length) {
      const record = Buffer.alloc(n);
      fs.readSync(this.fd, record, 0, n, at);
      return record;
    }
    this.fill(at);
    return this.window.subarray(0, n);
  }
}

// The header of the layer file open at `fd` (`size` bytes): { header, parameters (34 floats),
// layerCount, preview: { width, height } }. Throws a one-line Error for a file that is no layer
// file or ends inside the header.
function readHeader(fd, size, file) {
  const head = Buffer.alloc(HEADER_BYTES);
  const got = size === 0 ? 0 : fs.readSync(fd, head, 0, HEADER_BYTES, 0);
  if (got < 8 || head.toString('latin1', 0, 8) !== 'Vantry3D') throw new Error(`${file} is not a Vantry3D layer file`);
  if (got < HEADER_BYTES) throw new Error(`${file} is truncated: ${size} bytes, the header alone needs ${HEADER_BYTES}`);
  const header = {
    magic: 'Vantry3D',
    version: head.readInt32LE(8),
    one: head.readInt32LE(12),
    machineType: head.readInt32LE(16),
    zero: head.readInt32LE(20),
    parameterCount: head.readInt32LE(24),
  };
  const parameters = [];
  for (let k = 0; k < 34; k++) parameters.push(head.readFloatLE(28 + 4 * k));
  const layerCount = head.readInt32LE(164);
  const preview = { width: head.readInt32LE(172), height: head.readInt32LE(176) };
  return {
    header, parameters, layerCount, preview,
  };
}

// Checks the header's machine type, layer size and preview size, adding what is wrong to `bad`
// as layer 0; returns the pixels each layer record must decode to.
function checkHeader({ header, parameters, preview }, bad) {
  // Each machine type has one layer size; the size slots must agree with it.
  const machine = MACHINE_PIXELS[header.machineType];
  const expectedPixels = machine ? machine[0] * machine[1] : Math.round(parameters[2]) * Math.round(parameters[3]);
  if (!machine) bad.add(0, `unknown machine type ${header.machineType}`);
  else if (parameters[2] !== machine[0] || parameters[3] !== machine[1]) {
    bad.add(0, `layer size slots ${parameters[2]} x ${parameters[3]} differ from machine type ${header.machineType} (${machine[0]} x ${machine[1]})`);
  }
  if (preview.width !== 120 || preview.height !== 150) bad.add(0, `preview is ${preview.width} x ${preview.height}, not 120 x 150`);
  return expectedPixels;
}

// Decodes the `layerCount` records from `at` on through `reader` (a file of `size` bytes),
// counting into `layers` and adding the bad ones to `bad`; returns where the records end.
function checkRecords(reader, size, at, layerCount, layers, bad) {
  const { expectedPixels } = layers;
  let reasonPixels = -1;
  let reason = '';
  for (let layer = 1; layer <= layerCount; layer++) {
    // Every record takes at least its 4-byte length: those the file ends before are one range.
    if (at + 4 > size) {
      bad.add(layer, layer === layerCount ? 'the file ends before this record' : 'the file ends before these records', layerCount);
      return size;
    }
    const n = reader.int32(at);
    at += 4;
    if (n < 0 || at + n > size) { bad.add(layer, `record of ${n} bytes runs past the end of the file`); return size; }
    const decoded = n === 0 ? EMPTY : decodeRecord(reader.bytes(at, n));
    at += n;
    layers.checked++;
    layers.litPixels += decoded.litPixels;
    if (decoded.pixels !== expectedPixels) {
      // One reason string per pixel count in a row, so that a run of like records merges at once.
      if (decoded.pixels !== reasonPixels) { reasonPixels = decoded.pixels; reason = `decodes to ${reasonPixels} pixels, not ${expectedPixels}`; }
      bad.add(layer, reason);
    }
  }
  return at;
}

// Reads `file` one record at a time. Returns { header, parameters (34 floats), layerCount,
// preview: { width, height }, layers: { checked, litPixels, bad: [{ layer, last, reason }],
// badLayers }, trailingBytes }: runs of bad layers with one reason are one range, and the records
// the file ends before are one range however many the header claims, so the time and memory
// taken follow the file's size. Throws a one-line Error when the file cannot be read, is not a
// regular file or is not a layer file.
function readLayerFile(file) {
  const { fd, size } = openRegular(file);
  try {
    const read = readHeader(fd, size, file);
    const { layerCount, preview } = read;
    const bad = new BadLayers();
    const expectedPixels = checkHeader(read, bad);
    const layers = { checked: 0, litPixels: 0, bad: bad.list, badLayers: 0, expectedPixels };
    let at = HEADER_BYTES + preview.width * preview.height * 2;
    // A preview size that is negative or larger than the file leaves no place for the records.
    if (preview.width < 0 || preview.height < 0 || at > size) at = size;
    at = checkRecords(new WindowReader(fd, size), size, at, layerCount, layers, bad);
    layers.badLayers = bad.layerCount;
    return {
      file, size, header: read.header, parameters: read.parameters, layerCount, preview, layers, trailingBytes: Math.max(0, size - at),
    };
  } finally {
    fs.closeSync(fd);
  }
}

// Decodes one run-length record into `grey` (W × H bytes, row-major): each level L (high
// nibble) as the grey L × 17, so that 0xF0 is full white. Throws a one-line Error naming the
// layer when the runs do not make exactly W × H pixels.
function decodeRecordInto(bytes, grey, what) {
  let at = 0;
  forEachRun(bytes, (level, length) => {
    if (at + length > grey.length) throw new Error(`${what} runs past the ${grey.length} pixels of a layer`);
    grey.fill(level | (level >> 4), at, at + length);
    at += length;
  });
  if (at !== grey.length) throw new Error(`${what} decodes to ${at} pixels, not ${grey.length}`);
  return grey;
}

// Opens a layer file as the print file readers are opened (`vatcore extract`): { format,
// version, width, height, layerCount, header, settings, previews, layer(i), close() }. The
// record offsets are found at once (each checked against the file's size); layer(i) decodes
// record i + 1 fully. Throws a one-line Error for a file that is no layer file, has a bad header
// or whose records run past its end.
function openLayerFile(file) {
  const { fd, size } = openRegular(file);
  try {
    const read = readHeader(fd, size, file);
    const bad = new BadLayers();
    const pixels = checkHeader(read, bad);
    if (bad.list.length) throw new Error(`${file}: ${bad.list[0].reason}`);
    const [width, height] = MACHINE_PIXELS[read.header.machineType];
    if (read.layerCount < 0 || read.layerCount > (size - HEADER_BYTES - PREVIEW_BYTES) / 4) {
      throw new Error(`${file}: the layer count ${read.layerCount} does not fit the file's ${size} bytes`);
    }
    const reader = new WindowReader(fd, size);
    const offsets = [];
    let at = HEADER_BYTES + PREVIEW_BYTES;
    for (let layer = 1; layer <= read.layerCount; layer++) {
      const n = at + 4 <= size ? reader.int32(at) : -1;
      if (n < 0 || at + 4 + n > size) throw new Error(`${file}: layer ${layer} runs past the end of the file`);
      offsets.push([at + 4, n]);
      at += 4 + n;
    }
    const rgb = Buffer.alloc(PREVIEW_BYTES);
    fs.readSync(fd, rgb, 0, PREVIEW_BYTES, HEADER_BYTES);
    const rgba = Buffer.alloc(120 * 150 * 4);
    for (let i = 0; i < 120 * 150; i++) {
      const v = rgb.readUInt16BE(2 * i);
      const r = v >> 11;
      const g = (v >> 5) & 63;
      const b = v & 31;
      rgba.set([(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2), 255], 4 * i);
    }
    return {
      format: 'pellix',
      version: read.header.version,
      width,
      height,
      layerCount: read.layerCount,
      greyLevels: 16,
      header: Object.entries(read.header),
      settings: Object.fromEntries(Object.entries(SETTING_SLOTS).map(([k, slot]) => [k, read.parameters[slot]])),
      previews: [{ name: 'preview', width: 120, height: 150, rgba }],
      layer(i) {
        const [pos, n] = offsets[i];
        return decodeRecordInto(reader.bytes(pos, n), new Uint8Array(pixels), `${file}: layer ${i + 1}`);
      },
      close() { fs.closeSync(fd); },
    };
  } catch (e) {
    fs.closeSync(fd);
    throw e;
  }
}

module.exports = {
  readLayerFile, openLayerFile, decodeRecord, decodeRecordInto, SLOT_NAMES, SETTING_SLOTS, PREVIEW_BYTES,
};
