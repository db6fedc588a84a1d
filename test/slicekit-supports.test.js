'use strict';
// The host boundary of slicekit's SupportBuilder: the shape of a built structure and its mesh,
// and the errors of bad arguments and of calls while a build runs.
const test = require('node:test');
const assert = require('node:assert/strict');

const { loadAddon } = require('../lib/native/loader');

const slicekit = loadAddon('slicekit');

// A 100 x 80 screen of 0.05 mm pixels (5 x 4 mm), 200 layers of 0.05 mm: a plate floating from
// layer 160 (8 mm) to 180, under columns 20..80 and rows 20..60.
const W = 100, H = 80, LAYERS = 200;
const WORDS = H * Math.ceil(W / 64);

function plane(layer) {
  const bits = new BigUint64Array(WORDS);
  if (layer < 160 || layer >= 180) return bits;
  for (let r = 20; r < 60; r++) {
    for (let c = 20; c < 80; c++) bits[r * Math.ceil(W / 64) + (c >> 6)] |= 1n << BigInt(c & 63);
  }
  return bits;
}

function builder(layers = LAYERS) {
  const b = new slicekit.SupportBuilder({ width: W, height: H, pitch: 0.05, layerHeight: 0.05, layers: LAYERS });
  for (let i = 0; i < layers; i++) b.addLayer(i, i % 2 ? plane(i).buffer : plane(i));
  return b;
}

function build(b, points, sizes) {
  return new Promise((resolve) => b.build(points, sizes, resolve));
}

test('a build gives tips, pillars, bases, the pad and a closed mesh', async () => {
  const b = builder();
  const points = [{ layer: 160, x: 30, y: 30, island: true }, { layer: 160, x: 70, y: 50, island: false }];
  const result = await build(b, points, { braceFrom: 4 });
  assert.ok(!(result instanceof Error), String(result));
  assert.equal(result.tips.length, 2);
  const tip = result.tips[0];
  assert.equal(tip.point, 0);
  assert.deepEqual(tip.top.map((v) => +v.toFixed(6)), [-0.975, 0.475, 8.2]);
  assert.deepEqual(tip.bottom.map((v) => +v.toFixed(6)), [-0.975, 0.475, 7]);
  assert.equal(tip.topRadius, 0.2);
  assert.equal(tip.bottomRadius, 0.5);
  assert.equal(result.pillars.length, 2);
  assert.deepEqual(result.pillars.map((p) => p.landsOn), ['pad', 'pad']);
  assert.deepEqual(Object.keys(result.pillars[0].segments[0]), ['from', 'to', 'fromRadius', 'toRadius']);
  assert.equal(result.pillars[0].segments.at(-1).to[2], 2);
  assert.equal(result.bases.length, 2);
  assert.deepEqual(Object.keys(result.bases[0]), ['point', 'centre', 'radius', 'height']);
  // 5 mm of free height, over braceFrom, 2.24 mm apart: braced.
  assert.ok(result.braces.length > 0);
  assert.equal(result.pad.length, 1);
  assert.equal(result.pad[0].thickness, 2);
  assert.ok(result.pad[0].outline.length >= 3 && result.pad[0].outline.every((xy) => xy.length === 2));
  assert.ok(result.mesh instanceof Float32Array);
  assert.equal(result.mesh.length, result.triangles * 9);
  assert.ok(result.triangles > 0 && result.mesh.every(Number.isFinite));
  assert.ok(result.volume_mm3 > 0);
  // The pad is clipped to the 5 x 4 mm screen.
  for (let k = 0; k < result.mesh.length; k += 3) {
    if (result.mesh[k + 2] > 0.001) continue;
    assert.ok(Math.abs(result.mesh[k]) <= 2.5 + 1e-5 && Math.abs(result.mesh[k + 1]) <= 2 + 1e-5);
  }

  // Again, with other sizes and no pad: the same builder builds again.
  const again = await build(b, points, { pad: false, sides: 6 });
  assert.equal(again.pad.length, 0);
  assert.deepEqual(again.pillars.map((p) => p.landsOn), ['plate', 'plate']);
  assert.ok(again.triangles < result.triangles);
  b.close();
});

test('no points, no layers: an empty structure', async () => {
  const b = builder(0);
  const result = await build(b, [], undefined);
  assert.deepEqual([result.tips, result.pillars, result.braces, result.bases, result.pad], [[], [], [], [], []]);
  assert.equal(result.mesh.length, 0);
  assert.equal(result.triangles, 0);
  b.close();
});

