'use strict';
// The options of `vatcore slice`, in the order the help lists them, and the slicing request
// they make.
const { Option } = require('commander');
const {
  OPTIONAL_STAGES, LAYER_HEIGHT, RESIN, CHECKS,
} = require('../pipeline');
const { PRINTERS, SETTINGS, COMMON_DEFAULTS } = require('../pipeline/printers');
const { ANTIALIAS_LEVELS } = require('../native/slicer');
const {
  SUPPORT_MODES, SUPPORT_SIZES, SUPPORT_DENSITY, ELEVATION,
} = require('../pipeline/supports');
const {
  positive, within, whole, numbers, stages, antialiasLevels, formatList, folderName, printerName,
} = require('./values');

// An option's name as commander keeps its value: --bottom-layer-time → bottomLayerTime.
const camelCase = (option) => option.replace(/-([a-z0-9])/g, (_, c) => c.toUpperCase());

// Printer settings options: the option's value in its own unit → the "parameter.cfg" value.
const SETTING_OPTIONS = Object.entries(SETTINGS).map(([key, s]) => {
  const seconds = s.unit === 'ms';
  const unit = seconds ? 's' : s.unit;
  const scale = seconds ? 1000 : 1;
  const parse = s.integer ? whole(`--${s.option}`, s.min, s.max) : within(`--${s.option}`, s.min / scale, s.max / scale, ` ${unit}`);
  return {
    key, s, unit, scale, parse, flags: `--${s.option} <${s.integer ? 'n' : unit}>`, name: camelCase(s.option),
  };
});

// The support size options: [size key, commander's option name].
const SUPPORT_SIZE_OPTIONS = Object.entries(SUPPORT_SIZES).map(([key, s]) => [key, camelCase(s.option)]);

// The options of the model, its placing and the outputs.
function addModelOptions(slice) {
  slice
    .option('-p, --printer <name>', `built-in printer, by its exact name: ${Object.keys(PRINTERS).join(', ')} (vatcore printers lists them)`, printerName, 'Pellix30')
    .addOption(new Option('--printer-file <file>', 'any other printer: its profile, a JSON file (see docs/printers.md); not with --printer')
      .conflicts('printer'))
    .option('-o, --out <dir>', 'output folder (made if missing)', folderName, 'out/slice')
    .option('-l, --layer-height <mm>', `layer height in mm, ${LAYER_HEIGHT.min} to ${LAYER_HEIGHT.max} (what these printers can cure and move)`,
      within('the layer height', LAYER_HEIGHT.min, LAYER_HEIGHT.max, ' mm'), 0.05)
    .option('-s, --scale <factor>', 'scale the model by this factor (1000 for a model drawn in metres, 25.4 for inches)', positive('the scale'), 1)
    .addOption(new Option('-r, --rotate <x,y,z>', 'rotate the model by these degrees about x, then y, then z')
      .argParser(numbers('--rotate', 3)).default([0, 0, 0], '0,0,0'))
    .addOption(new Option('--position <x,y>', 'where the centre of the model\'s bounding box goes, in mm from the plate centre (x across, y towards the far edge)')
      .argParser(numbers('--position', 2)).default([0, 0], '0,0'))
    .addOption(new Option('-f, --format <list>', 'per-layer formats to encode: chitu, chituv2, photons, sparkmaker, gr1 (comma-separated), all or none')
      .argParser(formatList).default(['chitu'], 'chitu for the Pellix printers, else none'));
}

// The options of the analyses and the support structure.
function addSupportOptions(slice) {
  slice
    .option('--min-island-area <mm2>', 'smallest island reported, in mm²', positive('the island area'), 0.1)
    .option('--support-area <mm2>', 'unsupported area one support holds, in mm² (default: as --support-density sets it, 8 for medium; 4 with --supports none)', positive('the support area'))
    .addOption(new Option('--supports <which>', 'support structures to build: all (every support point), islands (the islands\' points only) or none (the model stays on the plate)')
      .choices(SUPPORT_MODES).default('all'))
    .addOption(new Option('--support-density <preset>', `how densely and strongly to support: ${Object.entries(SUPPORT_DENSITY).map(([k, d]) => `${k} (${d.supportArea} mm² a support)`).join(', ')}`)
      .choices(Object.keys(SUPPORT_DENSITY)).default('medium'))
    .option('--elevation <mm>', `lift the model this far above the plate onto its supports, 0 or from the room the pad, a base and a tip need to ${ELEVATION.max} (default: ${ELEVATION.default}; 0 keeps it on the plate)`,
      within('--elevation', 0, ELEVATION.max, ' mm'))
    .option('--no-pad', 'no pad under the supports')
    .option('--export-stl', 'also write the print as one STL (the model as repaired, holes filled, where it stands, with its supports): MODEL-print.stl')
    .option('--antialias <levels>', `grey levels of edge pixels: ${ANTIALIAS_LEVELS.join(', ')} (1: black and white)`, antialiasLevels, 1)
    .option('--settings <file>', 'printer settings from a JSON file: an object of "parameter.cfg" keys (see the README); options below override it');
}

