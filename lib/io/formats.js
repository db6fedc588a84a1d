'use strict';
// Per-layer printer formats from rasterpack, each written to one file of length-prefixed
// records: per layer, for every buffer the encoder returns, a u32 little-endian byte count and
// the bytes.
const fs = require('node:fs');
const { callAddon: call } = require('../native/call');
const { fileError } = require('./files');

// Name → function(rasterpack, pixels, width, height) resolving to the encoder's buffers. The
// layer image covers the whole screen, at offset 0. `pixels` goes to the addon as it is: the
// pixel words' ArrayBuffer, or for the one-level formats (all but chituv2, which keeps grey
// levels) also the layer's lit bits as { litBits }.
const ENCODERS = {
  chitu: (rp, px, w, h) => call(rp.PixelToChituColums, px, w, h, 0, 0, w, h),
  chituv2: (rp, px, w, h) => call(rp.PixelToChituV2Colums, px, w, h, 0, 0, w, h, 8, false),
  photons: (rp, px, w, h) => call(rp.PixelsToPhotonSColums, px, w, h, 0, 0, w, h),
  sparkmaker: (rp, px, w, h) => call(rp.PixelsToSparkMakerWow, px, w, h, 0, 0, w, h),
  gr1: (rp, px, w, h) => call(rp.PixelToGR1Columns, px, w, h, 0, 0),
};

// Reads a --format value: a comma-separated list of ENCODERS names, "all" or "none".
function parseFormats(text) {
  const names = String(text).split(',').map((s) => s.trim()).filter(Boolean);
  if (names.length === 1 && names[0] === 'none') return [];
  if (names.length === 1 && names[0] === 'all') return Object.keys(ENCODERS);
  for (const n of names) {
    if (!ENCODERS[n]) throw new Error(`unknown format "${n}" (known: ${Object.keys(ENCODERS).join(', ')}, all, none)`);
  }
  return [...new Set(names)];
}

// Appends layer records to one file per format; `fd`s opened on creation.
class FormatWriter {
  constructor(files) {
    this.fds = {};
    this.bytes = {};
    this.files = files;
    // The length word before each buffer, written synchronously, so one serves every layer.
    this.count = Buffer.alloc(4);
    for (const [name, file] of Object.entries(files)) {
      try {
        this.fds[name] = fs.openSync(file, 'w');
      } catch (e) {
        this.close();
        throw fileError('write', file, e);
      }
      this.bytes[name] = 0;
    }
  }

  // Writes the buffers of one layer of format `name`.
  append(name, buffers) {
    const fd = this.fds[name];
    const { count } = this;
    for (const b of buffers) {
      count.writeUInt32LE(b.length);
      try {
        fs.writeSync(fd, count);
        fs.writeSync(fd, b);
      } catch (e) {
        throw fileError('write', this.files[name], e);
      }
      this.bytes[name] += 4 + b.length;
    }
  }

  close() {
    for (const fd of Object.values(this.fds)) fs.closeSync(fd);
    this.fds = {};
  }
}

module.exports = { ENCODERS, parseFormats, FormatWriter };
