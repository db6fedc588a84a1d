#!/usr/bin/env node
'use strict';
// vatcore: the command-line host of the vatcore addons.
const path = require('node:path');
const v8 = require('node:v8');
const { Command, Option, InvalidArgumentError } = require('commander');

// The main thread's young generation stays at its first size. Each layer of a slice leaves a
// few promises and small objects alive across a scavenge; V8 doubles the young generation each
// time the bytes that survived add up to its size, so with its default a long print ends with
// a young generation several megabytes larger than a short one, for no gain in speed (the
// layers' objects die young either way). Set again by the layer image threads as they start
// (starting a thread resets V8's flags).
const V8_FLAGS = '--semi-space-growth-factor=1';
v8.setFlagsFromString(V8_FLAGS);

// Exit statuses: 0 done, 1 failed, 2 a usage error (options, arguments), 130 interrupted.
const EXIT = { failed: 1, usage: 2, interrupted: 130 };

// Interruptions of `vatcore slice`: `requested` is set once SIGINT or SIGTERM has asked the run
// to stop (whatever error the run then ends with, a child process that got the same Ctrl-C, the
// program was interrupted); `complete` is the output folder once every output is in place.
const interruption = { requested: false, complete: null };

// Any failure ends the program with one line on standard error, never a stack trace.
const fail = (e) => {
  const interrupted = interruption.requested || (e && e.name === 'Interrupted');
  const message = interrupted ? interruptedMessage(interruption) : (e && e.message ? e.message : String(e)).split('\n')[0];
  process.stderr.write(`vatcore: ${message}\n`);
  process.exit(interrupted ? EXIT.interrupted : EXIT.failed);
};
process.on('uncaughtException', fail);
process.on('unhandledRejection', fail);

const { interruptHandler, interruptedMessage } = require('../lib/cli/interrupt');
const { readLayerPng } = require('../lib/io/png');
const { encodeLayer, writeOutputs } = require('../lib/cli/encode');
const {
  sliceModel, removePartials, OPTIONAL_STAGES, LAYER_HEIGHT,
} = require('../lib/pipeline');
const { summaryLines } = require('../lib/cli/summary-lines');
const { PRINTERS, SETTINGS, DEFAULT_EXPOSURE } = require('../lib/pipeline/printers');
const { ANTIALIAS_LEVELS } = require('../lib/native/slicer');
const { parseFormats } = require('../lib/io/formats');
const { writeReport } = require('../lib/report');
const { readLayerFile, SLOT_NAMES, SETTING_SLOTS } = require('../lib/io/layerfile');
const { progressMode } = require('../lib/cli/progress');
const {
  SUPPORT_MODES, SUPPORT_SIZES, SUPPORT_DENSITY, ELEVATION,
} = require('../lib/pipeline/supports');
// The package's version; a copy of bin/ and lib/ without package.json still runs.
const version = (() => {
  try {
    return require('../package.json').version;
  } catch {
    return 'unknown';
  }
})();

