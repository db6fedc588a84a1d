'use strict';
// The printers vatcore slices for, and the "parameter.cfg" that layerpack checks Pellix printers
// by. Each printer is a profile, a small JSON file: the built-in ones in lib/printers/, any other
// given with --printer-file. A profile is checked whole when it is read; a bad one is refused in
// one line naming the file, the key and what it must be.
const fs = require('node:fs');
const path = require('node:path');
const { quote, readSmallFile, parseJson } = require('../io/input');

// Exposure and lift settings written to "parameter.cfg" unless the caller gives others (Pellix's
// defaults); a profile's "settings" change these per printer.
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

// Settings the Pellix "parameter.cfg" does not hold, which other printers' files do; their
// common defaults.
const OTHER_DEFAULTS = {
  bottomLiftDistance: 5,
  retractSpeed: 150,
  lightPwm: 255,
};

// Every printer setting: its unit, what it means, the command-line option that sets it, and the
// range the printers accept. The keys are Pellix's "parameter.cfg" keys, then the others.
// layerpack copies any number into the file; the ranges are those of the printers' own menus, so
// that a file never asks the machine for what it cannot do (an exposure of a few milliseconds, a
// lift past the Z travel, a speed the motor stalls at). A profile may narrow a range, never
// widen it.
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
  bottomLiftDistance: { unit: 'mm', option: 'bottom-lift-height', what: 'lift after each bottom layer', min: 0.5, max: 20 },
  retractSpeed: { unit: 'mm/min', option: 'retract-speed', what: 'speed of the plate back down after a lift', min: 10, max: 600 },
  lightPwm: { unit: 'PWM', option: 'light-pwm', what: 'light intensity (255: full)', min: 1, max: 255, integer: true },
};

// The common defaults of every setting.
const COMMON_DEFAULTS = { ...DEFAULT_EXPOSURE, ...OTHER_DEFAULTS };

// The file formats a profile may name, and the file extension each writes unless the profile
// names another; `greys` the grey levels the format keeps in its layer data.
const FORMATS = {
  pellix: { extension: '.v3d', greys: 16 },
  sl1: { extension: '.sl1' },
  goo: { extension: '.goo' },
  pwmx: { extension: '.pwmx' },
  photons: { extension: '.photons' },
  cbddlp: { extension: '.cbddlp' },
  ctb: { extension: '.ctb' },
};

// The largest profile file read, and how deep its JSON may nest.
const PROFILE_LIMIT = { bytes: 64 * 1024, depth: 8 };
// The largest image side and pixel count a print file can hold.
const MAX_SIDE = 65535;
const MAX_PIXELS = 2 ** 31;

const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);
const isWhole = (v, min, max) => Number.isInteger(v) && v >= min && v <= max;
const isText = (v, max) => typeof v === 'string' && v.length >= 1 && v.length <= max && !/[\u0000-\u001f\u007f]/.test(v);
const pair = (v, test) => Array.isArray(v) && v.length === 2 && v.every(test);

