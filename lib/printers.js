'use strict';
// The printers vatcore slices for, and the "parameter.cfg" that layerpack checks them by.

// Each printer: the layer image size and pixel pitch the slicer renders at, the declared machine
// size exactly as layerpack's machine check wants it (text, millimetres), and the build height.
const PRINTERS = {
  Pellix10: {
    name: 'Pellix10', width: 960, height: 1708, machineX: '55.44', machineY: '98.637', machineZ: '140',
    // 55.44 mm over 960 pixels: layerpack scales these layers to 480 × 854 in the file.
    pitch: 55.44 / 960, buildHeight: 140, filePixels: [480, 854],
  },
  Pellix30: {
    name: 'Pellix30', width: 1440, height: 2560, machineX: '68.04', machineY: '120.96', machineZ: '170',
    pitch: 0.04725, buildHeight: 170, filePixels: [1440, 2560],
  },
};

// Returns the printer named `name` (exact case) or throws a one-line Error listing the known ones.
function printerByName(name) {
  if (!Object.prototype.hasOwnProperty.call(PRINTERS, name)) {
    throw new Error(`unknown printer "${name}" (known: ${Object.keys(PRINTERS).join(', ')})`);
  }
  return PRINTERS[name];
}

// Exposure and lift settings written to "parameter.cfg" unless the caller gives others.
const DEFAULT_EXPOSURE = {
  layerTime_ms: 8000,
  bottomLayerTime_ms: 60000,
  materialStableTime_ms: 1000,
  bottomMaterialStableTime_ms: 1000,
  bottomLayerHigh: 0.3,
  liftDistance: 5,
  liftDistance2: 2,
  liftSpeed: 60,
  liftBottomSpeed: 30,
};

// Writes a number as layerpack reads floats: always with a decimal point.
const asFloat = (v) => (Number.isInteger(v) ? v.toFixed(1) : String(v));

// The text of "parameter.cfg" for `printer`, `layerCount` layers of `layerHeight` mm.
function parameterText(printer, layerCount, layerHeight, exposure = {}) {
  const e = { ...DEFAULT_EXPOSURE, ...exposure };
  const lines = [
    `machineName:${printer.name}`,
    `machineX:${printer.machineX}`,
    `machineY:${printer.machineY}`,
    `machineZ:${printer.machineZ}`,
    `resolutionX:${printer.width}`,
    `resolutionY:${printer.height}`,
    `totalLayer:${layerCount}`,
    `ZThick:${asFloat(layerHeight)}`,
  ];
  for (const [key, value] of Object.entries(e)) lines.push(`${key}:${asFloat(value)}`);
  return lines.join('\n') + '\n';
}

module.exports = { PRINTERS, printerByName, parameterText, DEFAULT_EXPOSURE };