// A decimal number as people write it (no hexadecimal, no "Infinity", nothing after it).
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;
const decimal = (what, v) => {
  const n = Number(v);
  if (!DECIMAL.test(String(v).trim()) || !Number.isFinite(n)) throw new InvalidArgumentError(`${what} must be a number, not "${v}".`);
  return n;
};
const positive = (what) => (v) => {
  const n = decimal(what, v);
  if (n <= 0) throw new InvalidArgumentError(`${what} must be a number above 0, not ${v}.`);
  return n;
};
const within = (what, min, max, unit = '') => (v) => {
  const n = decimal(what, v);
  if (n < min || n > max) throw new InvalidArgumentError(`${what} must be ${min} to ${max}${unit}, not ${v}.`);
  return n;
};
const whole = (what, min, max) => (v) => {
  const n = decimal(what, v);
  if (!Number.isInteger(n) || n < min || n > max) throw new InvalidArgumentError(`${what} must be a whole number from ${min} to ${max}, not ${v}.`);
  return n;
};
const numbers = (what, count) => (v) => {
  const parts = String(v).split(',');
  if (parts.length !== count) throw new InvalidArgumentError(`${what} takes ${count} numbers separated by commas, not "${v}".`);
  return parts.map((p) => decimal(what, p));
};
const stages = (v) => {
  const names = v.split(',').map((s) => s.trim()).filter(Boolean);
  for (const n of names) if (!OPTIONAL_STAGES[n]) throw new InvalidArgumentError(`stages are ${Object.keys(OPTIONAL_STAGES).join(', ')}.`);
  return new Set(names);
};
const antialiasLevels = (v) => {
  const n = Number(v);
  if (!/^\s*\d+\s*$/.test(v) || !ANTIALIAS_LEVELS.includes(n)) throw new InvalidArgumentError(`the grey levels are ${ANTIALIAS_LEVELS.join(', ')}.`);
  return n;
};
const formatList = (v) => {
  try {
    return parseFormats(v);
  } catch (e) {
    throw new InvalidArgumentError(`${e.message}.`);
  }
};
// An output folder: any name but the empty one (which would mean the current folder unasked).
const folderName = (v) => {
  if (v === '') throw new InvalidArgumentError('the output folder must be named (use . for the current folder).');
  return v;
};
const printerName = (v) => {
  if (!Object.prototype.hasOwnProperty.call(PRINTERS, v)) throw new InvalidArgumentError(`unknown printer "${v}" (known: ${Object.keys(PRINTERS).join(', ')}).`);
  return v;
};

// Printer settings options: the option's value in its own unit → the "parameter.cfg" value.
const SETTING_OPTIONS = Object.entries(SETTINGS).map(([key, s]) => {
  const seconds = s.unit === 'ms';
  const unit = seconds ? 's' : s.unit;
  const scale = seconds ? 1000 : 1;
  const parse = s.integer ? whole(`--${s.option}`, s.min, s.max) : within(`--${s.option}`, s.min / scale, s.max / scale, ` ${unit}`);
  return {
    key, s, unit, scale, parse, flags: `--${s.option} <${unit === 'layers' ? 'n' : unit}>`, name: s.option.replace(/-([a-z0-9])/g, (_, c) => c.toUpperCase()),
  };
});

// The support size options: [size key, commander's option name].
const SUPPORT_SIZE_OPTIONS = [];

const program = new Command();
program.name('vatcore').description('Native computing core of a resin 3D-printer slicer')
  .version(version, '-V, --version', 'print the version')
  .showSuggestionAfterError(true)
  .configureOutput({
    // Commander's error and its "Did you mean …?" line, whole, as one message.
    outputError: (text, write) => write(text.split('\n').map((l) => l.trim()).filter(Boolean).join(' ').replace(/^error: /, 'vatcore: ') + '\n'),
  })
  .exitOverride((e) => process.exit(e.exitCode === 0 ? 0 : EXIT.usage));

