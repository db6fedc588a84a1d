'use strict';
// Reads a "Vantry3D" layer file as layerpack writes it, and checks every layer record.
const fs = require('node:fs');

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

// The parameter slot of each printer setting (the "parameter.cfg" keys of lib/printers.js).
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
  let i = 0;
  while (i < bytes.length) {
    const level = bytes[i] & 0xf0;
    let length = 0;
    while (i < bytes.length && (bytes[i] & 0xf0) === level) {
      length = length * 16 + (bytes[i] & 0x0f);
      i++;
    }
    pixels += length;
    if (level !== 0) litPixels += length;
    runs++;
  }
  return { pixels, litPixels, runs };
}

// Reads `file` one record at a time. Returns { header, parameters (34 floats), layerCount,
// preview: { width, height }, layers: { checked, litPixels, bad: [{ layer, reason }] },
// trailingBytes }. Throws a one-line Error when the file cannot be read or is not a layer file.
function readLayerFile(file) {
  let fd;
  try {
    fd = fs.openSync(file, 'r');
  } catch (e) {
    throw new Error(`cannot read ${file}: ${e.code === 'ENOENT' ? 'no such file' : e.message}`);
  }
  try {
    const size = fs.fstatSync(fd).size;
    if (fs.fstatSync(fd).isDirectory()) throw new Error(`cannot read ${file}: it is a folder`);
    const head = Buffer.alloc(HEADER_BYTES);
    const got = fs.readSync(fd, head, 0, HEADER_BYTES, 0);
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
    // Each machine type has one layer size; the size slots must agree with it.
    const machine = MACHINE_PIXELS[header.machineType];
    const expectedPixels = machine ? machine[0] * machine[1] : Math.round(parameters[2]) * Math.round(parameters[3]);
    const layers = { checked: 0, litPixels: 0, bad: [], expectedPixels };
    if (!machine) layers.bad.push({ layer: 0, reason: `unknown machine type ${header.machineType}` });
    else if (parameters[2] !== machine[0] || parameters[3] !== machine[1]) {
      layers.bad.push({ layer: 0, reason: `layer size slots ${parameters[2]} x ${parameters[3]} differ from machine type ${header.machineType} (${machine[0]} x ${machine[1]})` });
    }
    let at = HEADER_BYTES + preview.width * preview.height * 2;
    if (preview.width !== 120 || preview.height !== 150) layers.bad.push({ layer: 0, reason: `preview is ${preview.width} x ${preview.height}, not 120 x 150` });
    // A preview size that is negative or larger than the file leaves no place for the records.
    if (preview.width < 0 || preview.height < 0 || at > size) at = size;
    const countBytes = Buffer.alloc(4);
    let record = Buffer.alloc(64 * 1024);
    for (let layer = 1; layer <= layerCount; layer++) {
      if (fs.readSync(fd, countBytes, 0, 4, at) < 4) { layers.bad.push({ layer, reason: 'the file ends before this record' }); at = size; break; }
      const n = countBytes.readInt32LE(0);
      at += 4;
      if (n < 0 || at + n > size) { layers.bad.push({ layer, reason: `record of ${n} bytes runs past the end of the file` }); at = size; break; }
      if (n > record.length) record = Buffer.alloc(n);
      fs.readSync(fd, record, 0, n, at);
      at += n;
      const decoded = decodeRecord(record.subarray(0, n));
      layers.checked++;
      layers.litPixels += decoded.litPixels;
      if (decoded.pixels !== expectedPixels) layers.bad.push({ layer, reason: `decodes to ${decoded.pixels} pixels, not ${expectedPixels}` });
    }
    return { file, size, header, parameters, layerCount, preview, layers, trailingBytes: Math.max(0, size - at) };
  } finally {
    fs.closeSync(fd);
  }
}

module.exports = {
  readLayerFile, decodeRecord, SLOT_NAMES, SETTING_SLOTS, PREVIEW_BYTES,
};