test('bad arguments throw one-line errors naming them', () => {
  const options = { width: W, height: H, pitch: 0.05, layerHeight: 0.05, layers: LAYERS };
  const construct = [
    [undefined, TypeError, /^Expected an Object as first argument$/],
    [{ ...options, width: '100' }, TypeError, /^Expected a Number as option width$/],
    [{ ...options, height: 0 }, RangeError, /^option height must be a whole number from 1 to 65536$/],
    [{ ...options, pitch: -1 }, RangeError, /^option pitch must be a finite number above 0$/],
    [{ ...options, pitchY: 0 }, RangeError, /^option pitchY must be a finite number above 0$/],
    [{ ...options, pitchY: '0.05' }, TypeError, /^Expected a Number as option pitchY$/],
    [{ ...options, layers: 1.5 }, RangeError, /^option layers must be a whole number/],
  ];
  for (const [o, type, message] of construct) {
    assert.throws(() => new slicekit.SupportBuilder(o), (e) => e instanceof type && message.test(e.message), String(message));
  }

  const b = builder(2);
  const layerCases = [
    [1, plane(1), RangeError, /^Layer 1 out of order: layer 2 is next$/],
    [3, plane(3), RangeError, /^Layer 3 out of order: layer 2 is next$/],
    [LAYERS, plane(0), RangeError, /^Layer index 200 is not a layer from 0 to 199$/],
    ['2', plane(2), TypeError, /^Expected a Number as the layer index$/],
    [2, [1, 2], TypeError, /^Expected an ArrayBuffer or TypedArray as solidBits$/],
    [2, new BigUint64Array(WORDS + 1), RangeError, /^solidBits holds 1288 bytes; a plane of 100 x 80 pixels is 1280$/],
  ];
  for (const [index, bits, type, message] of layerCases) {
    assert.throws(() => b.addLayer(index, bits), (e) => e instanceof type && message.test(e.message), String(message));
  }
  // A view at an odd offset is read all the same.
  const odd = new Uint8Array(WORDS * 8 + 1);
  b.addLayer(2, new Uint8Array(odd.buffer, 1));

  const callback = () => assert.fail('no build runs');
  const buildCases = [
    [{}, {}, TypeError, /^Expected an Array as points$/],
    [[7], {}, TypeError, /^Expected an Object as points\[0\]$/],
    [[{ layer: 1, x: 1 }], {}, TypeError, /^Expected a Number as points\[0\]\.y$/],
    [[{ layer: 1, x: W, y: 0 }], {}, RangeError, /^points\[0\]\.x must be a whole number from 0 to 99$/],
    [[{ layer: 1, x: 0, y: -1 }], {}, RangeError, /^points\[0\]\.y must be a whole number from 0 to 79$/],
    [[{ layer: LAYERS, x: 0, y: 0 }], {}, RangeError, /^points\[0\]\.layer must be a whole number from 0 to 199$/],
    [[], 5, TypeError, /^Expected an Object as sizes$/],
    [[], { contactDiameter: 3 }, RangeError, /^sizes\.contactDiameter must be from 0\.1 to 2$/],
    [[], { maxLean: 61 }, RangeError, /^sizes\.maxLean must be from 0 to 60$/],
    [[], { tipLength: NaN }, RangeError, /^sizes\.tipLength must be from 0\.2 to 5$/],
    [[], { padThickness: '2' }, TypeError, /^Expected a Number as sizes\.padThickness$/],
    [[], { pad: 1 }, TypeError, /^Expected a Boolean as sizes\.pad$/],
    [[], { sides: 12.5 }, RangeError, /^sizes\.sides must be a whole number from 6 to 64$/],
  ];
  for (const [points, sizes, type, message] of buildCases) {
    assert.throws(() => b.build(points, sizes, callback), (e) => e instanceof type && message.test(e.message),
      String(message));
  }
  assert.throws(() => b.build([], {}), (e) => e instanceof TypeError && e.message === 'Expected a Function as callback');
  b.close();
});

test('one build at a time; no layer after a build; nothing after close', async () => {
  const b = builder(170);
  let reentered;
  // A getter of the points runs while the build reads them: the builder is busy then.
  const sneaky = {
    layer: 160, x: 30, y: 30,
    get island() {
      try { b.addLayer(170, plane(170)); } catch (e) { reentered = e.message; }
      return true;
    },
  };
  const done = build(b, [sneaky], {});
  assert.match(reentered, /^The support builder is busy/);
  assert.throws(() => b.build([], {}, () => {}), /^Error: The support builder is busy: wait for the callback of the build$/);
  assert.throws(() => b.close(), /busy/);
  const result = await done;
  assert.equal(result.tips.length, 1);
  assert.throws(() => b.addLayer(170, plane(170)), /^Error: No layer can be added once build has run$/);
  b.close();
  assert.throws(() => b.addLayer(170, plane(170)), /^Error: The support builder is closed$/);
  assert.throws(() => b.build([], {}, () => {}), /^Error: The support builder is closed$/);
});