const slice = program
  .command('slice')
  .description('slice an STL model into a printer layer file, with the island and support analysis and pictures')
  .argument('<model>', 'STL model, binary or ASCII, in millimetres')
  .option('-p, --printer <name>', `printer: ${Object.keys(PRINTERS).join(' or ')}`, printerName, 'Pellix30')
  .option('-o, --out <dir>', 'output folder (made if missing)', folderName, 'out/slice')
  .option('-l, --layer-height <mm>', `layer height in mm, ${LAYER_HEIGHT.min} to ${LAYER_HEIGHT.max} (what these printers can cure and move)`,
    within('the layer height', LAYER_HEIGHT.min, LAYER_HEIGHT.max, ' mm'), 0.05)
  .option('-s, --scale <factor>', 'scale the model by this factor (1000 for a model drawn in metres, 25.4 for inches)', positive('the scale'), 1)
  .addOption(new Option('-r, --rotate <x,y,z>', 'rotate the model by these degrees about x, then y, then z')
    .argParser(numbers('--rotate', 3)).default([0, 0, 0], '0,0,0'))
  .addOption(new Option('--position <x,y>', 'where the centre of the model\'s bounding box goes, in mm from the plate centre (x across, y towards the far edge)')
    .argParser(numbers('--position', 2)).default([0, 0], '0,0'))
  .addOption(new Option('-f, --format <list>', 'per-layer formats to encode: chitu, chituv2, photons, sparkmaker, gr1 (comma-separated), all or none')
    .argParser(formatList).default(['chitu'], 'chitu'))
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
for (const o of SETTING_OPTIONS) {
  slice.option(o.flags, `${o.s.what}, ${o.s.min / o.scale} to ${o.s.max / o.scale} ${o.unit} (default: ${DEFAULT_EXPOSURE[o.key] / o.scale})`, o.parse);
}
for (const [key, s] of Object.entries(SUPPORT_SIZES)) {
  const unit = s.unit ? s.unit : ' mm';
  const preset = SUPPORT_DENSITY.medium[key] !== undefined ? ', or as --support-density sets it' : '';
  slice.option(`--${s.option} <${s.unit ? 'degrees' : 'mm'}>`, `${s.what}, ${s.min} to ${s.max}${unit} (default: ${s.default}${preset})`,
    within(`--${s.option}`, s.min, s.max, unit));
  SUPPORT_SIZE_OPTIONS.push([key, s.option.replace(/-([a-z0-9])/g, (_, c) => c.toUpperCase())]);
}
slice
  .option('--skip <stages>', `leave out stages: ${Object.keys(OPTIONAL_STAGES).join(', ')} (comma-separated)`, stages)
  .option('--json', 'print the summary as JSON on standard output (the usual lines then go to standard error)')
  .option('-q, --quiet', 'no progress on standard error')
  .action(async (model, options) => {
    const controller = new AbortController();
    const interrupt = interruptHandler(interruption, {
      abort: () => controller.abort(),
      abandon: removePartials,
      write: (line) => process.stderr.write(line),
      exit: (status) => process.exit(status),
    });
    process.on('SIGINT', interrupt);
    process.on('SIGTERM', interrupt);
    const human = options.json ? process.stderr : process.stdout;
    const settings = {};
    for (const o of SETTING_OPTIONS) if (options[o.name] !== undefined) settings[o.key] = options[o.name] * o.scale;
    const summary = await sliceModel({
      model,
      printer: options.printer,
      out: options.out,
      layerHeight: options.layerHeight,
      scale: options.scale,
      rotate: options.rotate,
      position: options.position,
      formats: options.format,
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
      signal: controller.signal,
      progressMode: progressMode(process.stderr, { quiet: options.quiet }),
      onWarning: (w) => process.stderr.write(`vatcore: warning: ${w}\n`),
      onComplete: (s) => { interruption.complete = path.dirname(s.outputs.summary); },
      v8Flags: V8_FLAGS,
    });
    for (const line of summaryLines(summary)) human.write(`${line}\n`);
    if (options.json) process.stdout.write(JSON.stringify(summary, null, 2) + '\n');
  });

