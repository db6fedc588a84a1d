'use strict';
// Preview images of print files: the model's top view scaled to a format's preview size, the
// 16-bit 565 pixel packings the formats store, and the ChiTu "RLE15" run code.

// `preview` ({ width, height, rgba }) scaled into a w × h RGBA Buffer: each output pixel is the
// area-weighted mean of the source pixels it covers, the aspect ratio is kept and the rest is
// black. Source pixels are laid over black by their alpha; the result is opaque.
function previewAt(preview, w, h) {
  const out = Buffer.alloc(w * h * 4);
  for (let i = 3; i < out.length; i += 4) out[i] = 255;
  const sw = preview ? preview.width : 0;
  const sh = preview ? preview.height : 0;
  if (!(sw > 0 && sh > 0 && w > 0 && h > 0)) return out;
  const scale = Math.min(w / sw, h / sh);
  const dw = Math.max(1, Math.min(w, Math.round(sw * scale)));
  const dh = Math.max(1, Math.min(h, Math.round(sh * scale)));
  const ox = (w - dw) >> 1;
  const oy = (h - dh) >> 1;
  const src = preview.rgba;

  // Across: each source row reduced to dw columns of premultiplied colour.
  const cols = spans(sw, dw);
  const rows = new Float32Array(sh * dw * 3);
  for (let y = 0; y < sh; y++) {
    const line = y * sw * 4;
    for (let x = 0; x < dw; x++) {
      let r = 0, g = 0, b = 0;
      const { first, weights } = cols[x];
      for (let k = 0; k < weights.length; k++) {
        const p = line + (first + k) * 4;
        const wa = weights[k] * src[p + 3];
        r += wa * src[p];
        g += wa * src[p + 1];
        b += wa * src[p + 2];
      }
      const o = (y * dw + x) * 3;
      rows[o] = r;
      rows[o + 1] = g;
      rows[o + 2] = b;
    }
  }

  // Down: the reduced rows combined into dh rows, into the letterbox.
  const lines = spans(sh, dh);
  const norm = (sw / dw) * (sh / dh) * 255;
  for (let y = 0; y < dh; y++) {
    const { first, weights } = lines[y];
    for (let x = 0; x < dw; x++) {
      let r = 0, g = 0, b = 0;
      for (let k = 0; k < weights.length; k++) {
        const o = ((first + k) * dw + x) * 3;
        r += weights[k] * rows[o];
        g += weights[k] * rows[o + 1];
        b += weights[k] * rows[o + 2];
      }
      const p = ((oy + y) * w + ox + x) * 4;
      out[p] = Math.min(255, Math.round(r / norm));
      out[p + 1] = Math.min(255, Math.round(g / norm));
      out[p + 2] = Math.min(255, Math.round(b / norm));
    }
  }
  return out;
}

// For each of `m` output cells over `n` source cells: the first source cell it covers and how
// much of each covered cell lies in it (in source cells: the weights add up to n / m).
function spans(n, m) {
  const cells = [];
  for (let i = 0; i < m; i++) {
    const a = (i * n) / m;
    const b = ((i + 1) * n) / m;
    const first = Math.floor(a);
    const last = Math.min(n - 1, Math.ceil(b) - 1);
    const weights = new Float32Array(last - first + 1);
    for (let k = first; k <= last; k++) weights[k - first] = Math.min(b, k + 1) - Math.max(a, k);
    cells.push({ first, weights });
  }
  return cells;
}

const rgb565 = (r, g, b) => ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
const bgr565 = (r, g, b) => ((b >> 3) << 11) | ((g >> 2) << 5) | (r >> 3);

// 5 and 6 bits widened to 8 so that full scale stays full scale (31 → 255, 63 → 255).
const wide5 = (v) => (v << 3) | (v >> 2);
const wide6 = (v) => (v << 2) | (v >> 4);

// The 565 packings: the order of the colours in the 16-bit word and the word's byte order.
const PACKINGS = {
  rgb565be: { word: rgb565, bigEndian: true, red: 11, blue: 0 },
  rgb565le: { word: rgb565, bigEndian: false, red: 11, blue: 0 },
  bgr565le: { word: bgr565, bigEndian: false, red: 0, blue: 11 },
};

function packingOf(name) {
  const packing = PACKINGS[name];
  if (!packing) throw new TypeError(`unknown 565 packing ${name} (known: ${Object.keys(PACKINGS).join(', ')})`);
  return packing;
}

