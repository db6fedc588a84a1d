'use strict';
// Layer images: the PNG bytes the pipeline writes decode (checksums checked) to the grey levels
// they were made from, at every size and level a layer can have.
const test = require('node:test');
const assert = require('node:assert');
const { PNG } = require('pngjs');
const { encodeGrey } = require('../lib/layer-png');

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
    const png = PNG.sync.read(encodeGrey(c.w, c.h, grey), { checkCRC: true });
    assert.deepStrictEqual([png.width, png.height], [c.w, c.h], c.name);
    for (let i = 0; i < grey.length; i++) {
      if (png.data[4 * i] !== grey[i] || png.data[4 * i + 3] !== 255) assert.fail(`${c.name}: pixel ${i} reads ${png.data[4 * i]}, not ${grey[i]}`);
    }
  }
});