// What each key of a profile must be: [test, what it must be]. `only` names the one format the
// key belongs to.
const PROFILE_KEYS = {
  name: { test: (v) => isText(v, 64), must: 'a name (text of 1 to 64 characters, no control characters)', required: true },
  resolution: {
    test: (v) => pair(v, (n) => isWhole(n, 1, MAX_SIDE)) && v[0] * v[1] <= MAX_PIXELS,
    must: `two whole numbers of pixels, 1 to ${MAX_SIDE} each and at most 2^31 in all (columns, rows of the image the file holds)`,
    required: true,
  },
  pixelSize: { test: (v) => pair(v, (n) => isNumber(n) && n > 0 && n <= 10), must: 'two numbers above 0 (mm along x and along y)', required: true },
  buildHeight: { test: (v) => isNumber(v) && v > 0 && v <= 2000, must: 'a number of mm above 0 and at most 2000', required: true },
  orientation: { test: (v) => v === 'landscape' || v === 'portrait', must: '"landscape" or "portrait"', required: true },
  mirror: { test: (v) => pair(v, (b) => typeof b === 'boolean'), must: 'two booleans (flip the columns, flip the rows)', required: true },
  format: { test: (v) => Object.hasOwn(FORMATS, v), must: `one of ${Object.keys(FORMATS).join(', ')}`, required: true },
  formatVersion: { test: (v) => isWhole(v, 1, 65535), must: 'a whole number from 1 to 65535' },
  extension: { test: (v) => typeof v === 'string' && /^\.[A-Za-z0-9]{1,15}$/.test(v), must: 'a file extension: a dot and 1 to 15 letters or digits' },
  machineName: { test: (v) => isText(v, 64), must: 'a name (text of 1 to 64 characters, no control characters)' },
  model: { test: (v) => v === 'SL1' || v === 'SL1S', must: '"SL1" or "SL1S"', only: 'sl1' },
  material: { test: (v) => isText(v, 64), must: 'the name of the resin the settings are for (text of 1 to 64 characters, no control characters)' },
  settings: { test: (v) => v !== null && typeof v === 'object' && !Array.isArray(v), must: 'an object of settings, each { "default", "min", "max" }' },
  machineX: { test: (v) => typeof v === 'string' && /^[0-9]{1,6}(\.[0-9]{1,6})?$/.test(v), must: 'a number of mm written as text ("68.04")', only: 'pellix' },
  machineY: { test: (v) => typeof v === 'string' && /^[0-9]{1,6}(\.[0-9]{1,6})?$/.test(v), must: 'a number of mm written as text ("120.96")', only: 'pellix' },
  machineZ: { test: (v) => typeof v === 'string' && /^[0-9]{1,6}(\.[0-9]{1,6})?$/.test(v), must: 'a number of mm written as text ("170")', only: 'pellix' },
  filePixels: { test: (v) => pair(v, (n) => isWhole(n, 1, MAX_SIDE)), must: 'two whole numbers of pixels, 1 to 65535 (the image size in the layer file)', only: 'pellix' },
};

// Keys a format needs besides the common ones.
const FORMAT_NEEDS = { sl1: ['model'], pellix: ['machineX', 'machineY', 'machineZ', 'filePixels'] };

// The per-printer settings of a profile, checked against SETTINGS: key → { default, min, max },
// every key present (left-out keys and fields take the common ones). `label` names the file in
// messages; `fail(key, must, value)` throws the one-line error.
function profileSettings(given, label, fail) {
  const out = {};
  for (const key of Object.keys(given)) {
    if (!Object.hasOwn(SETTINGS, key)) throw new Error(`${label}: unknown setting ${quote(key)} in "settings" (known: ${Object.keys(SETTINGS).join(', ')})`);
  }
  for (const [key, s] of Object.entries(SETTINGS)) {
    const g = Object.hasOwn(given, key) ? given[key] : {};
    const where = `settings.${key}`;
    if (g === null || typeof g !== 'object' || Array.isArray(g)) fail(where, 'an object { "default", "min", "max" }', g);
    for (const field of Object.keys(g)) {
      if (!['default', 'min', 'max'].includes(field)) fail(where, 'an object of "default", "min" and "max" only', field);
    }
    const v = { min: s.min, max: s.max, default: COMMON_DEFAULTS[key] };
    for (const field of ['min', 'max', 'default']) {
      if (!Object.hasOwn(g, field)) continue;
      const n = g[field];
      const whole = s.integer ? ' whole' : '';
      if (!isNumber(n) || n < s.min || n > s.max || (s.integer && !Number.isInteger(n))) {
        fail(`${where}.${field}`, `a${whole} number of ${s.unit} from ${s.min} to ${s.max}`, n);
      }
      v[field] = n;
    }
    if (v.min > v.max) fail(`${where}.min`, `at most its max (${v.max} ${s.unit})`, v.min);
    if (v.default < v.min || v.default > v.max) fail(`${where}.default`, `from its min to its max (${v.min} to ${v.max} ${s.unit})`, v.default);
    out[key] = { default: v.default, min: v.min, max: v.max };
  }
  return out;
}

