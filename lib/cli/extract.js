'use strict';
// `vatcore extract`: every layer of a printer's file as a PNG image ("1.png", "2.png", … as in
// the slice's layers folder) and its previews ("preview-<name>.png"), into a folder.
const path = require('node:path');
const { PNG } = require('pngjs');
const { writeFile } = require('../io/files');
const { encodeGrey, encodeRows } = require('../io/layer-png');
const { OutputFolder } = require('../pipeline/outputs');
const { openPrintFile } = require('./info');

// The PNG bytes of a black-and-white layer (`grey` W × H, lit at 128 and above) at one bit a
// pixel, as the slice writes its black-and-white layers.
function blackAndWhite(width, height, grey) {
  const stride = 1 + Math.ceil(width / 8);
  const raw = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const row = y * width;
    for (let x = 0; x < width; x++) if (grey[row + x] >= 128) raw[y * stride + 1 + (x >> 3)] |= 0x80 >> (x & 7);
  }
  return encodeRows(width, height, 1, raw);
}

// The PNG bytes of an RGBA preview.
function rgbaPng({ width, height, rgba }) {
  const png = new PNG({ width, height });
  png.data = Buffer.from(rgba.buffer, rgba.byteOffset, width * height * 4);
  return PNG.sync.write(png, { colorType: 6 });
}

// A preview's name inside a file name: letters, digits, "-" and "_" only.
const safeName = (name, i) => String(name).replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 64) || String(i + 1);

// Whether the file `reader` reads keeps only black and white: its layers are then written one
// bit a pixel.
function keepsBlackAndWhite(reader, module) {
  if (typeof reader.greyLevels === 'number') return reader.greyLevels <= 2;
  if (!module) return false;
  // The grey levels the file was written with: the anti-aliasing its header names (CBDDLP
  // names its level sets there), else its level sets.
  const named = reader.header.find(([name]) => String(name).split('.').pop() === 'antialias_level')?.[1];
  const antialias = reader.antialias ?? (typeof named === 'number' ? named : reader.levelSets ?? 1);
  return module.greyLevels(reader.version, antialias) <= 2;
}

// Writes every layer and preview of `file` into the folder `dir` (made if missing): new files
// in a private folder of the run, renamed into place, replacing only the outputs of an earlier
// extract there and never the file itself. Returns { layers, previews, bitDepth, dir }.
async function extractFile(file, dir) {
  const opened = await openPrintFile(file);
  const { reader, module } = opened;
  try {
    const folder = new OutputFolder(dir, 'extract');
    try {
      const previewNames = [];
      reader.previews.forEach((p, i) => {
        const name = `preview-${safeName(p.name, i)}`;
        previewNames.push(previewNames.includes(`${name}.png`) ? `${name}-${i + 1}.png` : `${name}.png`);
      });
      const layerNames = Array.from({ length: reader.layerCount }, (_, i) => `${i + 1}.png`);
      const names = [...layerNames, ...previewNames];
      folder.clear(names, [{ what: 'the file extracted', file }]);
      folder.makePrivate();
      const oneBit = keepsBlackAndWhite(reader, module);
      const { width, height } = reader;
      for (let i = 0; i < reader.layerCount; i++) {
        const grey = await reader.layer(i);
        writeFile(folder.temp(layerNames[i]), oneBit ? blackAndWhite(width, height, grey) : encodeGrey(width, height, grey));
      }
      reader.previews.forEach((p, i) => writeFile(folder.temp(previewNames[i]), rgbaPng(p)));
      folder.writeList(names);
      folder.place(names);
      return {
        layers: reader.layerCount, previews: previewNames.length, bitDepth: oneBit ? 1 : 8, dir: folder.dir,
      };
    } finally {
      folder.close();
    }
  } finally {
    reader.close();
  }
}

// `vatcore extract FILE DIR`: extracts and says what it wrote.
async function extractCommand(file, dir) {
  const done = await extractFile(file, path.resolve(dir));
  console.log(`${path.basename(file)}: ${done.layers} layer images (${done.bitDepth}-bit grey) and ${done.previews} preview${done.previews === 1 ? '' : 's'} in ${done.dir}`);
}

module.exports = { extractFile, extractCommand };
