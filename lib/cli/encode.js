'use strict';
// Encodes one layer image into every per-layer format of rasterpack and measures it.
const { callAddon: call, requireAddon, timed } = require('../native/call');
const { writeFile } = require('../io/files');
const { OutputFolder } = require('../pipeline/outputs');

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

module.exports = { encodeLayer, writeOutputs };
