'use strict';
// The native slicer against the JavaScript reference, on the bundled sample and generated
// models: identical black-and-white layers, repaired meshes that slice like the closed ones,
// resin volume with and without anti-aliasing, and the host boundary of the Slicer class.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { loadAddon } = require('../lib/native/loader');
const {
  placeOnPlate, layerCountFor, NativeLayerSlicer, describeMeshCheck,
} = require('../lib/native/slicer');
const { LayerSlicer } = require('./reference/layer-slicer');
const { bounds, writeBinaryStl } = require('../lib/io/stl');
const { printerByName } = require('../lib/pipeline/printers');
const shapes = require('./fixtures/shapes');
const { SKIP_CHILDREN } = require('./helpers/children');
const { sliceModel } = require('../lib/pipeline');

const slicekit = loadAddon('slicekit');

// A session over `corners` on `printerName`, with the layer count and a mask to slice into.
function session(corners, printerName, layerHeight, levels = 1) {
  const printer = printerByName(printerName);
  const place = placeOnPlate(bounds(corners), printer);
  const slicer = new NativeLayerSlicer(slicekit, corners, place, printer.width, printer.height, layerHeight, { levels });
  return {
    printer, place, slicer, layers: layerCountFor(place.size[2], layerHeight), mask: new Uint8Array(printer.width * printer.height),
  };
}

// A copy of `corners` with every `flipEvery`-th facet reversed and the facets `remove` left out.
function damaged(corners, { flipEvery, remove }) {
  const out = [];
  const gone = new Set(remove);
  for (let f = 0; f < corners.length / 9; f++) {
    if (gone.has(f)) continue;
    const c = Array.from(corners.subarray(f * 9, f * 9 + 9));
    out.push(...(f % flipEvery === 0 ? [...c.slice(0, 3), ...c.slice(6, 9), ...c.slice(3, 6)] : c));
  }
  return Float32Array.from(out);
}

// A torus with a ball floating above its hole (an island), as a model that needs repair.
const torusAndBall = () => Float32Array.from([...shapes.torus(0, 0, 3, 8, 3), ...shapes.sphere(0, 0, 8, 2.2, 16, 24)]);

test('one grey level gives exactly the layers of the JavaScript slicer', async () => {
  const models = [
    ['sample', shapes.sampleModel(), 'Pellix10', 0.05],
    ['sample', shapes.sampleModel(), 'Pellix30', 0.05],
    ['torus and ball', torusAndBall(), 'Pellix30', 0.1],
    ['off-centre sphere', Float32Array.from(shapes.sphere(3.3, -1.7, 5, 4.9)), 'Pellix10', 0.07],
    ['thin plates', shapes.thinPlates(), 'Pellix30', 0.1],
  ];
  for (const [name, corners, printerName, layerHeight] of models) {
    const s = session(corners, printerName, layerHeight);
    const { width: W, height: H } = s.printer;
    const reference = new LayerSlicer(corners, s.place, W, H, layerHeight);
    assert.deepEqual([s.slicer.x0, s.slicer.y0, s.slicer.x1, s.slicer.y1], [reference.x0, reference.y0, reference.x1, reference.y1], name);
    const want = new Uint8Array(W * H);
    for (let i = 0; i < s.layers; i++) {
      const solid = await s.slicer.sliceInto(i, s.mask);
      assert.equal(solid, reference.sliceInto(i, want), `${name} on ${printerName}, layer ${i + 1}`);
      assert.ok(Buffer.from(s.mask.buffer).equals(Buffer.from(want.buffer)), `${name} on ${printerName}, layer ${i + 1}`);
    }
    s.slicer.close();
  }
});

// Intersection over union of the lit pixels of two masks (1 when both are empty).
function iou(a, b) {
  let both = 0;
  let either = 0;
  for (let p = 0; p < a.length; p++) {
    const x = a[p] >= 128;
    const y = b[p] >= 128;
    if (x && y) both++;
    if (x || y) either++;
  }
  return either === 0 ? 1 : both / either;
}