program
  .command('info')
  .description('print the header, parameters and layer count of a layer file and check that every layer decodes')
  .argument('<file>', 'layer file written by layerpack')
  .action((file) => {
    const info = readLayerFile(file);
    const h = info.header;
    console.log(`${file}: ${info.size} bytes, ${h.magic} version 0x${(h.version >>> 0).toString(16)}, machine type ${h.machineType}`);
    console.log(`layers: ${info.layerCount} of ${info.parameters[2]} x ${info.parameters[3]} pixels; preview ${info.preview.width} x ${info.preview.height}`);
    console.log('parameters:');
    info.parameters.forEach((v, k) => {
      if (SLOT_NAMES[k] !== undefined) console.log(`  ${String(k).padStart(2)} ${SLOT_NAMES[k].padEnd(28)} ${Number(v.toPrecision(7))}`);
    });
    console.log('printer settings:');
    for (const [key, slot] of Object.entries(SETTING_SLOTS)) {
      const { unit, what } = SETTINGS[key];
      const v = Number(info.parameters[slot].toPrecision(7));
      const shown = unit === 'ms' ? `${Number((v / 1000).toPrecision(7))} s` : `${v} ${unit}`;
      console.log(`  ${key.padEnd(28)} ${shown.padEnd(14)} ${what}`);
    }
    const l = info.layers;
    if (l.bad.length === 0 && info.trailingBytes === 0) {
      console.log(`check: all ${l.checked} layer records decode to ${l.expectedPixels} pixels (${l.litPixels} lit in all)`);
      return;
    }
    // Runs of bad layers with one reason are one line each.
    const where = (b) => (b.layer === 0 ? 'header' : b.last > b.layer ? `layers ${b.layer}–${b.last}` : `layer ${b.layer}`);
    for (const b of l.bad.slice(0, 5)) console.log(`check: ${where(b)}: ${b.reason}`);
    const shown = l.bad.slice(0, 5).reduce((n, b) => n + (b.layer > 0 ? b.last - b.layer + 1 : 0), 0);
    if (l.badLayers > shown) console.log(`check: ${l.badLayers - shown} more bad layers`);
    if (info.trailingBytes) console.log(`check: ${info.trailingBytes} bytes after the last record`);
    const badLayers = l.badLayers;
    const badHeader = l.bad.some((b) => b.layer === 0);
    const problems = [badHeader && 'a bad header', badLayers && `${badLayers} bad layer record(s)`, info.trailingBytes && 'unexpected bytes after the last record'].filter(Boolean);
    throw new Error(`${file}: ${problems.join(', ')}`);
  });

program
  .command('encode')
  .description('encode one layer image into every per-layer printer format and measure it')
  .argument('[image]', 'layer image (PNG)', path.join(__dirname, '..', 'samples', 'layer.png'))
  .option('-o, --out <dir>', 'output folder', folderName, 'out/encode')
  .option('--levels <n>', 'grey levels of the Chitu V2 data, 1 to 255', whole('--levels', 1, 255), 8)
  .option('--pixel-area <mm2>', 'area of one screen pixel in mm²', positive('the pixel area'), 0.05 * 0.05)
  .option('--layer-height <mm>', 'layer height in mm', positive('the layer height'), 0.05)
  .action(async (image, options) => {
    const layer = readLayerPng(image);
    const result = await encodeLayer(layer, {
      levelCount: options.levels, pixelArea: options.pixelArea, layerHeight: options.layerHeight,
    });
    const out = path.resolve(options.out);
    writeOutputs(out, result, [{ what: 'the layer image', file: image }]);
    console.log(`${path.basename(image)}: ${layer.width} x ${layer.height} pixels`);
    for (const [name, bytes] of Object.entries(result.formats)) {
      const ms = result.milliseconds[name];
      console.log(`  ${name.padEnd(16)} ${String(bytes.length).padStart(10)} bytes${ms === undefined ? '' : `  ${ms.toFixed(1)} ms`}`);
    }
    console.log(`  lit pixels       ${result.stats.numPixelsNotBlack.toFixed(2)} (brightness-weighted)`);
    console.log(`  resin volume     ${result.stats.layerVolume.toFixed(4)} mm³`);
    console.log(`outputs in ${out}`);
  });

program
  .command('report')
  .description('write report.html, the interactive report, into an output folder of vatcore slice')
  .argument('<out>', 'output folder holding summary.json and layers/')
  .action((out) => {
    const report = writeReport(out);
    if (report.missing.length) console.log(`missing layer images (${report.missing.length} of ${report.layers}): ${report.missingText}`);
    console.log(`report: ${report.file}`);
  });

for (const command of program.commands) command.allowExcessArguments(false).showSuggestionAfterError(true);
program.parseAsync(process.argv).catch(fail);
