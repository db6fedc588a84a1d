'use strict';
// Preview images of print files: scaling by area into a letterbox, the 565 packings, and the
// ChiTu RLE15 run code with its bounded decode.
const test = require('node:test');
const assert = require('node:assert/strict');
const { previewAt, rgb565, bgr565, pack565, unpack565, encodeRle15, decodeRle15 } = require('../lib/io/printfiles/preview');

// An opaque RGBA image of w × h pixels whose pixel (x, y) is colour(x, y) = [r, g, b].
function image(w, h, colour) {
  const rgba = Buffer.alloc(w * h * 4);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) rgba.set([...colour(x, y), 255], (y * w + x) * 4);
  }
  return { width: w, height: h, rgba };
}

const pixel = (rgba, w, x, y) => [...rgba.subarray((y * w + x) * 4, (y * w + x) * 4 + 4)];

// A fixed generator, so every run sees the same images.
function random(seed) {
  let s = seed >>> 0;
  return (n) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return Math.floor((s / 2 ** 32) * n);
  };
}

test('previewAt keeps the aspect ratio and letterboxes on black', () => {
  const cases = [
    // source w × h, target w × h, the box the image lands in [x0, y0, x1, y1) (exclusive ends)
    { src: [200, 100], dst: [116, 116], box: [0, 29, 116, 87] },
    { src: [100, 200], dst: [290, 290], box: [72, 0, 217, 290] },
    { src: [1000, 1000], dst: [290, 290], box: [0, 0, 290, 290] },
    { src: [4, 3], dst: [224, 168], box: [0, 0, 224, 168] },   // upscaled, same aspect
    { src: [40, 10], dst: [200, 125], box: [0, 37, 200, 87] },
  ];
  for (const { src, dst, box } of cases) {
    const out = previewAt(image(src[0], src[1], () => [200, 100, 50]), dst[0], dst[1]);
    const inside = (x, y) => x >= box[0] && x < box[2] && y >= box[1] && y < box[3];
    const expected = image(dst[0], dst[1], (x, y) => (inside(x, y) ? [200, 100, 50] : [0, 0, 0])).rgba;
    assert.ok(out.equals(expected), `${src} → ${dst}`);
  }
});

test('previewAt averages the area each pixel covers, transparent source pixels as black', () => {
  // A 4 × 4 checker of white and red into 2 × 2: each output pixel covers two of each.
  const checker = image(4, 4, (x, y) => ((x + y) % 2 ? [255, 255, 255] : [255, 0, 0]));
  assert.deepEqual(pixel(previewAt(checker, 2, 2), 2, 1, 1), [255, 128, 128, 255]);
  // 3 columns into 2: output column 0 is column 0 plus half of column 1.
  const bars = image(3, 1, (x) => [[0, 90, 0][x], 0, 0]);
  assert.deepEqual([...previewAt(bars, 2, 1)], [30, 0, 0, 255, 30, 0, 0, 255]);
  const clear = image(2, 2, () => [255, 255, 255]);
  for (let i = 3; i < clear.rgba.length; i += 8) clear.rgba[i] = 0; // every other pixel transparent
  assert.deepEqual(pixel(previewAt(clear, 1, 1), 1, 0, 0), [128, 128, 128, 255]);
  // No preview at all, or an empty one: a black image.
  for (const p of [null, { width: 0, height: 5, rgba: Buffer.alloc(0) }]) assert.ok(previewAt(p, 3, 2).equals(previewAt(image(1, 1, () => [0, 0, 0]), 3, 2)));
});

test('565 packings put the colours and bytes where each format reads them', () => {
  assert.equal(rgb565(255, 0, 0), 0xf800);
  assert.equal(bgr565(255, 0, 0), 0x001f);
  const colours = image(4, 1, (x) => [[255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 255]][x]).rgba;
  const cases = [
    { packing: 'rgb565be', bytes: 'f800 07e0 001f ffff' },
    { packing: 'rgb565le', bytes: '00f8 e007 1f00 ffff' },
    { packing: 'bgr565le', bytes: '1f00 e007 00f8 ffff' },
  ];
  for (const { packing, bytes } of cases) {
    const packed = pack565(colours, packing);
    assert.equal(packed.toString('hex'), bytes.replace(/ /g, ''), packing);
    assert.ok(unpack565(packed, packing).equals(colours), `${packing}: full-scale colours survive`);
  }
  assert.throws(() => pack565(colours, 'rgb555'), /unknown 565 packing rgb555 \(known: rgb565be, rgb565le, bgr565le\)/);
});

