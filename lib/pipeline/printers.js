'use strict';
// The printers vatcore slices for, and the "parameter.cfg" that layerpack checks them by.
const { quote } = require('../io/input');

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
  bottomLayerHigh: 6,
  liftDistance: 5,
  liftDistance2: 2,
  liftSpeed: 60,
  liftBottomSpeed: 30,
};

// Every printer setting "parameter.cfg" carries besides the machine's own keys: its unit, what it
// means, the command-line option that sets it, and the range the printers accept. layerpack
// copies any number into the file; the ranges are those of the printers' own menus, so that a
// file never asks the machine for what it cannot do (an exposure of a few milliseconds, a lift
// past the Z travel, a speed the motor stalls at).
const SETTINGS = {
  layerTime_ms: { unit: 'ms', option: 'exposure', what: 'exposure of each layer', min: 500, max: 120000 },
  bottomLayerTime_ms: { unit: 'ms', option: 'bottom-exposure', what: 'exposure of each bottom layer', min: 1000, max: 300000 },
  materialStableTime_ms: { unit: 'ms', option: 'rest', what: 'rest before each exposure, for the resin to settle', min: 0, max: 60000 },
  bottomMaterialStableTime_ms: { unit: 'ms', option: 'bottom-rest', what: 'rest before each bottom exposure', min: 0, max: 60000 },
  bottomLayerHigh: { unit: 'layers', option: 'bottom-layers', what: 'number of bottom layers, exposed longer to hold on the plate', min: 0, max: 100, integer: true },
  liftDistance: { unit: 'mm', option: 'lift-height', what: 'lift after each layer', min: 0.5, max: 20 },
  liftDistance2: { unit: 'mm', option: 'second-lift-height', what: 'second, slow stage of the lift', min: 0, max: 20 },
  liftSpeed: { unit: 'mm/min', option: 'lift-speed', what: 'lift speed', min: 10, max: 600 },
  liftBottomSpeed: { unit: 'mm/min', option: 'bottom-lift-speed', what: 'lift speed of the bottom layers', min: 10, max: 600 },
};

// Checks printer settings `values` (key → number) against SETTINGS; throws a one-line Error
// naming the first unknown key or the first value out of range, with the range. Only the own
// keys of `values` count, "__proto__" and the names of Object's own methods included (unknown
// keys all). `source` says where the values come from, for the message ("--settings s.json",
// "options"); a value is quoted by at most 40 characters.
function checkSettings(values, source) {
  for (const [key, value] of Object.entries(values)) {
    const s = Object.hasOwn(SETTINGS, key) ? SETTINGS[key] : undefined;
    if (!s) throw new Error(`${source}: unknown setting ${quote(key)} (known: ${Object.keys(SETTINGS).join(', ')})`);
    const range = `${s.min} to ${s.max} ${s.unit}`;
    if (typeof value === 'number' && !Number.isFinite(value)) {
      throw new Error(`${source}: ${key} is not a finite number (too large to hold); it must be ${range}`);
    }
    if (typeof value !== 'number') throw new Error(`${source}: ${key} must be a number of ${s.unit} (${range}), not ${quote(value)}`);
    if (s.integer && !Number.isInteger(value)) throw new Error(`${source}: ${key} must be a whole number of ${s.unit}, not ${value}`);
    if (value < s.min || value > s.max) {
      throw new Error(`${source}: ${key} ${value} ${s.unit} is out of range (${range})`);
    }
  }
  return values;
}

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

module.exports = {
  PRINTERS, printerByName, parameterText, DEFAULT_EXPOSURE, SETTINGS, checkSettings,
};
