#!/usr/bin/env node
'use strict';
// vatcore: the command-line host of the vatcore addons.
const path = require('node:path');
const { Command } = require('commander');
const { readLayerPng } = require('../lib/png');
const { encodeLayer, writeOutputs } = require('../lib/encode');

const program = new Command();
program.name('vatcore').description('Native computing core of a resin 3D-printer slicer');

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

program.parseAsync(process.argv).catch((e) => {
  console.error(`vatcore: ${e.message}`);
  process.exit(1);
});
