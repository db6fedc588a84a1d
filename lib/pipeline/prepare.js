'use strict';
// The start of a slicing run: the options and the tools checked, the printer settings, the
// model read and placed on the plate, and the output folder made ready. Every refusal that
// needs no slicing happens here, before any output is touched.
const fs = require('node:fs');
const path = require('node:path');
const {
  findAddon, platformProblem, programNotShipped, notShippedMessage,
} = require('../native/loader');
const { timed, stopIfInterrupted } = require('../native/call');
const { readStl, bounds } = require('../io/stl');
const { readSmallFile, parseJson } = require('../io/input');
const { writeFile, fileError } = require('../io/files');
const {
  printerByName, readPrinterFile, settingDefaults, checkSettings,
} = require('./printers');
const {
  placeOnPlate, plateSize, layerCountFor, ANTIALIAS_LEVELS,
} = require('../native/slicer');
const { transformCorners, toImageFrame } = require('./transform');
const { OutputFolder } = require('./outputs');
const { supportSettings } = require('./supports');
const { checkLayerpack } = require('../io/layerpack');
const { REPORT_NAME } = require('../report');
const { printFormatOf, levelsFor, DEFAULT_MATERIAL } = require('./printfile');

// Stages that may be left out with --skip, and the addon each needs.
const OPTIONAL_STAGES = {
  mesh: 'meshkit', islands: 'minimascan', supports: 'supportscan', checks: 'slicekit',
};

// Layer heights the printers can make: below 10 µm the Z axis of these printers does not move
// reliably (lead screws with a few µm per step, and the resin film does not level), above 0.5 mm
// the 405 nm light of their screens does not cure through a layer at any usable exposure.
const LAYER_HEIGHT = { min: 0.01, max: 0.5 };
// Layers the analyses and the per-layer formats can index (16 bits).
const MAX_LAYERS = 65535;

// The resin: its density in g/ml (resins weigh 0.5 to 3 g/ml, most about 1.1) and the price
// of a litre in the user's currency (no default: no cost without it).
const RESIN = {
  density: { min: 0.5, max: 3, default: DEFAULT_MATERIAL.densityGPerMl },
  price: { min: 0, max: 100000 },
};

// The checks of the layers before printing, each as an option takes it (mm, mm², mm³, a
// factor): the narrowest sound wall (0: off; the check works in whole pixels, from 2 up to
// 255), the growth of the area over the layer below that makes a peel jump (by more than the
// factor and by at least the area), the smallest resin trap and suction cup reported.
const CHECKS = {
  minWall: { min: 0, max: 5, default: 0.3, unit: 'mm', maxPixels: 255 },
  peelFactor: { min: 1.1, max: 1000, default: 2, unit: '' },
  peelMinArea: { min: 0, max: 100000, default: 50, unit: 'mm²' },
  minTrapVolume: { min: 0, max: 1e6, default: 1, unit: 'mm³' },
  minCupArea: { min: 0, max: 1e6, default: 10, unit: 'mm²' },
};

// The largest settings file read, and how deep its JSON may nest: a settings file is one flat
// object of a few numbers.
const SETTINGS_LIMIT = { bytes: 64 * 1024, depth: 8 };

// Checks that everything the run needs is built; throws a one-line Error naming the first gap.
// Returns whether the Pellix layer file can be packed: false only where the package ships
// without layerpack (the run then writes every other output).
function checkTools(skip, printModule) {
  // A platform with no binaries at all: one line for the whole package, not one per stage.
  const platform = platformProblem();
  if (platform) throw new Error(platform);
  for (const [stage, addon] of Object.entries(OPTIONAL_STAGES)) {
    const found = skip.has(stage) ? null : findAddon(addon);
    if (found && !found.addon) {
      throw new Error(`${found.problem}, so the ${stage} stage cannot run; ${found.fix}, or leave the stage out with --skip ${stage}`);
    }
  }
  for (const name of ['rasterpack', 'slicekit']) {
    const found = findAddon(name);
    if (!found.addon) throw new Error(`${found.problem}; ${found.fix}`);
  }
  if (printModule) return true;
  if (programNotShipped('layerpack')) return false;
  checkLayerpack();
  return true;
}

// The printer of the run: the profile file `o.printerFile`, or the built-in printer named
// `o.printer`; not both.
function printerOf(o) {
  if (o.printerFile === undefined) return printerByName(o.printer ?? 'Pellix30');
  if (o.printer !== undefined) {
    throw new Error(`--printer ${o.printer} and --printer-file ${o.printerFile} both name the printer: give one of them`);
  }
  return readPrinterFile(o.printerFile);
}

// The per-layer formats of a run: those asked for; 'printer default' (the command's default)
// is Chitu's for the Pellix printers, whose layer file sits beside it, and none for a printer
// with a file of its own.
function formatsFor(asked, printer) {
  if (asked === 'printer default') return printer.format === 'pellix' ? ['chitu'] : [];
  return asked || [];
}

