'use strict';
// PNG layer images as the addons want them: RGBA bytes in an ArrayBuffer.
const { PNG } = require('pngjs');
const { readSmallFile } = require('./input');

// The largest layer image read: a layer of the largest screens is a few megabytes as PNG.
const MAX_PNG_BYTES = 256 * 1024 * 1024;
// The most pixels a layer image may have: 2^28, twice a 16K screen (15360 x 8640), so 1 GiB as
// RGBA. A small compressed file can claim far more; its size is checked before it is inflated.
const MAX_PNG_PIXELS = 2 ** 28;

// The width and height a PNG's header claims, or null when the bytes do not start like a PNG.
function claimedSize(bytes) {
  const signature = '89504e470d0a1a0a';
  if (bytes.length < 24 || bytes.toString('hex', 0, 8) !== signature || bytes.toString('latin1', 12, 16) !== 'IHDR') return null;
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

// Reads a PNG file into { width, height, pixels } where pixels is an ArrayBuffer of
// width × height × 4 bytes (R, G, B, A). Throws an Error with a one-line message on bad input.
function readLayerPng(file) {
  const bytes = readSmallFile(file, { limit: MAX_PNG_BYTES, what: 'a layer image' });
  const size = claimedSize(bytes);
  if (size && size.width * size.height > MAX_PNG_PIXELS) {
    throw new Error(`${file} is a PNG of ${size.width} x ${size.height} pixels, more than the ${MAX_PNG_PIXELS} pixels a layer image may have`);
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

module.exports = { readLayerPng, MAX_PNG_BYTES, MAX_PNG_PIXELS };
