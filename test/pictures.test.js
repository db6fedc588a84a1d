'use strict';
// The pictures of vatcore slice: what they draw where.
const test = require('node:test');
const assert = require('node:assert/strict');
const { PNG } = require('pngjs');
const { sideView } = require('../lib/report/pictures');

test('the side view draws a support from what it stands on, not through the material below', () => {
  // A print of 20 layers, 100 pixels wide, nothing solid drawn; one support starting at layer 15.
  const side = { x0: 0, w: 100, rows: new Uint8Array(20 * 100), bands: 20 };
  const draw = (standsOn) => PNG.sync.read(sideView(side, 20, 0.05, 0.05, [{ x: 50, z: 15, standsOn }]));
  const onPlate = draw(0);
  const onLayer5 = draw(5);
  const { width, height } = onPlate;
  // The two pictures differ only below the top of layer 5, in the support's column, where the
  // second shows the background.
  const differing = [];
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const p = 4 * (y * width + x);
      if (onPlate.data.readUInt32BE(p) !== onLayer5.data.readUInt32BE(p)) differing.push([x, y]);
    }
  }
  assert.ok(differing.length > 0);
  const column = differing[0][0];
  assert.ok(differing.every(([x]) => x === column));
  const rows = differing.map(([, y]) => y);
  const background = onLayer5.data.readUInt32BE(4 * (5 * width + 5));
  for (const y of rows) assert.equal(onLayer5.data.readUInt32BE(4 * (y * width + column)), background);
  // The gap is the bottom quarter of the print's height (layers 1 to 5 of 20), ending at the plate.
  const printHeight = Math.max(...rows) + 1 - Math.min(...rows);
  const full = (() => {
    let n = 0;
    for (let y = 0; y < height; y++) if (onPlate.data.readUInt32BE(4 * (y * width + column)) !== background) n++;
    return n;
  })();
  assert.ok(printHeight >= 0.2 * full && printHeight <= 0.45 * full, `${printHeight} of ${full} rows`);
});
