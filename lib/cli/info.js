'use strict';
// `vatcore info`: what a layer file holds (header, parameters, printer settings) and whether
// every layer record decodes, printed line by line.
const { readLayerFile, SLOT_NAMES, SETTING_SLOTS } = require('../io/layerfile');
const { SETTINGS } = require('../pipeline/printers');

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

// Prints what the layer file `file` holds; throws a one-line Error when it does not all decode.
function printInfo(file, print = console.log) {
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

module.exports = { printInfo };
