'use strict';
// Encodes one layer image into every per-layer format of rasterpack and measures it
// (`vatcore encode`).
const path = require('node:path');
const { callAddon: call, requireAddon, timed } = require('../native/call');
const { writeFile } = require('../io/files');
const { OutputFolder } = require('../pipeline/outputs');
const { readLayerPng } = require('../io/png');

// Encodes `image` ({ width, height, pixels }) placed at the screen's origin on a screen of
// the same size; returns { formats: { name: Buffer }, stats, milliseconds: { name: ms } }.
async function encodeLayer(image, { levelCount = 8, pixelArea = 0.05 * 0.05, layerHeight = 0.05 } = {}) {
  const rasterpack = requireAddon('rasterpack');
  const { width, height, pixels } = image;
  const formats = {};
  const ms = {};
  const screen = [width, height, 0, 0, width, height];
  [formats.chitu] = await timed(ms, 'chitu', () => call(rasterpack.PixelToChituColums, pixels, ...screen));
  [formats.photons] = await timed(ms, 'photons', () => call(rasterpack.PixelsToPhotonSColums, pixels, ...screen));
  [formats.sparkmaker] = await timed(ms, 'sparkmaker', () => call(rasterpack.PixelsToSparkMakerWow, pixels, ...screen));
  const [v2, starts, lengths] = await timed(ms, 'chituv2',
    () => call(rasterpack.PixelToChituV2Colums, pixels, ...screen, levelCount, false));
  formats.chituv2 = v2;
  formats['chituv2-starts'] = starts;
  formats['chituv2-lengths'] = lengths;
  [formats.gr1] = await timed(ms, 'gr1', () => call(rasterpack.PixelToGR1Columns, pixels, width, height, 0, 0));
  const stats = await timed(ms, 'analyse', () => rasterpack.AnalyseSlice(pixels, width, height, pixelArea, layerHeight));
  return { formats, stats, milliseconds: ms };
}

// Writes each format as "<name>.bin" and "summary.json" into the folder `dir` (made if
// missing): new files in a private folder of the run, renamed into place, replacing only the
// outputs of an earlier encode there and never an input (`inputs`: [{ what, file }]).
function writeOutputs(dir, result, inputs = []) {
  const folder = new OutputFolder(dir, 'encode');
  try {
    const names = [...Object.keys(result.formats).map((name) => `${name}.bin`), 'summary.json'];
    folder.clear(names, inputs);
    folder.makePrivate();
    for (const [name, bytes] of Object.entries(result.formats)) writeFile(folder.temp(`${name}.bin`), bytes);
    const summary = {
      bytes: Object.fromEntries(Object.entries(result.formats).map(([k, v]) => [k, v.length])),
      numPixelsNotBlack: result.stats.numPixelsNotBlack,
      layerVolume: result.stats.layerVolume,
      milliseconds: result.milliseconds,
    };
    writeFile(folder.temp('summary.json'), JSON.stringify(summary, null, 2) + '\n');
    folder.writeList(names);
    folder.place(names);
  } finally {
    folder.close();
  }
}

// `vatcore encode`: encodes the PNG `image` as `options` ({ out, levels, pixelArea,
// layerHeight }) say, writes the outputs and prints each format's size and time.
async function encodeCommand(image, options) {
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
}

module.exports = { encodeLayer, writeOutputs, encodeCommand };
