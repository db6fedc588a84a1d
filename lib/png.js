'use strict';
// PNG layer images as the addons want them: RGBA bytes in an ArrayBuffer.
const fs = require('node:fs');
const { PNG } = require('pngjs');

// Reads a PNG file into { width, height, pixels } where pixels is an ArrayBuffer of
// width × height × 4 bytes (R, G, B, A). Throws an Error with a one-line message on bad input.
function readLayerPng(file) {
  let bytes;
  try {
    bytes = fs.readFileSync(file);
  } catch (e) {
    throw new Error(`cannot read ${file}: ${e.code === 'ENOENT' ? 'no such file' : e.message}`);
  }
  let png;
  try {
    png = PNG.sync.read(bytes);
  } catch (e) {
    throw new Error(`${file} is not a readable PNG image (${e.message})`);
  }
  const data = png.data;
  return { width: png.width, height: png.height, pixels: data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength) };
}

module.exports = { readLayerPng };
