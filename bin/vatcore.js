#!/usr/bin/env node
'use strict';
// vatcore: the command-line host of the vatcore addons.
const path = require('node:path');
const { Command, InvalidArgumentError } = require('commander');

// Any failure ends the program with one line on standard error, never a stack trace.
const fail = (e) => {
  const message = (e && e.message ? e.message : String(e)).split('\n')[0];
  process.stderr.write(`vatcore: ${message}\n`);
  process.exit(1);
};
process.on('uncaughtException', fail);
process.on('unhandledRejection', fail);

const { readLayerPng } = require('../lib/png');
const { encodeLayer, writeOutputs } = require('../lib/encode');
const { sliceModel, summaryLines, OPTIONAL_STAGES } = require('../lib/pipeline');
const { PRINTERS } = require('../lib/printers');
const { ANTIALIAS_LEVELS } = require('../lib/slicer');
const { parseFormats } = require('../lib/formats');
const { readLayerFile, SLOT_NAMES } = require('../lib/layerfile');
const { writeReport } = require('../lib/report');

const positive = (what) => (v) => {
  const n = Number(v);
  if (!Number.isFinite(n) || n <= 0) throw new InvalidArgumentError(`${what} must be a number above 0.`);
  return n;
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

const program = new Command();
program.name('vatcore').description('Native computing core of a resin 3D-printer slicer')
  .configureOutput({ outputError: (text, write) => write(text.split('\n').filter(Boolean)[0].replace(/^error: /, 'vatcore: ') + '\n') })
  .exitOverride((e) => process.exit(e.exitCode === 0 ? 0 : 1));

program
  .command('slice')
  .description('slice an STL model into a printer layer file, with the island and support analysis and pictures')
  .argument('[model]', 'STL model, binary or ASCII', path.join(__dirname, '..', 'samples', 'sample.stl'))
  .option('-p, --printer <name>', `printer: ${Object.keys(PRINTERS).join(' or ')}`, 'Pellix30')
  .option('-o, --out <dir>', 'output folder', 'out/slice')
  .option('-l, --layer-height <mm>', 'layer height in mm', positive('the layer height'), 0.05)
  .option('-f, --format <list>', 'per-layer formats to encode: chitu, chituv2, photons, sparkmaker, gr1 (comma-separated), all or none', formatList, ['chitu'])
  .option('--min-island-area <mm2>', 'smallest island reported, in mm²', positive('the island area'), 0.1)
  .option('--support-area <mm2>', 'unsupported area one support holds, in mm²', positive('the support area'), 4)
  .option('--skip <stages>', `leave out stages: ${Object.keys(OPTIONAL_STAGES).join(', ')} (comma-separated)`, stages, new Set())
  .option('--antialias <levels>', `grey levels of edge pixels: ${ANTIALIAS_LEVELS.join(', ')} (1: black and white)`, antialiasLevels, 1)
  .action(async (model, options) => {
    const summary = await sliceModel({
      model,
      printer: options.printer,
      out: options.out,
      layerHeight: options.layerHeight,
      formats: options.format,
      skip: options.skip,
      minIslandArea: options.minIslandArea,
      supportArea: options.supportArea,
      antialias: options.antialias,
    });
    for (const line of summaryLines(summary)) console.log(line);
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
    const l = info.layers;
    if (l.bad.length === 0 && info.trailingBytes === 0) {
      console.log(`check: all ${l.checked} layer records decode to ${l.expectedPixels} pixels (${l.litPixels} lit in all)`);
      return;
    }
    for (const b of l.bad.slice(0, 5)) console.log(b.layer === 0 ? `check: header: ${b.reason}` : `check: layer ${b.layer}: ${b.reason}`);
    if (l.bad.length > 5) console.log(`check: ${l.bad.length - 5} more bad layers`);
    if (info.trailingBytes) console.log(`check: ${info.trailingBytes} bytes after the last record`);
    const badLayers = l.bad.filter((b) => b.layer > 0).length;
    const badHeader = l.bad.length - badLayers;
    const problems = [badHeader && 'a bad header', badLayers && `${badLayers} bad layer record(s)`, info.trailingBytes && 'unexpected bytes after the last record'].filter(Boolean);
    throw new Error(`${file}: ${problems.join(', ')}`);
  });

program
  .command('encode')
  .description('encode one layer image into every per-layer printer format and measure it')
  .argument('[image]', 'layer image (PNG)', path.join(__dirname, '..', 'samples', 'layer.png'))
  .option('-o, --out <dir>', 'output folder', 'out/encode')
  .option('--levels <n>', 'grey levels of the Chitu V2 data', (v) => Number.parseInt(v, 10), 8)
  .option('--pixel-area <mm2>', 'area of one screen pixel in mm²', Number.parseFloat, 0.05 * 0.05)
  .option('--layer-height <mm>', 'layer height in mm', Number.parseFloat, 0.05)
  .action(async (image, options) => {
    const layer = readLayerPng(image);
    const result = await encodeLayer(layer, {
      levelCount: options.levels, pixelArea: options.pixelArea, layerHeight: options.layerHeight,
    });
    const out = path.resolve(options.out);
    writeOutputs(out, result);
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

program.parseAsync(process.argv).catch(fail);
