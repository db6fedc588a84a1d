'use strict';
// Layer images: the PNG bytes the pipeline writes decode (checksums checked) to the grey levels
// they were made from, at every size and level a layer can have.
const test = require('node:test');
const assert = require('node:assert');
const { PNG } = require('pngjs');
const { encodeGrey, encodeRows } = require('../lib/io/layer-png');

// The raw rows of a black-and-white image: a filter byte and the pixels 8 to a byte, high bit first.
function blackAndWhiteRows(w, h, grey) {
  const stride = 1 + Math.ceil(w / 8);
  const rows = new Uint8Array(h * stride);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) if (grey[y * w + x]) rows[y * stride + 1 + (x >> 3)] |= 0x80 >> (x & 7);
  }
  return rows;
}

test('layer PNGs decode to their grey levels', () => {
  const cases = [
    { name: 'one pixel', w: 1, h: 1, at: () => 255 },
    { name: 'all black', w: 17, h: 3, at: () => 0 },
    { name: 'grey edges', w: 640, h: 480, at: (x, y) => ((x * 31 + y * 17) % 9 === 0 ? (x * y) % 256 : x > 200 && x < 400 ? 255 : 0) },
    { name: 'a Pellix30 layer', w: 1440, h: 2560, at: (x, y) => (Math.hypot(x - 720, y - 1280) < 500 ? 255 : Math.hypot(x - 720, y - 1280) < 501 ? 128 : 0) },
  ];
  for (const c of cases) {
    const grey = new Uint8Array(c.w * c.h);
    for (let y = 0; y < c.h; y++) for (let x = 0; x < c.w; x++) grey[y * c.w + x] = c.at(x, y);
    const check = (bytes, want, what) => {
      const png = PNG.sync.read(bytes, { checkCRC: true });
      assert.deepStrictEqual([png.width, png.height], [c.w, c.h], what);
      for (let i = 0; i < want.length; i++) {
        if (png.data[4 * i] !== want[i] || png.data[4 * i + 3] !== 255) assert.fail(`${what}: pixel ${i} reads ${png.data[4 * i]}, not ${want[i]}`);
      }
    };
    check(encodeGrey(c.w, c.h, grey), grey, c.name);
    // Black and white, one bit a pixel: every lit pixel reads 255.
    const lit = grey.map((v) => (v >= 128 ? 255 : 0));
    check(encodeRows(c.w, c.h, 1, blackAndWhiteRows(c.w, c.h, lit)), lit, `${c.name}, 1 bit`);
  }
});
