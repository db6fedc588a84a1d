'use strict';
// PNG layer images as the addons want them: RGBA bytes in an ArrayBuffer.
const { PNG } = require('pngjs');
const { readSmallFile } = require('./input');

// The largest layer image read: a layer of the largest screens is a few megabytes as PNG.
const MAX_PNG_BYTES = 256 * 1024 * 1024;

// Reads a PNG file into { width, height, pixels } where pixels is an ArrayBuffer of
// width × height × 4 bytes (R, G, B, A). Throws an Error with a one-line message on bad input.
function readLayerPng(file) {
  const bytes = readSmallFile(file, { limit: MAX_PNG_BYTES, what: 'a layer image' });
  let png;
  try {
    png = PNG.sync.read(bytes);
  } catch (e) {
    throw new Error(`${file} is not a readable PNG image (${e.message})`);
  }
  const data = png.data;
  return { width: png.width, height: png.height, pixels: data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength) };
}

module.exports = { readLayerPng, MAX_PNG_BYTES };
