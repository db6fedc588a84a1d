'use strict';
// `vatcore info`: what a printer's file holds (header, parameters or settings, layers) and
// whether every layer decodes, printed line by line: the Pellix layer file by its records, every
// other format through its reader.
const fs = require('node:fs');
const { readLayerFile, openLayerFile, SLOT_NAMES, SETTING_SLOTS } = require('../io/layerfile');
const { openRegular } = require('../io/input');
const { SETTINGS } = require('../pipeline/printers');

const LAYER_FILE_MAGIC = 'Vantry3D';

// Whether `file` (a regular file: anything else is refused here) starts as a layer file does.
function isLayerFile(file) {
  const { fd, size } = openRegular(file);
  try {
    const head = Buffer.alloc(LAYER_FILE_MAGIC.length);
    const got = size === 0 ? 0 : fs.readSync(fd, head, 0, head.length, 0);
    return got === head.length && head.toString('latin1') === LAYER_FILE_MAGIC;
  } finally {
    fs.closeSync(fd);
  }
}

// A reader of any file `info` reads (contract of the print file readers: { format, version,
// width, height, layerCount, header, settings, previews, layer(i), close() }) and the format
// module, null for the layer file: { reader, module }. Throws a one-line Error.
async function openPrintFile(file) {
  if (isLayerFile(file)) return { reader: openLayerFile(file), module: null };
  const { sniffFile } = require('../io/printfiles');
  const module = await sniffFile(file);
  return { reader: await module.open(file), module };
}

// The units of the job settings the readers give, for the lines of `info`.
const SETTING_UNITS = {
  exposure: 's', bottomExposure: 's', bottomLayers: 'layers', lightOff: 's', bottomLightOff: 's',
  liftHeight: 'mm', bottomLiftHeight: 'mm', secondLiftHeight: 'mm', layerHeight: 'mm',
  liftSpeed: 'mm/min', bottomLiftSpeed: 'mm/min', retractSpeed: 'mm/min',
};

// A header field's value as one short line of text.
function shown(v) {
  if (typeof v === 'number') return Number.isInteger(v) ? String(v) : String(Number(v.toPrecision(7)));
  if (typeof v === 'bigint' || typeof v === 'boolean') return String(v);
  if (typeof v === 'string') return JSON.stringify(v);
  if (Buffer.isBuffer(v) || ArrayBuffer.isView(v)) return `${v.length} bytes`;
  if (Array.isArray(v)) return v.map(shown).join(', ');
  if (v instanceof Date) return v.toISOString();
  return v === null || v === undefined ? '' : JSON.stringify(v);
}

// Prints what the print file open in `reader` holds, then decodes every layer; throws a
// one-line Error when a layer does not decode (after the check's lines).
async function printReader(file, { reader, module }, print) {
  const size = fs.statSync(file).size;
  print(`${file}: ${size} bytes, ${module ? module.title : 'Vantry3D layer file'} version ${reader.version}`);
  const previews = reader.previews.map((p) => `${p.name} ${p.width} x ${p.height}`).join(', ');
  print(`layers: ${reader.layerCount} of ${reader.width} x ${reader.height} pixels; previews: ${previews || 'none'}`);
  print('header:');
  for (const [name, value] of reader.header) print(`  ${String(name).padEnd(28)} ${shown(value)}`);
  print('settings:');
  for (const [key, value] of Object.entries(reader.settings)) print(`  ${key.padEnd(28)} ${shown(value)}${SETTING_UNITS[key] ? ` ${SETTING_UNITS[key]}` : ''}`);
  let lit = 0;
  const bad = [];
  for (let i = 0; i < reader.layerCount; i++) {
    try {
      const grey = await reader.layer(i);
      for (let k = 0; k < grey.length; k++) if (grey[k] !== 0) lit++;
    } catch (e) {
      bad.push({ layer: i + 1, reason: String(e.message).split('\n')[0] });
    }
  }
  if (bad.length === 0) {
    print(`check: all ${reader.layerCount} layers decode to ${reader.width * reader.height} pixels (${lit} lit in all)`);
    return;
  }
  for (const b of bad.slice(0, 5)) print(`check: layer ${b.layer}: ${b.reason}`);
  if (bad.length > 5) print(`check: ${bad.length - 5} more bad layers`);
  throw new Error(`${file}: ${bad.length} bad layer(s)`);
}