// The printer object of profile `p` (parsed JSON) read from `file` (its base name names it in
// messages); throws a one-line Error at the first bad key.
function printerFromProfile(p, file) {
  const label = path.basename(file);
  const fail = (key, must, value) => {
    throw new Error(`${label}: "${key}" must be ${must}, not ${quote(value)}`);
  };
  if (p === null || typeof p !== 'object' || Array.isArray(p)) {
    throw new Error(`${label} must hold one JSON object (a printer profile), not ${quote(p)}`);
  }
  for (const key of Object.keys(p)) {
    if (!Object.hasOwn(PROFILE_KEYS, key)) {
      throw new Error(`${label}: unknown key ${quote(key)} (known: ${Object.keys(PROFILE_KEYS).join(', ')})`);
    }
  }
  for (const [key, k] of Object.entries(PROFILE_KEYS)) {
    if (Object.hasOwn(p, key)) {
      if (!k.test(p[key])) fail(key, k.must, p[key]);
    } else if (k.required) {
      throw new Error(`${label}: "${key}" is missing; it must be ${k.must}`);
    }
  }
  for (const [key, k] of Object.entries(PROFILE_KEYS)) {
    if (k.only && Object.hasOwn(p, key) && p.format !== k.only) {
      throw new Error(`${label}: "${key}" belongs to "format": "${k.only}" profiles only, not to "${p.format}"`);
    }
  }
  for (const key of FORMAT_NEEDS[p.format] || []) {
    if (!Object.hasOwn(p, key)) throw new Error(`${label}: "${key}" is missing; a "${p.format}" profile must give it: ${PROFILE_KEYS[key].must}`);
  }
  const [width, height] = p.resolution;
  const [pitchX, pitchY] = p.pixelSize;
  const printer = {
    name: p.name,
    width,
    height,
    pitchX,
    pitchY,
    pitch: pitchX,
    buildHeight: p.buildHeight,
    orientation: p.orientation,
    mirrorX: p.mirror[0],
    mirrorY: p.mirror[1],
    format: p.format,
    formatVersion: p.formatVersion,
    extension: p.extension ?? FORMATS[p.format].extension,
    machineName: p.machineName ?? p.name,
    ...(p.material !== undefined ? { material: p.material } : {}),
    settings: profileSettings(p.settings ?? {}, label, fail),
  };
  if (p.format === 'sl1') printer.model = p.model;
  if (p.format === 'pellix') {
    Object.assign(printer, {
      machineX: p.machineX, machineY: p.machineY, machineZ: p.machineZ, filePixels: p.filePixels,
    });
  }
  return printer;
}

// Reads and checks the profile file `file` (bounded, like a settings file): the printer object.
function readPrinterFile(file) {
  const bytes = readSmallFile(file, { limit: PROFILE_LIMIT.bytes, what: 'a printer profile' });
  const parsed = parseJson(bytes.toString('utf8'), file, PROFILE_LIMIT.depth, 'one JSON object (a printer profile)');
  return printerFromProfile(parsed, file);
}

// The built-in printers, by name: the Pellix printers first, then the others, each in the order
// of their files' names.
const PRINTERS_DIR = path.join(__dirname, '..', 'printers');
const PRINTERS = (() => {
  const out = {};
  const read = fs.readdirSync(PRINTERS_DIR).filter((n) => n.endsWith('.json')).sort()
    .map((f) => [f, printerFromProfile(JSON.parse(fs.readFileSync(path.join(PRINTERS_DIR, f), 'utf8')), f)]);
  const rank = ({ format, name }) => `${format === 'pellix' ? 0 : 1} ${name}`;
  read.sort(([, a], [, b]) => (rank(a) < rank(b) ? -1 : 1));
  for (const [f, printer] of read) {
    if (Object.hasOwn(out, printer.name)) throw new Error(`${f}: "name" must differ from every other built-in printer's, not ${quote(printer.name)}`);
    out[printer.name] = printer;
  }
  return out;
})();

// Returns the printer named `name` (exact case) or throws a one-line Error listing the known ones.
function printerByName(name) {
  if (!Object.prototype.hasOwnProperty.call(PRINTERS, name)) {
    throw new Error(`unknown printer "${name}" (known: ${Object.keys(PRINTERS).join(', ')})`);
  }
  return PRINTERS[name];
}

// The default of every setting of `printer`: key → number.
function settingDefaults(printer) {
  return Object.fromEntries(Object.entries(SETTINGS).map(([key]) => [key, printer?.settings?.[key]?.default ?? COMMON_DEFAULTS[key]]));
}