// The layer rasters as a plain loop over the window: raster words (background, solid, or a
// solid pixel not solid below), grey words, the solid and candidate bit planes, the rows of a
// 1-bit PNG image, the highest solid layer and what a support stands on; returns the brightness
// sum.
function referenceRaster(W, win, layer, mask, below, r) {
  const planeWords = Math.ceil(W / 64);
  const rowBytes = 1 + Math.ceil(W / 8);
  const setBit = (plane, x, y) => {
    const bytes = new Uint8Array(plane.buffer);
    bytes[(y * planeWords + (x >> 6)) * 8 + ((x & 63) >> 3)] |= 1 << (x & 7);
  };
  let brightness = 0;
  for (let y = win.y0; y < win.y1; y++) {
    for (let x = win.x0; x < win.x1; x++) {
      const p = y * W + x;
      const q = (y - win.y0) * (win.x1 - win.x0) + (x - win.x0);
      if (r.grey) r.grey[p] = 0xff000000 | (mask[p] * 0x010101);
      if (mask[p] !== 0) brightness += mask[p] / 255;
      if (mask[p] >= 128) {
        setBit(r.solidBits, x, y);
        r.imageRows[y * rowBytes + 1 + (x >> 3)] |= 0x80 >> (x & 7);
        if (below[p] >= 128) {
          r.words[p] = 0xffffffff;
        } else {
          setBit(r.candidateBits, x, y);
          r.words[p] = 0xff00ffff;
          r.standsOn[q] = r.top[q];
        }
        r.top[q] = Math.min(layer + 1, 65535);
        r.sideRows[r.band * (win.x1 - win.x0) + x - win.x0] = 1;
      } else {
        r.words[p] = 0xff000000;
      }
    }
  }
  return brightness;
}

test('the layer rasters rebuilt with each slice are those of a plain loop over the window', async () => {
  for (const levels of [1, 4]) {
    const s = session(shapes.sampleModel(), 'Pellix10', 0.1, levels);
    const { width: W, height: H } = s.printer;
    const win = { x0: s.slicer.x0, y0: s.slicer.y0, x1: s.slicer.x1, y1: s.slicer.y1 };
    const n = (win.x1 - win.x0) * (win.y1 - win.y0);
    const bands = 7;
    const rasters = () => ({
      words: new Uint32Array(W * H),
      grey: levels > 1 ? new Uint32Array(W * H) : undefined,
      solidBits: new BigUint64Array(H * Math.ceil(W / 64)),
      candidateBits: new BigUint64Array(H * Math.ceil(W / 64)),
      imageRows: new Uint8Array(H * (1 + Math.ceil(W / 8))),
      top: new Uint16Array(n),
      standsOn: new Uint16Array(n),
      sideRows: new Uint8Array(bands * (win.x1 - win.x0)),
    });
    const planes = ['solidBits', 'candidateBits', 'imageRows'];
    const got = rasters();
    const want = rasters();
    let mask = new Uint8Array(W * H);
    let below = new Uint8Array(W * H);
    for (let i = 0; i < s.layers; i++) {
      const band = Math.floor((i * bands) / s.layers);
      const { solid, brightness } = await s.slicer.sliceRasterInto(i, mask, below, { ...got, band });
      for (const key of planes) want[key].fill(key === 'imageRows' ? 0 : 0n);
      assert.equal(brightness, referenceRaster(W, win, i, mask, below, { ...want, band }), `brightness of layer ${i + 1}`);
      if (levels === 1) assert.equal(brightness, solid);
      for (const key of ['words', 'grey', 'top', 'standsOn', ...planes]) {
        if (got[key]) assert.ok(Buffer.compare(Buffer.from(got[key].buffer), Buffer.from(want[key].buffer)) === 0, `${key} of layer ${i + 1}, ${levels} levels`);
      }
      [mask, below] = [below, mask];
    }
    assert.deepEqual(got.sideRows, want.sideRows);
    assert.ok(want.standsOn.some((v) => v > 0), 'some material stands on a lower layer');
    s.slicer.close();
  }
});