// `o[key]`, or `fallback` when not given, checked to be a number from `range.min` to
// `range.max`; throws a one-line Error naming it as `what`.
function numberIn(o, key, range, what, fallback = range.default) {
  const v = o[key] ?? fallback;
  if (v === null) return v;
  if (typeof v !== 'number' || !(v >= range.min && v <= range.max)) {
    throw new Error(`${what} must be ${range.min} to ${range.max}${range.unit ? ` ${range.unit}` : ''}, not ${o[key]}`);
  }
  return v;
}

// The run's resin: { density_g_ml, pricePerLitre (null when not given) }.
function resinOf(o) {
  return {
    density_g_ml: numberIn(o, 'resinDensity', { ...RESIN.density, unit: 'g/ml' }, 'the resin density'),
    pricePerLitre: numberIn(o, 'resinPrice', RESIN.price, 'the price of a litre of resin', null),
  };
}

// The settings of the checks of the layers (null when they are skipped): { minWall_mm,
// minWall_px (0: off), minWall_layers, peelFactor, peelMinArea_mm2, minTrapVolume_mm3,
// minCupArea_mm2 }. A thin group is reported over minWall_layers layers or more: twice the width
// high (fewer is the tip of a cone or the top of a dome, held by the layers below). The
// narrowest wall is counted in pixels of the printer's width; a wall given under 2 pixels
// (other than 0) is refused with the range this printer's pixels allow, the default is taken as
// at least 2 pixels.
function checksOf(o, printer, skip, layerHeight) {
  if (skip.has('checks')) return null;
  const wall = CHECKS.minWall;
  const pitch = printer.pitchX;
  const minWall = numberIn(o, 'minWall', wall, 'the narrowest wall checked');
  const shown = (v) => Number(v.toPrecision(6));
  const least = 2 * pitch;
  const most = Math.min(wall.max, wall.maxPixels * pitch);
  if (minWall !== 0 && o.minWall !== undefined && (minWall / pitch < 2 - 1e-9 || minWall / pitch > wall.maxPixels + 1e-9)) {
    throw new Error(`the narrowest wall checked must be 0 (off) or ${shown(least)} to ${shown(most)} mm on the ${printer.name}`
      + ` (2 to ${Math.min(wall.maxPixels, Math.floor(wall.max / pitch + 1e-9))} pixels of ${shown(pitch)} mm), not ${minWall}`);
  }
  return {
    minWall_mm: minWall,
    minWall_px: minWall === 0 ? 0 : Math.min(wall.maxPixels, Math.max(2, Math.round(minWall / pitch))),
    minWall_layers: Math.max(2, Math.ceil((2 * minWall) / layerHeight - 1e-9)),
    peelFactor: numberIn(o, 'peelFactor', CHECKS.peelFactor, 'the peel factor'),
    peelMinArea_mm2: numberIn(o, 'peelMinArea', CHECKS.peelMinArea, 'the smallest peel jump area'),
    minTrapVolume_mm3: numberIn(o, 'minTrapVolume', CHECKS.minTrapVolume, 'the smallest resin trap volume'),
    minCupArea_mm2: numberIn(o, 'minCupArea', CHECKS.minCupArea, 'the smallest suction cup area'),
  };
}

// The run's options with their defaults, checked: { printer, printModule (the format module of
// the printer's file, null for the Pellix layer file), layerHeight, scale, rotate, antialias (as
// the printer's file keeps it), skip, formats, levelWarning (null, or why antialias is fewer
// levels than asked), resin (resinOf), checks (checksOf) }.
function checkOptions(o) {
  const printer = printerOf(o);
  const printModule = printFormatOf(printer);
  const layerHeight = o.layerHeight;
  if (!(layerHeight >= LAYER_HEIGHT.min && layerHeight <= LAYER_HEIGHT.max)) {
    throw new Error(`the layer height must be ${LAYER_HEIGHT.min} to ${LAYER_HEIGHT.max} mm, not ${o.layerHeight}`);
  }
  const scale = o.scale ?? 1;
  if (!(scale > 0) || !Number.isFinite(scale)) throw new Error(`the scale must be a number above 0, not ${o.scale}`);
  const rotate = o.rotate || [0, 0, 0];
  const antialias = o.antialias ?? 1;
  if (!ANTIALIAS_LEVELS.includes(antialias)) throw new Error(`the anti-aliasing must be ${ANTIALIAS_LEVELS.join(', ')} grey levels, not ${o.antialias}`);
  const version = printModule ? printer.formatVersion ?? printModule.defaultVersion : undefined;
  const levels = levelsFor(printModule, version, antialias, ANTIALIAS_LEVELS, printer.name);
  const skip = o.skip || new Set();
  return {
    printer, printModule, layerHeight, scale, rotate, antialias: levels.antialias, levelWarning: levels.warning, skip, formats: formatsFor(o.formats, printer),
    resin: resinOf(o), checks: checksOf(o, printer, skip, layerHeight),
  };
}

