#!/usr/bin/env node
// Writes samples/layer.png: one 3840 × 2400 slice of a print, with large parts with holes,
// a lattice of thin pillars and small islands, anti-aliased edges. Deterministic.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { PNG } = require('pngjs');

function makeLayer(width, height) {
  const grey = new Uint8Array(width * height);
  const s = Math.min(width / 3840, height / 2400);
  const ring = (cx, cy, outer, inner) => {
    const x0 = Math.max(0, Math.floor(cx - outer - 1)), x1 = Math.min(width - 1, Math.ceil(cx + outer + 1));
    const y0 = Math.max(0, Math.floor(cy - outer - 1)), y1 = Math.min(height - 1, Math.ceil(cy + outer + 1));
    for (let y = y0; y <= y1; y++) {
      for (let x = x0; x <= x1; x++) {
        const d = Math.hypot(x - cx, y - cy);
        let cover = Math.min(1, Math.max(0, outer + 0.5 - d));
        if (inner > 0) cover -= Math.min(1, Math.max(0, inner + 0.5 - d));
        const v = Math.round(cover * 255);
        if (v > grey[y * width + x]) grey[y * width + x] = v;
      }
    }
  };
  ring(width * 0.22, height * 0.30, 480 * s, 180 * s);
  ring(width * 0.50, height * 0.62, 520 * s, 240 * s);
  ring(width * 0.80, height * 0.32, 430 * s, 0);
  ring(width * 0.80, height * 0.32, 120 * s, 60 * s);
  for (let y = height * 0.82; y < height * 0.97; y += 36 * s) {
    for (let x = width * 0.05; x < width * 0.95; x += 36 * s) ring(x, y, 4 * s + 1, 0);
  }
  // A small linear congruential generator keeps the islands the same on every machine.
  let seed = 42;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  for (let i = 0; i < 3000; i++) ring(random() * width, random() * height * 0.8, (1.5 + random() * 5.5) * s + 0.5, 0);
  return grey;
}

function writePng(file, width, height, grey) {
  const png = new PNG({ width, height, colorType: 0, inputColorType: 0, bitDepth: 8, inputHasAlpha: false });
  png.data = Buffer.from(grey.buffer, grey.byteOffset, grey.byteLength);
  fs.writeFileSync(file, PNG.sync.write(png, { colorType: 0, inputColorType: 0, inputHasAlpha: false }));
}

if (require.main === module) {
  const out = process.argv[2] || path.join(__dirname, '..', 'samples', 'layer.png');
  writePng(out, 3840, 2400, makeLayer(3840, 2400));
  console.log(`wrote ${out}`);
}

module.exports = { makeLayer, writePng };