test('an open mesh with flipped facets is repaired closed and slices like the same mesh closed', async (t) => {
  const closed = torusAndBall();
  const broken = damaged(closed, { flipEvery: 10, remove: [5, 300, 901, 1500, 2400] });
  for (const levels of [1, 4]) {
    const a = session(closed, 'Pellix30', 0.05, levels);
    const b = session(broken, 'Pellix30', 0.05, levels);
    // The five holes are filled: the repaired mesh is closed.
    assert.deepEqual([b.slicer.check.holes, b.slicer.check.holesFilled, b.slicer.check.closed], [5, 5, true]);
    assert.ok(b.slicer.check.flipped > 0);
    let sum = 0;
    let worst = 1;
    for (let i = 0; i < a.layers; i++) {
      await a.slicer.sliceInto(i, a.mask);
      await b.slicer.sliceInto(i, b.mask);
      const v = iou(a.mask, b.mask);
      sum += v;
      worst = Math.min(worst, v);
    }
    t.diagnostic(`levels ${levels}: mean IoU ${(sum / a.layers).toFixed(6)}, worst layer ${worst.toFixed(6)}`);
    assert.ok(sum / a.layers >= 0.999, `mean IoU ${sum / a.layers}`);
    assert.ok(worst >= 0.99, `worst IoU ${worst}`);
    a.slicer.close();
    b.slicer.close();
  }
});