// The printer settings of the run: the printer's defaults, then the settings file, then the
// options, each within the printer's ranges.
function printerSettings(o, printer) {
  const fromFile = {};
  if (o.settingsFile) {
    const bytes = readSmallFile(o.settingsFile, { limit: SETTINGS_LIMIT.bytes, what: 'a settings file' });
    const parsed = parseJson(bytes.toString('utf8'), o.settingsFile, SETTINGS_LIMIT.depth, 'one JSON object of settings (numbers)');
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) throw new Error(`${o.settingsFile} must hold one JSON object of settings`);
    Object.assign(fromFile, checkSettings(parsed, o.settingsFile, printer));
  }
  const fromOptions = checkSettings({ ...(o.settings || {}) }, 'options', printer);
  return { ...settingDefaults(printer), ...fromFile, ...fromOptions };
}

// Reads the model (timed as 'read' in `ms`) and scales and rotates it: { read, model }, `read`
// as readStl gave it, `model` with its corners transformed.
async function readModel(o, { scale, rotate }, ms) {
  const read = await timed(ms, 'read', () => readStl(o.model, { signal: o.signal }));
  stopIfInterrupted(o.signal);
  return { read, model: { ...read, corners: transformCorners(read.corners, scale, rotate) } };
}

// The printer's build volume in mm: [x, y, z].
const plateOf = plateSize;

// The largest scale at which the model `corners`, rotated by `rotate`, fits the printer.
function fitAtScaleOne(corners, rotate, printer) {
  const { min, max } = bounds(transformCorners(corners, 1, rotate));
  const plate = plateOf(printer);
  return Math.min(...[0, 1, 2].map((a) => (max[a] > min[a] ? plate[a] / (max[a] - min[a]) : Infinity)));
}

// The one-line warning for a model whose size suggests it was drawn in metres or inches (only
// when no scale was given), or null.
function unitWarning(size, plate, scaled) {
  if (scaled) return null;
  const largest = Math.max(...size);
  const f = (v) => Number(v.toPrecision(3));
  if (largest < 1) {
    return `the model is only ${f(largest)} mm across: if it was drawn in metres, slice it with --scale 1000`;
  }
  if (largest < 5 && size.every((v, a) => v * 25.4 <= plate[a])) {
    return `the model is only ${f(largest)} mm across: if it was drawn in inches, slice it with --scale 25.4`;
  }
  return null;
}

// Places the model on the plate (throwing when it does not fit) and warns of a model that looks
// drawn in other units: { place, warnings }, each warning also given to o.onWarning.
function placeModel(o, { read, model }, { printer, scale, rotate, levelWarning }) {
  const box = bounds(model.corners);
  // Scaled past the largest 32-bit float, the model's size is known only before scaling.
  const unscaledFit = [...box.min, ...box.max].every(Number.isFinite) ? NaN : fitAtScaleOne(read.corners, rotate, printer);
  const place = placeOnPlate(box, printer, { position: o.position || [0, 0], scale, unscaledFit });
  const warnings = levelWarning ? [levelWarning] : [];
  const units = unitWarning(place.size, plateOf(printer), o.scale !== undefined && o.scale !== 1);
  if (units) warnings.push(units);
  for (const w of warnings) o.onWarning?.(w);
  return { place, warnings };
}

// The refusals that need no slicing: no layer plane would cut the model, supports asked for
// without the support analysis, or too many layers. Returns { support (the support settings),
// layerCount }.
function checkSliceable(o, place, { printer, layerHeight, skip }) {
  if (place.size[2] <= layerHeight / 2) {
    throw new Error(`the model is ${Number(place.size[2].toPrecision(3))} mm tall, not more than half a layer (${layerHeight / 2} mm): `
      + 'no layer cuts it, so no pixel would be solid');
  }
  // Leaving the support analysis out (--skip supports) leaves the supports out too.
  if (skip.has('supports') && o.supports !== undefined && o.supports !== 'none') {
    throw new Error(`--supports ${o.supports} needs the support analysis: leave out --skip supports, or slice with --supports none`);
  }
  const support = supportSettings({ ...o, supports: o.supports ?? (skip.has('supports') ? 'none' : 'all') }, place.size[2], printer);
  const layerCount = layerCountFor(place.size[2] + support.elevation, layerHeight);
  if (layerCount > MAX_LAYERS) {
    throw new Error(`${layerCount} layers of ${layerHeight} mm: more than the ${MAX_LAYERS} layers a print can have; `
      + `use a layer height of at least ${Math.ceil((place.size[2] / MAX_LAYERS) * 1e4) / 1e4} mm`);
  }
  return { support, layerCount };
}