// Checks printer settings `values` (key → number) against SETTINGS, within the ranges of
// `printer` when given (the common ranges without); throws a one-line Error naming the first
// unknown key or the first value out of range, with the range. Only the own keys of `values`
// count, "__proto__" and the names of Object's own methods included (unknown keys all).
// `source` says where the values come from, for the message ("--settings s.json", "options");
// a value is quoted by at most 40 characters.
function checkSettings(values, source, printer = null) {
  for (const [key, value] of Object.entries(values)) {
    const s = Object.hasOwn(SETTINGS, key) ? SETTINGS[key] : undefined;
    if (!s) throw new Error(`${source}: unknown setting ${quote(key)} (known: ${Object.keys(SETTINGS).join(', ')})`);
    const limits = printer?.settings?.[key] ?? s;
    const range = `${limits.min} to ${limits.max} ${s.unit}`;
    if (typeof value === 'number' && !Number.isFinite(value)) {
      throw new Error(`${source}: ${key} is not a finite number (too large to hold); it must be ${range}`);
    }
    if (typeof value !== 'number') throw new Error(`${source}: ${key} must be a number of ${s.unit} (${range}), not ${quote(value)}`);
    if (s.integer && !Number.isInteger(value)) throw new Error(`${source}: ${key} must be a whole number of ${s.unit}, not ${value}`);
    if (value < limits.min || value > limits.max) {
      const whose = limits.min !== s.min || limits.max !== s.max ? ` for the ${printer.name}` : '';
      throw new Error(`${source}: ${key} ${value} ${s.unit} is out of range${whose} (${range})`);
    }
  }
  return values;
}

// The settings a print file writer gets (see the job of a writer): seconds, mm, mm/min and
// counts, from `values` (setting key → number, as checkSettings passed them) over the
// printer's defaults.
function jobSettings(printer, values = {}) {
  const v = { ...settingDefaults(printer), ...values };
  return {
    exposure: v.layerTime_ms / 1000,
    bottomExposure: v.bottomLayerTime_ms / 1000,
    bottomLayers: v.bottomLayerHigh,
    lightOff: v.materialStableTime_ms / 1000,
    bottomLightOff: v.bottomMaterialStableTime_ms / 1000,
    liftHeight: v.liftDistance,
    bottomLiftHeight: v.bottomLiftDistance,
    liftSpeed: v.liftSpeed,
    bottomLiftSpeed: v.liftBottomSpeed,
    retractSpeed: v.retractSpeed,
    secondLiftHeight: v.liftDistance2,
    lightPwm: v.lightPwm,
  };
}

// Writes a number as layerpack reads floats: always with a decimal point.
const asFloat = (v) => (Number.isInteger(v) ? v.toFixed(1) : String(v));

// The text of "parameter.cfg" for `printer`, `layerCount` layers of `layerHeight` mm: the Pellix
// keys only, each from `exposure` or its default.
function parameterText(printer, layerCount, layerHeight, exposure = {}) {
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
  const defaults = settingDefaults(printer);
  for (const key of Object.keys(DEFAULT_EXPOSURE)) lines.push(`${key}:${asFloat(exposure[key] ?? defaults[key])}`);
  return lines.join('\n') + '\n';
}

// The one pitch the analyses take (the support and island analyses work on square pixels; the
// support builder takes both pitches): the pixel's own for square pixels, else the geometric
// mean of its width and height, the side of a square of the same area.
const analysisPitch = ({ pitchX, pitchY }) => (pitchX === pitchY ? pitchX : Math.sqrt(pitchX * pitchY));

// The image greys `printer`'s file keeps in its layer data at the most grey levels the slicer
// makes: the format module says (the Pellix layer file keeps every level layerpack is given).
function formatGreys(printer) {
  if (printer.format === 'pellix') return FORMATS.pellix.greys;
  // Loaded only when asked: a Pellix run needs none of the format modules.
  const module = require('../io/printfiles').formatById(printer.format);
  return module.greyLevels(printer.formatVersion ?? module.defaultVersion, 16);
}

module.exports = {
  PRINTERS,
  printerByName,
  readPrinterFile,
  printerFromProfile,
  parameterText,
  DEFAULT_EXPOSURE,
  COMMON_DEFAULTS,
  SETTINGS,
  FORMATS,
  checkSettings,
  settingDefaults,
  jobSettings,
  formatGreys,
  analysisPitch,
  PROFILE_KEYS,
};
