'use strict';
// Reads the layers of an SL1 archive (a zip of one PNG per layer beside config.ini) as solid bit
// planes, for the island check of another slicer's layers in bench/supports-peer.bench.js.
// Just enough of zip and PNG for such archives: stored or deflated members without zip64;
// 8-bit grey or RGB images, not interlaced.
const fs = require('node:fs');
const zlib = require('node:zlib');

// The members of a zip file: Map name → () => Buffer (each inflated when asked for).
function readZip(file) {
  const zip = fs.readFileSync(file);
  // The end-of-central-directory record: 22 bytes, then a comment of up to 65535.
  let end = -1;
  for (let i = zip.length - 22; i >= Math.max(0, zip.length - 22 - 65535); i--) {
    if (zip.readUInt32LE(i) === 0x06054b50) { end = i; break; }
  }
  if (end < 0) throw new Error(`${file} is not a zip archive (no end of central directory)`);
  const count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  const members = new Map();
  for (let k = 0; k < count; k++) {
    if (zip.readUInt32LE(at) !== 0x02014b50) throw new Error(`${file}: bad central directory entry ${k}`);
    const method = zip.readUInt16LE(at + 10);
    const packed = zip.readUInt32LE(at + 20);
    const nameLength = zip.readUInt16LE(at + 28);
    const extraLength = zip.readUInt16LE(at + 30);
    const commentLength = zip.readUInt16LE(at + 32);
    const local = zip.readUInt32LE(at + 42);
    const name = zip.toString('utf8', at + 46, at + 46 + nameLength);
    if (packed === 0xffffffff || local === 0xffffffff) throw new Error(`${file}: ${name} is a zip64 member`);
    members.set(name, () => {
      if (zip.readUInt32LE(local) !== 0x04034b50) throw new Error(`${file}: bad local header of ${name}`);
      const start = local + 30 + zip.readUInt16LE(local + 26) + zip.readUInt16LE(local + 28);
      const data = zip.subarray(start, start + packed);
      if (method === 0) return data;
      if (method === 8) return zlib.inflateRawSync(data);
      throw new Error(`${file}: ${name} is packed by method ${method}`);
    });
    at += 46 + nameLength + extraLength + commentLength;
  }
  return members;
}

// The key = value lines of an ini member as an object of strings.
function readIni(text) {
  const out = {};
  for (const line of text.split(/\r?\n/)) {
    const m = /^\s*([^=#;]+?)\s*=\s*(.*?)\s*$/.exec(line);
    if (m) out[m[1]] = m[2];
  }
  return out;
}

// The IHDR fields and the IDAT bodies of a PNG, read up to its IEND.
function readPngChunks(png, name) {
  if (png.length < 8 || png.toString('hex', 0, 8) !== '89504e470d0a1a0a') throw new Error(`${name} is not a PNG`);
  let at = 8;
  let header = null;
  const idat = [];
  while (at + 8 <= png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      header = { width: data.readUInt32BE(0), height: data.readUInt32BE(4), depth: data[8], colour: data[9], interlace: data[12] };
    } else if (type === 'IDAT') {
      idat.push(data);
    } else if (type === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  if (!header) throw new Error(`${name} has no IHDR`);
  return { header, idat };
}

// The bytes a pixel of the image: 1 for 8-bit grey, 3 for 8-bit RGB; throws for anything else.
function pngChannels({ depth, colour, interlace }, name) {
  const channels = { 0: 1, 2: 3 }[colour];
  if (depth !== 8 || !channels || interlace !== 0) {
    throw new Error(`${name}: only 8-bit grey or RGB PNGs without interlace are read (depth ${depth}, colour type ${colour}, interlace ${interlace})`);
  }
  return channels;
}

// Undoes the `filter` of one row: `line` as stored, `prior` the row above once undone (zeros
// above the first); writes the row into `row`. `y` and `name` only name the row in the error.
function unfilterRow(filter, line, prior, row, channels, name, y) {
  for (let i = 0; i < row.length; i++) {
    const a = i >= channels ? row[i - channels] : 0;
    const b = prior[i];
    let v = line[i];
    if (filter === 1) v += a;
    else if (filter === 2) v += b;
    else if (filter === 3) v += (a + b) >> 1;
    else if (filter === 4) {
      const c = i >= channels ? prior[i - channels] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a);
      const pb = Math.abs(p - b);
      const pc = Math.abs(p - c);
      v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    } else if (filter !== 0) throw new Error(`${name}: row ${y} has filter ${filter}`);
    row[i] = v;
  }
}

// Sets the bits of the solid pixels (grey, or mean of R, G and B, at least 128) of one unfiltered
// row in `halves` from 32-bit half `base` on; returns how many there are.
function setSolidBits(row, width, channels, halves, base) {
  let solid = 0;
  for (let x = 0; x < width; x++) {
    const grey = channels === 1 ? row[x] : (row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) / 3;
    if (grey >= 128) {
      halves[base + (x >> 5)] |= 1 << (x & 31);
      solid++;
    }
  }
  return solid;
}

// Decodes a PNG into the solid bit plane of the layer (pixels whose grey value, or mean of R, G
// and B, is at least 128), in the layout the analysis addons take: `height` rows of
// ⌈width / 64⌉ little-endian 64-bit words, bit x % 64 of word x / 64 being pixel x.
// { width, height, solidBits: BigUint64Array, solidPixels }.
function pngSolidBits(png, name = 'image') {
  const { header, idat } = readPngChunks(png, name);
  const { width, height } = header;
  const channels = pngChannels(header, name);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  if (raw.length < height * (stride + 1)) throw new Error(`${name}: image data too short`);
  const wordsPerRow = Math.ceil(width / 64);
  const solidBits = new BigUint64Array(height * wordsPerRow);
  const halves = new Uint32Array(solidBits.buffer); // little-endian: half 2k is the low half of word k
  let row = new Uint8Array(stride);
  let prior = new Uint8Array(stride);
  let solidPixels = 0;
  for (let y = 0; y < height; y++) {
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    unfilterRow(raw[y * (stride + 1)], line, prior, row, channels, name, y);
    solidPixels += setSolidBits(row, width, channels, halves, y * wordsPerRow * 2);
    [row, prior] = [prior, row];
  }
  return { width, height, solidBits, solidPixels };
}

// The layer images of an SL1 archive in print order (bottom first): the names of the PNG
// members at the top of the archive, sorted.
function layerNames(members) {
  const number = (n) => Number(/(\d+)\.png$/i.exec(n)[1]);
  return [...members.keys()].filter((n) => /^[^/]*\d+\.png$/i.test(n)).sort((a, b) => number(a) - number(b));
}

module.exports = { readZip, readIni, pngSolidBits, layerNames };