// One option per printer setting, then one per support size.
function addSizeOptions(slice) {
  for (const o of SETTING_OPTIONS) {
    slice.option(o.flags, `${o.s.what}, ${o.s.min / o.scale} to ${o.s.max / o.scale} ${o.unit} (default: the printer's; ${COMMON_DEFAULTS[o.key] / o.scale} for Pellix30)`, o.parse);
  }
  for (const [key, s] of Object.entries(SUPPORT_SIZES)) {
    const unit = s.unit ? s.unit : ' mm';
    const preset = SUPPORT_DENSITY.medium[key] !== undefined ? ', or as --support-density sets it' : '';
    slice.option(`--${s.option} <${s.unit ? 'degrees' : 'mm'}>`, `${s.what}, ${s.min} to ${s.max}${unit} (default: ${s.default}${preset})`,
      within(`--${s.option}`, s.min, s.max, unit));
  }
}

// The resin's options and those of the checks of the layers before printing.
function addCheckOptions(slice) {
  const { density, price } = RESIN;
  const c = CHECKS;
  const range = (what, r) => within(what, r.min, r.max, r.unit ? ` ${r.unit}` : '');
  slice
    .option('--resin-density <g/ml>', `density of the resin, ${density.min} to ${density.max} g/ml, for the mass (default: ${density.default})`,
      within('--resin-density', density.min, density.max, ' g/ml'))
    .option('--resin-price <price>', `price of a litre of resin in your currency, ${price.min} to ${price.max} (default: none, no cost shown)`,
      within('--resin-price', price.min, price.max))
    .option('--min-wall <mm>', `narrowest wall or pin reported as sound, 0 (off) or from 2 pixels to ${c.minWall.max} mm (default: ${c.minWall.default})`,
      range('--min-wall', c.minWall))
    .option('--peel-factor <x>', `a layer whose area grows more than this factor over the layer below is a peel jump, ${c.peelFactor.min} to ${c.peelFactor.max} (default: ${c.peelFactor.default})`,
      range('--peel-factor', c.peelFactor))
    .option('--peel-min-area <mm2>', `and grows by at least this many mm², ${c.peelMinArea.min} to ${c.peelMinArea.max} (default: ${c.peelMinArea.default})`,
      range('--peel-min-area', c.peelMinArea))
    .option('--min-trap-volume <mm3>', `smallest resin trap reported, in mm³, ${c.minTrapVolume.min} to ${c.minTrapVolume.max} (default: ${c.minTrapVolume.default})`,
      range('--min-trap-volume', c.minTrapVolume))
    .option('--min-cup-area <mm2>', `smallest suction cup reported, by its area facing the film in mm², ${c.minCupArea.min} to ${c.minCupArea.max} (default: ${c.minCupArea.default})`,
      range('--min-cup-area', c.minCupArea));
}

// Every option of `vatcore slice`, on the command `slice`.
function addSliceOptions(slice) {
  addModelOptions(slice);
  addSupportOptions(slice);
  addSizeOptions(slice);
  addCheckOptions(slice);
  slice
    .option('--skip <stages>', `leave out stages: ${Object.keys(OPTIONAL_STAGES).join(', ')} (comma-separated)`, stages)
    .option('--json', 'print the summary as JSON on standard output (the usual lines then go to standard error)')
    .option('-q, --quiet', 'no progress on standard error');
  return slice;
}

// What the options of the command `slice` ask of the pipeline (sliceModel's options, the
// host's hooks apart).
function sliceRequest(model, options, slice) {
  const settings = {};
  for (const o of SETTING_OPTIONS) if (options[o.name] !== undefined) settings[o.key] = options[o.name] * o.scale;
  return {
    model,
    // The default printer only when no profile file names one.
    printer: slice.getOptionValueSource('printer') === 'default' && options.printerFile !== undefined ? undefined : options.printer,
    printerFile: options.printerFile,
    out: options.out,
    layerHeight: options.layerHeight,
    scale: options.scale,
    rotate: options.rotate,
    position: options.position,
    formats: slice.getOptionValueSource('format') === 'default' ? 'printer default' : options.format,
    skip: options.skip || new Set(),
    minIslandArea: options.minIslandArea,
    supportArea: options.supportArea,
    // Commander's default of --supports is 'all'; left undefined here unless given, so that
    // --skip supports alone still means no supports.
    supports: slice.getOptionValueSource('supports') === 'default' ? undefined : options.supports,
    supportDensity: options.supportDensity,
    elevation: options.elevation,
    pad: options.pad,
    supportSizes: Object.fromEntries(SUPPORT_SIZE_OPTIONS.filter(([, name]) => options[name] !== undefined).map(([key, name]) => [key, options[name]])),
    exportStl: options.exportStl,
    antialias: options.antialias,
    settings,
    settingsFile: options.settings,
    resinDensity: options.resinDensity,
    resinPrice: options.resinPrice,
    minWall: options.minWall,
    peelFactor: options.peelFactor,
    peelMinArea: options.peelMinArea,
    minTrapVolume: options.minTrapVolume,
    minCupArea: options.minCupArea,
  };
}

module.exports = {
  addSliceOptions, sliceRequest, SETTING_OPTIONS, SUPPORT_SIZE_OPTIONS,
};