test('565 round trip keeps what 5 and 6 bits keep, and is exact from then on', () => {
  const rnd = random(565);
  const src = image(37, 23, () => [rnd(256), rnd(256), rnd(256)]).rgba;
  for (const packing of ['rgb565be', 'rgb565le', 'bgr565le']) {
    const once = unpack565(pack565(src, packing), packing);
    for (let i = 0; i < src.length; i += 4) {
      assert.equal(once[i] >> 3, src[i] >> 3, `${packing} red ${i}`);
      assert.equal(once[i + 1] >> 2, src[i + 1] >> 2, `${packing} green ${i}`);
      assert.equal(once[i + 2] >> 3, src[i + 2] >> 3, `${packing} blue ${i}`);
    }
    assert.ok(pack565(once, packing).equals(pack565(src, packing)), packing);
  }
});

test('RLE15 writes the ChiTu run words and decodes them back', () => {
  // 42 white then 1 red: white with the run flag, run word 0x3029 (41 + 1), red alone.
  const example = image(43, 1, (x) => (x < 42 ? [255, 255, 255] : [255, 0, 0]));
  const code = encodeRle15(example.rgba, 43, 1);
  assert.equal(code.toString('hex'), 'ffff2930' + '00f8');
  assert.ok(decodeRle15(code, 43, 1).equals(example.rgba));

  // Runs across rows, runs past the longest run word, single pixels: equal as 5-bit colour keeps them.
  const rnd = random(15);
  const cases = [
    image(1, 1, () => [7, 8, 9]),
    image(400, 300, (x, y) => (y < 150 ? [0, 0, 0] : [255, 128, 0])),           // runs of 60000 pixels
    image(31, 17, () => (rnd(3) ? [0, 0, 0] : [rnd(256), rnd(256), rnd(256)])),  // mostly short runs
  ];
  for (const { width, height, rgba } of cases) {
    const back = decodeRle15(encodeRle15(rgba, width, height), width, height);
    for (let i = 0; i < rgba.length; i++) assert.equal(back[i] >> 3, rgba[i] >> 3, `${width} × ${height} byte ${i}`);
  }
  // The longest run is 4095 pixels (run word 0x3ffe), as ChiTuBox writes them.
  assert.equal(encodeRle15(Buffer.alloc(4096 * 4), 4096, 1).toString('hex'), '2000fe3f' + '0000');
});

test('RLE15 decode refuses streams that do not fill the image exactly, and never writes past it', () => {
  const words = (...w) => Buffer.from(Uint16Array.from(w).buffer);
  const cases = [
    { name: 'a run past the image', bytes: words(0x0000, 0xffff, 0x3fff), size: [4, 4], error: /^runs past 4 × 4 pixels at byte 2$/ },
    { name: 'ends early', bytes: words(0x0000, 0x0000), size: [3, 1], error: /^ends after 2 of 3 × 1 pixels$/ },
    { name: 'ends inside a run', bytes: words(0xffff), size: [3, 1], error: /^ends inside the run at byte 0$/ },
    { name: 'an odd byte', bytes: Buffer.from([0, 0, 0]), size: [1, 1], error: /^has 1 bytes left over after the last pixel \(byte 2\)$/ },
    { name: 'words left over', bytes: words(0, 0, 0), size: [2, 1], error: /^has 2 bytes left over/ },
    { name: 'a run word without its mark', bytes: words(0xffff, 0x0001), size: [2, 1], error: /^has run word 0x0001 at byte 2, not 0x3000 to 0x3fff$/ },
    { name: 'nothing', bytes: Buffer.alloc(0), size: [1, 1], error: /^ends after 0 of 1 × 1 pixels$/ },
  ];
  for (const { name, bytes, size, error } of cases) assert.throws(() => decodeRle15(bytes, ...size), { message: error }, name);
});