// The pipeline runs layerpack, a child process.
test('the pipeline finds the same islands on the repaired mesh and reports the repair', { skip: SKIP_CHILDREN }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-slicekit-'));
  try {
    const closed = torusAndBall();
    const runs = {};
    for (const [name, corners] of [['closed', closed], ['broken', damaged(closed, { flipEvery: 10, remove: [5, 300, 901] })]]) {
      const model = path.join(dir, `${name}.stl`);
      writeBinaryStl(model, corners);
      runs[name] = await sliceModel({
        model, printer: 'Pellix10', out: path.join(dir, name), layerHeight: 0.1, formats: [], skip: new Set(['mesh', 'supports']),
        stderr: { write() {}, isTTY: false },
      });
    }
    const key = (s) => s.islands.map((i) => i.layer);
    assert.equal(runs.closed.islands.length, 1);
    assert.deepEqual(key(runs.broken), key(runs.closed));
    assert.deepEqual(runs.closed.meshCheck.warnings, []);
    assert.equal(runs.broken.meshCheck.openEdges, 9);
    assert.deepEqual(runs.broken.meshCheck.warnings, []);
    assert.match(runs.broken.meshCheck.repairs.join('\n'), /turned \d+ facets to face outward/);
    assert.match(runs.broken.meshCheck.repairs.join('\n'), /filled 3 holes in the mesh \(\d+\.\d mm², perimeters \d+\.\d to \d+\.\d mm\)/);
    assert.ok(Math.abs(runs.broken.resinVolume_mm3 / runs.closed.resinVolume_mm3 - 1) < 0.002);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// Resin volume of a model's layers (grey weighted as the pipeline weighs it) against the mesh volume.
async function volumeError(corners, printerName, layerHeight, levels) {
  const s = session(corners, printerName, layerHeight, levels);
  let brightness = 0;
  for (let i = 0; i < s.layers; i++) {
    await s.slicer.sliceInto(i, s.mask);
    const { x0, x1, y0, y1 } = s.slicer;
    for (let y = y0; y < y1; y++) for (let p = y * s.printer.width + x0; p < y * s.printer.width + x1; p++) brightness += s.mask[p] / 255;
  }
  const volume = brightness * s.printer.pitch * s.printer.pitch * layerHeight;
  const error = volume / s.slicer.check.volume - 1;
  s.slicer.close();
  return error;
}

test('anti-aliased layers hold the mesh volume within 0.1 %', async (t) => {
  for (const [name, corners] of [['sample', shapes.sampleModel()], ['thin plates', shapes.thinPlates()]]) {
    for (const printerName of ['Pellix10', 'Pellix30']) {
      const plain = await volumeError(corners, printerName, 0.05, 1);
      const grey = await volumeError(corners, printerName, 0.05, 16);
      t.diagnostic(`${name} on ${printerName}: volume error ${(100 * plain).toFixed(3)} % black and white, ${(100 * grey).toFixed(3)} % with 16 levels`);
      assert.ok(Math.abs(grey) < 0.001, `${name} on ${printerName}: ${grey}`);
    }
  }
});

test('meshes that cannot be made solid are reported', () => {
  const tetra = [0, 0, 0, 0, 10, 0, 10, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 10, 0, 10, 0, 10, 0, 0, 0, 10, 0, 0, 0, 10];
  const cases = [
    ['closed tetrahedron', tetra, []],
    ['tetrahedron without its slanted face', tetra.slice(0, 27), [/^the mesh is open: 3 edges/]],
    ['one triangle', tetra.slice(0, 9), [/^the mesh is open: 3 edges/, /encloses no volume/]],
    ['one degenerate triangle', [0, 0, 0, 1, 1, 1, 2, 2, 2], [/encloses no volume/]],
  ];
  for (const [name, corners, warnings] of cases) {
    const s = session(Float32Array.from(corners), 'Pellix10', 0.05);
    const { warnings: got } = describeMeshCheck(s.slicer.check);
    assert.equal(got.length, warnings.length, `${name}: ${got.join('; ')}`);
    warnings.forEach((w, k) => assert.match(got[k], w, name));
    s.slicer.close();
  }
});

test('an open tetrahedron still slices solid', async () => {
  const tetra = [0, 0, 0, 0, 10, 0, 10, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 10, 0, 10, 0];
  const s = session(Float32Array.from(tetra), 'Pellix30', 0.05);
  const solid = await s.slicer.sliceInto(10, s.mask);
  // The section at 0.525 mm is a right triangle with legs of 9.475 mm.
  const area = (9.475 * 9.475) / 2 / (s.printer.pitch * s.printer.pitch);
  assert.ok(Math.abs(solid / area - 1) < 0.01, `${solid} pixels for ${area}`);
  assert.equal(s.slicer.outlines.closedAcross, 1);
  s.slicer.close();
});

test('Slicer refuses bad arguments with an Error', async () => {
  const corners = new Float32Array(shapes.box(0, 0, 0, 1, 1, 1)).buffer;
  const options = { centreX: 0.5, centreY: 0.5, zMin: 0, pitch: 0.05, width: 64, height: 64, layerHeight: 0.05 };
  const made = [
    [() => new slicekit.Slicer(corners), /^Expected two arguments$/],
    [() => new slicekit.Slicer([], options), /^Expected an ArrayBuffer as first argument$/],
    [() => new slicekit.Slicer(corners, 5), /^Expected an Object as second argument$/],
    [() => new slicekit.Slicer(corners, { ...options, pitch: undefined }), /^Expected a Number as option pitch$/],
    [() => new slicekit.Slicer(corners, { ...options, layerHeight: 0 }), /^Option layerHeight must be above 0$/],
    [() => new slicekit.Slicer(corners, { ...options, zMin: Infinity }), /^Option zMin must be finite$/],
    [() => new slicekit.Slicer(corners, { ...options, width: 1.5 }), /^Option width must be a whole number/],
    [() => new slicekit.Slicer(corners, { ...options, height: 1e6 }), /^Option height must be a whole number/],
    [() => new slicekit.Slicer(corners, { ...options, levels: 3 }), /^Option levels must be 1, 2, 4, 8 or 16$/],
    [() => new slicekit.Slicer(corners, { ...options, gapPixels: -1 }), /^Option gapPixels must not be negative$/],
    [() => new slicekit.Slicer(corners, { ...options, gapPixels: 257 }), /^Option gapPixels must not be above 256$/],
    [() => { const { zMin, ...rest } = options; return new slicekit.Slicer(corners, rest); }, /^Object need argument "zMin"$/],
  ];
  for (const [make, message] of made) assert.throws(make, (e) => e.constructor === Error && message.test(e.message), String(message));

  const slicer = new slicekit.Slicer(corners, options);
  const mask = new ArrayBuffer(64 * 64);
  const sliced = [
    [() => slicer.slice(0, mask), /^Expected exactly three arguments$/],
    [() => slicer.slice('0', mask, () => {}), /^Expected an Number as first argument$/],
    [() => slicer.slice(-1, mask, () => {}), /^Expected a layer index from 0 to 4294967295$/],
    [() => slicer.slice(0.5, mask, () => {}), /^Expected a layer index/],
    [() => slicer.slice(0, new ArrayBuffer(100), () => {}), /^ArrayBuffer too small: the mask need 4096 bytes, the buffer holds 100$/],
    [() => slicer.slice(0, mask, 5), /^Expected an Function as third argument$/],
  ];
  for (const [call, message] of sliced) assert.throws(call, (e) => e.constructor === Error && message.test(e.message), String(message));
  const { x0, y0, x1, y1 } = slicer.window;
  const n = (x1 - x0) * (y1 - y0);
  const target = {
    words: new ArrayBuffer(64 * 64 * 4), top: new ArrayBuffer(2 * n), standsOn: new ArrayBuffer(2 * n), sideRows: new ArrayBuffer(3 * (x1 - x0)), band: 2,
  };
  const below = new ArrayBuffer(64 * 64);
  const rastered = [
    [() => slicer.sliceRaster(0, mask, below, target), /^Expected exactly five arguments$/],
    [() => slicer.sliceRaster(0, mask, mask, target, () => {}), /^The mask and the mask below must be different buffers$/],
    [() => { const { band, ...rest } = target; return slicer.sliceRaster(0, mask, below, rest, () => {}); }, /^Object need argument "band"$/],
    [() => slicer.sliceRaster(0, mask, below, { ...target, band: '1' }, () => {}), /^Expected a band from 0 to 65535$/],
    [() => slicer.sliceRaster(0, mask, below, { ...target, band: 3 }, () => {}), /^ArrayBuffer too small: sideRows need/],
    [() => slicer.sliceRaster(0, mask, below, { ...target, band: -1 }, () => {}), /^Expected a band from 0 to 65535$/],
    [() => slicer.sliceRaster(0, mask, below, { ...target, words: new ArrayBuffer(8) }, () => {}), /^ArrayBuffer too small: words need 16384 bytes/],
    [() => slicer.sliceRaster(0, mask, below, { ...target, top: new Uint16Array(n) }, () => {}), /^Expected an ArrayBuffer as top$/],
    [() => slicer.sliceRaster(0, mask, below, { ...target, grey: new ArrayBuffer(4) }, () => {}), /^ArrayBuffer too small: grey need/],
  ];
  for (const [call, message] of rastered) assert.throws(call, (e) => e.constructor === Error && message.test(e.message), String(message));
  // One slice at a time; the mask is written when the callback runs.
  const done = new Promise((resolve) => slicer.slice(3, mask, resolve));
  assert.throws(() => slicer.sliceSync(3, mask), { message: /^The slicer is busy/ });
  assert.deepEqual(await done, { solid: 400, loops: 1, joined: 0, closedAcross: 0 });
  assert.equal(new Uint8Array(mask).filter((v) => v === 255).length, 400);
  slicer.close();
  assert.throws(() => slicer.check, { message: 'The slicer is closed' });
  assert.throws(() => slicer.sliceSync(0, mask), { message: 'The slicer is closed' });
});

test('failures of the native slicer carry the model\'s name', async () => {
  // A stand-in for the addon whose work fails as the native slicer's does when memory runs out.
  const failing = (constructorError) => ({
    Slicer: class {
      constructor() {
        if (constructorError) throw new Error(constructorError);
        this.check = {};
        this.window = { x0: 0, y0: 0, x1: 1, y1: 1 };
      }

      slice(index, mask, callback) { setImmediate(() => callback(new Error(`Out of memory slicing layer ${index + 1} (joining outlines)`))); }

      sliceRaster(index, mask, below, target, callback) { this.slice(index, mask, callback); }
    },
  });
  const corners = new Float32Array(shapes.box(0, 0, 0, 1, 1, 1));
  const place = placeOnPlate(bounds(corners), printerByName('Pellix10'));
  const make = (addon, name) => new NativeLayerSlicer(addon, corners, place, 8, 8, 0.05, { name });
  const mask = new Uint8Array(64);
  await assert.rejects(make(failing(), 'part.stl').sliceInto(11, mask), { message: 'part.stl: Out of memory slicing layer 12 (joining outlines)' });
  await assert.rejects(make(failing(), 'part.stl').sliceRasterInto(11, mask, new Uint8Array(64), {
    top: new Uint16Array(1), standsOn: new Uint16Array(1), sideRows: new Uint8Array(1), band: 0,
  }), { message: 'part.stl: Out of memory slicing layer 12 (joining outlines)' });
  await assert.rejects(make(failing(), undefined).sliceInto(0, mask), { message: 'Out of memory slicing layer 1 (joining outlines)' });
  assert.throws(() => make(failing('Out of memory repairing the mesh'), 'part.stl'), { message: 'part.stl: Out of memory repairing the mesh' });
});

// Slicer.open: the repair on a worker thread, the callback called once with the Slicer or one Error.
const openSlicer = (buffer, options) => new Promise((resolve) => {
  let calls = 0;
  slicekit.Slicer.open(buffer, options, (s) => {
    calls++;
    // A second call would come on a later turn of the loop.
    setTimeout(() => resolve({ slicer: s, calls }), 50);
  });
});

test('Slicer.open gives the check, the window and the layers of the constructor', async () => {
  const corners = damaged(torusAndBall(), { flipEvery: 10, remove: [5, 300, 901] });
  const printer = printerByName('Pellix30');
  const place = placeOnPlate(bounds(corners), printer);
  const { width: W, height: H } = printer;
  const options = {
    centreX: place.centre[0], centreY: place.centre[1], zMin: place.zMin, pitch: place.pitch, width: W, height: H, layerHeight: 0.1, levels: 4,
  };
  const made = new slicekit.Slicer(corners.slice().buffer, options);
  // The buffer handed to open is changed and then detached at once: the copy taken is sliced.
  const handed = corners.slice();
  const { slicer: opened, calls } = await (async () => {
    const waiting = openSlicer(handed.buffer, options);
    handed.fill(0);
    structuredClone(handed.buffer, { transfer: [handed.buffer] });
    return waiting;
  })();
  assert.equal(calls, 1);
  assert.ok(opened instanceof slicekit.Slicer);
  assert.equal(opened.check.openEdges, 9);
  assert.deepEqual(opened.check, made.check);
  assert.deepEqual(opened.window, made.window);
  const a = new Uint8Array(W * H);
  const b = new Uint8Array(W * H);
  for (let i = 0; i < layerCountFor(place.size[2], 0.1); i++) {
    assert.deepEqual(opened.sliceSync(i, a.buffer), made.sliceSync(i, b.buffer), `layer ${i + 1}`);
    assert.ok(Buffer.from(a.buffer).equals(Buffer.from(b.buffer)), `layer ${i + 1}`);
  }
  opened.close();
  made.close();
});

test('Slicer.open refuses bad arguments at once with the constructor\'s messages, and reads the corners after the options', async () => {
  const corners = new Float32Array(shapes.box(0, 0, 0, 1, 1, 1)).buffer;
  const options = { centreX: 0.5, centreY: 0.5, zMin: 0, pitch: 0.05, width: 64, height: 64, layerHeight: 0.05 };
  const never = () => assert.fail('the callback of a refused call');
  // [arguments before the callback, message of both]
  const cases = [
    [[[], options], /^Expected an ArrayBuffer as first argument$/],
    [[corners, 5], /^Expected an Object as second argument$/],
    [[corners, { ...options, pitch: undefined }], /^Expected a Number as option pitch$/],
    [[corners, { ...options, zMin: Infinity }], /^Option zMin must be finite$/],
    [[corners, { ...options, height: 1e6 }], /^Option height must be a whole number/],
    [[corners, { ...options, levels: 3 }], /^Option levels must be 1, 2, 4, 8 or 16$/],
    [[corners, { ...options, gapPixels: 257 }], /^Option gapPixels must not be above 256$/],
    [[corners, (({ zMin, ...rest }) => rest)(options)], /^Object need argument "zMin"$/],
  ];
  for (const [args, message] of cases) {
    const refused = (e) => e.constructor === Error && message.test(e.message);
    assert.throws(() => new slicekit.Slicer(...args), refused, String(message));
    assert.throws(() => slicekit.Slicer.open(...args, never), refused, String(message));
  }
  assert.throws(() => slicekit.Slicer.open(corners, options), { message: 'Expected three arguments' });
  assert.throws(() => slicekit.Slicer.open(corners, options, 5), { message: 'Expected an Function as third argument' });
  // An option getter that detaches the corners: as with the constructor, no facet is read.
  const detaching = () => {
    const buffer = corners.slice(0);
    return [buffer, { ...options, get layerHeight() { structuredClone(buffer, { transfer: [buffer] }); return 0.05; } }];
  };
  const { slicer, calls } = await openSlicer(...detaching());
  assert.equal(calls, 1);
  assert.equal(slicer.check.facets, 0);
  assert.equal(new slicekit.Slicer(...detaching()).check.facets, 0);
  slicer.close();
});

test('options.supports: sliced with the model through both constructors and NativeLayerSlicer, or refused', async () => {
  // A 1 mm box, placed at plate x from -0.8 to 0.2 mm (columns 16 to 36) and y from -0.5 to 0.5
  // (rows 22 to 42), and supports in the plate frame: a pad one layer thick left of it (columns
  // 4 to 14, rows 26 to 38) and a block overlapping both (columns 12 to 22, rows 28 to 36) up to
  // the model's tenth layer.
  const model = new Float32Array(shapes.box(0, 0, 0, 1, 1, 1));
  const supports = new Float32Array([...shapes.box(-1.4, -0.3, 0, -0.9, 0.3, 0.05), ...shapes.box(-1, -0.2, 0, -0.5, 0.2, 0.5)]);
  const options = { centreX: 0.8, centreY: 0.5, zMin: 0, pitch: 0.05, width: 64, height: 64, layerHeight: 0.05 };
  const layer = (slicer, index) => {
    const mask = new Uint8Array(64 * 64);
    return { solid: slicer.sliceSync(index, mask.buffer).solid, mask };
  };
  const alone = new slicekit.Slicer(model.slice().buffer, options);
  const only = new slicekit.Slicer(new ArrayBuffer(0), { ...options, supports });
  const both = [
    new slicekit.Slicer(model.slice().buffer, { ...options, supports }),
    new slicekit.Slicer(model.slice().buffer, { ...options, supports: supports.slice().buffer }),
    (await openSlicer(model.slice().buffer, { ...options, supports: new Uint8Array(supports.buffer) })).slicer,
  ];
  assert.deepEqual(alone.window, { x0: 16, y0: 22, x1: 37, y1: 43 });
  for (const slicer of both) {
    assert.deepEqual(slicer.check, alone.check);
    assert.deepEqual(slicer.window, { x0: 4, y0: 22, x1: 37, y1: 43 });
    for (const index of [0, 5]) {
      const a = layer(alone, index); const b = layer(only, index); const u = layer(slicer, index);
      assert.ok(u.mask.every((v, i) => v === Math.max(a.mask[i], b.mask[i])), `layer ${index + 1}`);
      assert.ok(u.solid > a.solid && u.solid < a.solid + b.solid, `layer ${index + 1}`);
    }
    // The model, the pad and the block, less the pad's and the model's overlaps with the block.
    assert.equal(layer(slicer, 0).solid, 400 + 120 + 80 - 16 - 48);
    slicer.close();
  }
  assert.equal(layer(new slicekit.Slicer(model.slice().buffer, { ...options, supports: undefined }), 0).solid, 400);

  // NativeLayerSlicer passes the option through, from both constructors.
  const place = { centre: [0.8, 0.5], zMin: 0, pitch: 0.05 };
  const native = [
    new NativeLayerSlicer(slicekit, model, place, 64, 64, 0.05, { supports }),
    await NativeLayerSlicer.open(slicekit, model, place, 64, 64, 0.05, { supports }),
  ];
  for (const slicer of native) {
    assert.deepEqual([slicer.x0, slicer.x1], [4, 37]);
    assert.equal(await slicer.sliceInto(5, new Uint8Array(64 * 64)), 400 + 4 * 8);
    slicer.close();
  }

  const never = () => assert.fail('the callback of a refused call');
  const cases = [
    [5, /^Expected an ArrayBuffer or a typed array as option supports$/],
    [[0, 0, 0, 1, 0, 0, 0, 1, 0], /^Expected an ArrayBuffer or a typed array as option supports$/],
    [null, /^Expected an ArrayBuffer or a typed array as option supports$/],
    [new Float32Array(10), /^Option supports must hold 9 floats a facet: 40 bytes is not a multiple of 36$/],
    [new ArrayBuffer(37), /^Option supports must hold 9 floats a facet: 37 bytes is not a multiple of 36$/],
  ];
  for (const [value, message] of cases) {
    const refused = (e) => e.constructor === Error && message.test(e.message);
    assert.throws(() => new slicekit.Slicer(model.buffer, { ...options, supports: value }), refused, String(message));
    assert.throws(() => slicekit.Slicer.open(model.buffer, { ...options, supports: value }, never), refused, String(message));
  }
  alone.close();
  only.close();
});

test('a cancelled Slicer.open calls back once, and NativeLayerSlicer.open stops at once on an abort', async () => {
  const corners = Float32Array.from(shapes.sphere(0, 0, 10, 10, 200, 300));
  const place = placeOnPlate(bounds(corners), printerByName('Pellix10'));
  const options = {
    centreX: place.centre[0], centreY: place.centre[1], zMin: place.zMin, pitch: place.pitch, width: 1620, height: 2560, layerHeight: 0.05,
  };
  // Cancelled as soon as open returns: "cancelled"; from the callback, once the Slicer is made:
  // nothing changes. Either way the callback is called once.
  for (const early of [true, false]) {
    let calls = 0;
    let opening;
    const result = await new Promise((resolve) => {
      opening = slicekit.Slicer.open(corners.buffer, options, (s) => {
        calls++;
        if (!early) opening.cancel();
        setTimeout(() => resolve(s), 50);
      });
      if (early) opening.cancel();
    });
    assert.equal(calls, 1);
    if (early) {
      assert.ok(result instanceof Error);
      assert.equal(result.message, 'The opening of the slicer was cancelled');
    } else {
      assert.ok(result.check.closed);
      assert.deepEqual(result.sliceSync(100, new ArrayBuffer(1620 * 2560)).loops, 1);
      result.close();
    }
  }
  const open = (signal) => NativeLayerSlicer.open(slicekit, corners, place, 1620, 2560, 0.05, { name: 'ball.stl' }, signal);
  const made = await open(new AbortController().signal);
  assert.ok(made.check.closed && made.x1 > made.x0);
  made.close();
  await assert.rejects(open(AbortSignal.abort()), { name: 'Interrupted' });
  const controller = new AbortController();
  const opening = open(controller.signal);
  controller.abort();
  await assert.rejects(opening, { name: 'Interrupted' });
  await assert.rejects(NativeLayerSlicer.open(slicekit, corners, place, 1620, 2560, 0), { message: 'Option layerHeight must be above 0' });
});