// The header lines: size, magic, version and machine type; layer count, layer and preview size.
function printHeader(file, info, print) {
  const h = info.header;
  print(`${file}: ${info.size} bytes, ${h.magic} version 0x${(h.version >>> 0).toString(16)}, machine type ${h.machineType}`);
  print(`layers: ${info.layerCount} of ${info.parameters[2]} x ${info.parameters[3]} pixels; preview ${info.preview.width} x ${info.preview.height}`);
}

// Every named parameter slot, then the printer settings in their own units.
function printParameters(info, print) {
  print('parameters:');
  info.parameters.forEach((v, k) => {
    if (SLOT_NAMES[k] !== undefined) print(`  ${String(k).padStart(2)} ${SLOT_NAMES[k].padEnd(28)} ${Number(v.toPrecision(7))}`);
  });
  print('printer settings:');
  for (const [key, slot] of Object.entries(SETTING_SLOTS)) {
    const { unit, what } = SETTINGS[key];
    const v = Number(info.parameters[slot].toPrecision(7));
    const shown = unit === 'ms' ? `${Number((v / 1000).toPrecision(7))} s` : `${v} ${unit}`;
    print(`  ${key.padEnd(28)} ${shown.padEnd(14)} ${what}`);
  }
}

// The check's lines for a file with faults (the first five runs of bad layers, the rest
// counted); returns what is wrong, for the error the command ends with.
function printFaults(info, print) {
  const l = info.layers;
  // Runs of bad layers with one reason are one line each.
  const where = (b) => (b.layer === 0 ? 'header' : b.last > b.layer ? `layers ${b.layer}–${b.last}` : `layer ${b.layer}`);
  for (const b of l.bad.slice(0, 5)) print(`check: ${where(b)}: ${b.reason}`);
  const shown = l.bad.slice(0, 5).reduce((n, b) => n + (b.layer > 0 ? b.last - b.layer + 1 : 0), 0);
  if (l.badLayers > shown) print(`check: ${l.badLayers - shown} more bad layers`);
  if (info.trailingBytes) print(`check: ${info.trailingBytes} bytes after the last record`);
  const badLayers = l.badLayers;
  const badHeader = l.bad.some((b) => b.layer === 0);
  return [badHeader && 'a bad header', badLayers && `${badLayers} bad layer record(s)`, info.trailingBytes && 'unexpected bytes after the last record'].filter(Boolean);
}

// Prints what the print file `file` holds; throws a one-line Error when it does not all decode.
async function printInfo(file, print = console.log) {
  if (!isLayerFile(file)) {
    const { sniffFile } = require('../io/printfiles');
    const module = await sniffFile(file);
    const reader = await module.open(file);
    try {
      await printReader(file, { reader, module }, print);
    } finally {
      reader.close();
    }
    return;
  }
  printLayerFile(file, print);
}

// Prints what the layer file `file` holds; throws a one-line Error when it does not all decode.
function printLayerFile(file, print) {
  const info = readLayerFile(file);
  printHeader(file, info, print);
  printParameters(info, print);
  const l = info.layers;
  if (l.bad.length === 0 && info.trailingBytes === 0) {
    print(`check: all ${l.checked} layer records decode to ${l.expectedPixels} pixels (${l.litPixels} lit in all)`);
    return;
  }
  const problems = printFaults(info, print);
  throw new Error(`${file}: ${problems.join(', ')}`);
}

module.exports = { printInfo, openPrintFile, isLayerFile };
