#!/usr/bin/env node
'use strict';
// vatcore: the command-line host of the vatcore addons.
const v8 = require('node:v8');

// The main thread's young generation stays at its first size. Each layer of a slice leaves a
// few promises and small objects alive across a scavenge; V8 doubles the young generation each
// time the bytes that survived add up to its size, so with its default a long print ends with
// a young generation several megabytes larger than a short one, for no gain in speed (the
// layers' objects die young either way). Set again by the layer image threads as they start
// (starting a thread resets V8's flags).
const V8_FLAGS = '--semi-space-growth-factor=1';
v8.setFlagsFromString(V8_FLAGS);

// Any failure from here on ends the program with one line on standard error.
const { EXIT, interruption, fail } = require('../lib/cli/exit');

process.on('uncaughtException', fail);
process.on('unhandledRejection', fail);

const path = require('node:path');
const { Command } = require('commander');
const { folderName, positive, whole } = require('../lib/cli/values');
const { addSliceOptions } = require('../lib/cli/slice-options');
const { runSlice } = require('../lib/cli/slice');
const { printInfo } = require('../lib/cli/info');
const { extractCommand } = require('../lib/cli/extract');
const { encodeCommand } = require('../lib/cli/encode');
const { printPrinters } = require('../lib/cli/printers');
const { writeReport } = require('../lib/report');
// The package's version; a copy of bin/ and lib/ without package.json still runs.
const version = (() => {
  try {
    return require('../package.json').version;
  } catch {
    return 'unknown';
  }
})();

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
  .description('slice an STL model into the file the printer reads, with the island and support analysis and pictures')
  .argument('<model>', 'STL model, binary or ASCII, in millimetres');
addSliceOptions(slice)
  .action((model, options) => runSlice(model, options, slice, { interruption, v8Flags: V8_FLAGS }));

program
  .command('info')
  .description('print the header, settings and layer count of a printer\'s file and check that every layer decodes')
  .argument('<file>', 'printer\'s file: a layer file written by layerpack, or .sl1, .sl1s, .goo, .pwmx, .photons, .cbddlp, .ctb')
  .action((file) => printInfo(file));

program
  .command('extract')
  .description('write every layer of a printer\'s file as a PNG image (1.png, 2.png, …) and its previews (preview-NAME.png)')
  .argument('<file>', 'printer\'s file, any that info reads')
  .argument('<dir>', 'output folder (made if missing)', folderName)
  .action((file, dir) => extractCommand(file, dir));

program
  .command('encode')
  .description('encode one layer image into every per-layer printer format and measure it')
  .argument('[image]', 'layer image (PNG)', path.join(__dirname, '..', 'samples', 'layer.png'))
  .option('-o, --out <dir>', 'output folder', folderName, 'out/encode')
  .option('--levels <n>', 'grey levels of the Chitu V2 data, 1 to 255', whole('--levels', 1, 255), 8)
  .option('--pixel-area <mm2>', 'area of one screen pixel in mm²', positive('the pixel area'), 0.05 * 0.05)
  .option('--layer-height <mm>', 'layer height in mm', positive('the layer height'), 0.05)
  .action((image, options) => encodeCommand(image, options));

program
  .command('printers')
  .description('list the built-in printers: pixels, pixel size, build volume, file format and grey levels')
  .option('--json', 'print them as JSON')
  .action((options) => printPrinters(options));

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