// An RGBA image (4 bytes a pixel) as 16-bit 565 words, 2 bytes a pixel, in packing `name`
// ('rgb565be', 'rgb565le' or 'bgr565le').
function pack565(rgba, name) {
  const { word, bigEndian } = packingOf(name);
  const n = rgba.length >> 2;
  const out = Buffer.alloc(n * 2);
  for (let i = 0; i < n; i++) {
    const v = word(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]);
    if (bigEndian) out.writeUInt16BE(v, i * 2);
    else out.writeUInt16LE(v, i * 2);
  }
  return out;
}

// 565 words (2 bytes a pixel, packing `name`) as an opaque RGBA Buffer.
function unpack565(bytes, name) {
  const { bigEndian, red, blue } = packingOf(name);
  const n = bytes.length >> 1;
  const out = Buffer.alloc(n * 4);
  for (let i = 0; i < n; i++) {
    const v = bigEndian ? (bytes[i * 2] << 8) | bytes[i * 2 + 1] : bytes[i * 2] | (bytes[i * 2 + 1] << 8);
    out[i * 4] = wide5((v >> red) & 31);
    out[i * 4 + 1] = wide6((v >> 5) & 63);
    out[i * 4 + 2] = wide5((v >> blue) & 31);
    out[i * 4 + 3] = 255;
  }
  return out;
}

// RLE15: little-endian 16-bit words, row-major, runs may cross rows. A pixel word holds R5 in
// bits 15-11, G5 in 10-6 and B5 in 4-0; bit 5 set means a run word 0x3000 | (count - 1) follows
// (count 2 … 4095, as ChiTuBox writes them), clear means one pixel.
const RLE15_RUN = 0x20;
const RLE15_LONGEST = 0xfff;

const rle15Word = (rgba, p) => ((rgba[p] >> 3) << 11) | ((rgba[p + 1] >> 3) << 6) | (rgba[p + 2] >> 3);

// An RGBA image of `width × height` pixels in RLE15.
function encodeRle15(rgba, width, height) {
  const n = width * height;
  const words = [];
  let i = 0;
  while (i < n) {
    const word = rle15Word(rgba, i * 4);
    let count = 1;
    while (i + count < n && count < RLE15_LONGEST && rle15Word(rgba, (i + count) * 4) === word) count++;
    if (count === 1) words.push(word);
    else words.push(word | RLE15_RUN, 0x3000 | (count - 1));
    i += count;
  }
  const out = Buffer.alloc(words.length * 2);
  for (let k = 0; k < words.length; k++) out.writeUInt16LE(words[k], k * 2);
  return out;
}

// RLE15 `bytes` decoded into an opaque RGBA Buffer of exactly `width × height` pixels. Throws an
// Error with a one-line message (naming the byte offset) for a stream that ends early, runs past
// the image, has bytes left over, or a run word without its 0x3000 mark; never writes past the
// image, whatever the stream says.
function decodeRle15(bytes, width, height) {
  const n = width * height;
  const out = Buffer.alloc(n * 4);
  let i = 0;
  let at = 0;
  while (at + 1 < bytes.length && i < n) {
    const word = bytes[at] | (bytes[at + 1] << 8);
    let count = 1;
    if (word & RLE15_RUN) {
      if (at + 3 >= bytes.length) throw new Error(`ends inside the run at byte ${at}`);
      const run = bytes[at + 2] | (bytes[at + 3] << 8);
      if ((run & 0xf000) !== 0x3000) throw new Error(`has run word 0x${run.toString(16).padStart(4, '0')} at byte ${at + 2}, not 0x3000 to 0x3fff`);
      count = (run & 0xfff) + 1;
    }
    if (i + count > n) throw new Error(`runs past ${width} × ${height} pixels at byte ${at}`);
    if (count > 1) at += 2;
    const r = wide5(word >> 11);
    const g = wide5((word >> 6) & 31);
    const b = wide5(word & 31);
    for (const end = i + count; i < end; i++) {
      out[i * 4] = r;
      out[i * 4 + 1] = g;
      out[i * 4 + 2] = b;
      out[i * 4 + 3] = 255;
    }
    at += 2;
  }
  if (i < n) throw new Error(`ends after ${i} of ${width} × ${height} pixels`);
  if (at < bytes.length) throw new Error(`has ${bytes.length - at} bytes left over after the last pixel (byte ${at})`);
  return out;
}

module.exports = { previewAt, rgb565, bgr565, pack565, unpack565, encodeRle15, decodeRle15 };
