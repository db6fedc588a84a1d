'use strict';
// `vatcore printers`: the built-in printers, one line each, or as JSON.
const { PRINTERS, formatGreys } = require('../pipeline/printers');
const { plateSize } = require('../native/slicer');

// Millimetres for people: at most 3 decimals, no trailing zeros.
const mm = (v) => String(Number(v.toFixed(3)));

// What `vatcore printers --json` says of `printer`.
function printerFacts(printer) {
  const [x, y, z] = plateSize(printer);
  return {
    name: printer.name,
    resolution: [printer.width, printer.height],
    pixelSize_um: [printer.pitchX, printer.pitchY].map((p) => Number((p * 1000).toFixed(3))),
    buildVolume_mm: [x, y, z].map((v) => Number(v.toFixed(3))),
    orientation: printer.orientation,
    mirror: [printer.mirrorX, printer.mirrorY],
    format: printer.format,
    ...(printer.formatVersion !== undefined ? { formatVersion: printer.formatVersion } : {}),
    extension: printer.extension,
    greyLevels: formatGreys(printer),
  };
}

// The lines of `vatcore printers`: a header, then one aligned line per printer.
function printerLines(printers = Object.values(PRINTERS)) {
  const rows = [['printer', 'pixels', 'pixel (µm)', 'build volume (mm)', 'file', 'greys']];
  for (const p of printers.map(printerFacts)) {
    rows.push([
      p.name,
      p.resolution.join(' × '),
      p.pixelSize_um.map(mm).join(' × '),
      p.buildVolume_mm.map(mm).join(' × '),
      `${p.format}${p.formatVersion !== undefined ? ` v${p.formatVersion}` : ''} (${p.extension})`,
      String(p.greyLevels),
    ]);
  }
  const widths = rows[0].map((_, k) => Math.max(...rows.map((r) => r[k].length)));
  return rows.map((r) => r.map((cell, k) => (k === r.length - 1 ? cell : cell.padEnd(widths[k]))).join('  '));
}

// Prints the built-in printers on standard output.
function printPrinters({ json = false } = {}) {
  if (json) console.log(JSON.stringify(Object.values(PRINTERS).map(printerFacts), null, 2));
  else console.log(printerLines().join('\n'));
}

module.exports = { printPrinters, printerFacts, printerLines };