// The names of the run's outputs in the output folder (undefined for those it does not write).
function outputNames(o, formats, support, printer, printModule, packable) {
  const base = path.basename(o.model).replace(/\.stl$/i, '') || 'model';
  return {
    base,
    // The printer's own file, or the Pellix layer file layerpack packs.
    layerFile: printModule || !packable ? undefined : `${base}.v3d`,
    printFile: printModule ? `${base}${printer.extension ?? printModule.extensions[0]}` : undefined,
    topView: 'top-view.png',
    sideView: 'side-view.png',
    summary: 'summary.json',
    report: REPORT_NAME,
    layers: 'layers',
    formats: Object.fromEntries(formats.map((f) => [f, `${base}.${f}.bin`])),
    supportsStl: support.mode === 'none' ? undefined : 'supports.stl',
    exportStl: o.exportStl ? `${base}-print.stl` : undefined,
  };
}

// The paths of the outputs `names` in the folder `dir`.
function pathsIn(dir, names, formats) {
  return {
    ...Object.fromEntries(Object.entries(names).filter(([k, v]) => k !== 'formats' && k !== 'base' && v).map(([k, v]) => [k, path.join(dir, v)])),
    formats: Object.fromEntries(formats.map((f) => [f, path.join(dir, names.formats[f])])),
  };
}

// The output folder: its lock, then room for this run's outputs (the earlier run's, as its list
// names them, go first, the per-layer files of formats not asked for now too, which would no
// longer match the layer file: an interrupted or failed run never leaves old outputs beside new
// ones), then the private folder every output is written in before it goes into place.
// Returns { folder, files (the final paths), partial (the paths in the private folder) }.
function prepareFolder(o, names, extraFiles, formats) {
  const folder = new OutputFolder(o.out, 'slice');
  const files = pathsIn(folder.dir, names, formats);
  let partial;
  try {
    folder.clear([names.summary, names.report, names.layerFile, names.printFile, names.topView, names.sideView, names.layers,
      ...Object.values(names.formats), ...extraFiles].filter(Boolean),
    [{ what: 'the model', file: o.model }, { what: 'the settings file', file: o.settingsFile },
      { what: 'the printer file', file: o.printerFile }]);
    partial = pathsIn(folder.makePrivate(), names, formats);
    try {
      fs.mkdirSync(partial.layers);
    } catch (e) {
      throw fileError('create', partial.layers, e);
    }
    // The per-layer format files are made here, new, in the private folder; their writer then
    // opens files of this run only.
    for (const file of Object.values(partial.formats)) writeFile(file, '');
  } catch (e) {
    folder.close();
    throw e;
  }
  return { folder, files, partial };
}

// Checks the options and the tools, reads and places the model, removes the outputs of an
// earlier run and prepares the output folder; returns the run's context.
async function prepareRun(o) {
  const options = checkOptions(o);
  const settings = printerSettings(o, options.printer);
  const packable = checkTools(options.skip, options.printModule);
  const ms = {};
  const { read, model } = await readModel(o, options, ms);
  const { place, warnings } = placeModel(o, { read, model }, options);
  const { support, layerCount } = checkSliceable(o, place, options);
  const names = outputNames(o, options.formats, support, options.printer, options.printModule, packable);
  if (!packable) {
    const w = notShippedMessage('layerpack', `the layer file ${names.base}.v3d`);
    warnings.push(w);
    o.onWarning?.(w);
  }
  // The single files of the run (the folders and per-format files apart), when it writes them.
  const extraFiles = [names.supportsStl, names.exportStl].filter(Boolean);
  const { folder, files, partial } = prepareFolder(o, names, extraFiles, options.formats);
  const { printer } = options;
  return {
    o, ...options, ms, place, layerCount,
    // The model as the slicer takes it, in the frame of the printer's image; and its corners as
    // placed on the plate.
    model: { ...model, corners: toImageFrame(model.corners, printer) },
    plateCorners: model.corners, files, partial, folder, names, settings, warnings, support, extraFiles,
    // Where the slicer places the model: lifted by the elevation.
    slicePlace: { ...place, zMin: place.zMin - support.elevation },
    overlap: o.overlap !== false,
    stderr: o.stderr || process.stderr,
    progressMode: o.progressMode,
    signal: o.signal,
    minIslandPixels: Math.max(1, Math.round((o.minIslandArea ?? 0.1) / (printer.pitchX * printer.pitchY))),
    supportArea: support.supportArea,
  };
}

module.exports = {
  prepareRun, OPTIONAL_STAGES, LAYER_HEIGHT, MAX_LAYERS, RESIN, CHECKS, resinOf, checksOf,
};
