'use strict';
// Supports built into the layers, on generated models with the faults that matter: every layer
// of the print rests on the one below, no support passes through the model (a support pixel
// inside the model lies within a tip's penetration of the model's surface), and the supports
// stand only under the points asked for.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const shapes = require('./fixtures/shapes');
const { sliceModel } = require('../lib/pipeline');
const { readStl } = require('../lib/io/stl');
const { NativeLayerSlicer, layerCountFor } = require('../lib/native/slicer');
const { printerByName } = require('../lib/pipeline/printers');
const { findAddon } = require('../lib/native/loader');
const { timeLimit } = require('./helpers/time-limit');

const slicekit = findAddon('slicekit').addon;
const LAYER = 0.1;

const scratch = () => fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-supports-'));

// Writes `corners` as a binary STL.
function writeModel(dir, name, corners) {
  const file = path.join(dir, `${name}.stl`);
  const count = corners.length / 9;
  const bytes = Buffer.alloc(84 + 50 * count);
  bytes.writeUInt32LE(count, 80);
  for (let t = 0; t < count; t++) {
    for (let k = 0; k < 9; k++) bytes.writeFloatLE(corners[t * 9 + k], 84 + 50 * t + 12 + 4 * k);
  }
  fs.writeFileSync(file, bytes);
  return file;
}

const quiet = { write() {} };

async function slice(model, out, options = {}) {
  return sliceModel({
    model, printer: 'Pellix30', out, layerHeight: LAYER, formats: [], skip: new Set(['mesh']), stderr: quiet, progressMode: 'off', ...options,
  });
}

// Every layer's mask of one mesh (`corners`), placed by `place`, into an array of Uint8Arrays
// of the window `win` ({ x0, y0, w, h }); layers 0 … count − 1.
async function layerMasks(corners, place, count, win) {
  const printer = printerByName('Pellix30');
  const slicer = new NativeLayerSlicer(slicekit, corners, place, printer.width, printer.height, LAYER);
  const mask = new Uint8Array(printer.width * printer.height);
  const layers = [];
  try {
    for (let i = 0; i < count; i++) {
      await slicer.sliceInto(i, mask);
      const own = new Uint8Array(win.w * win.h);
      for (let y = 0; y < win.h; y++) {
        const row = (win.y0 + y) * printer.width + win.x0;
        // The slicer writes only its own window: clip to it.
        for (let x = 0; x < win.w; x++) {
          const cx = win.x0 + x;
          const cy = win.y0 + y;
          const inside = cx >= slicer.x0 && cx < slicer.x1 && cy >= slicer.y0 && cy < slicer.y1;
          own[y * win.w + x] = inside && mask[row + x] >= 128 ? 1 : 0;
        }
      }
      layers.push(own);
    }
  } finally {
    slicer.close();
  }
  return layers;
}

// The support pixels inside the model that are deeper than `depth` layers from the model's
// surface along their column (neither the `depth` layers below nor above leave the model):
// a pillar through the model, not a tip sunk into it. Returns the first few found.
function supportsThroughModel(model, supports, depth) {
  const deep = [];
  for (let i = 0; i < model.length && deep.length < 5; i++) {
    for (let p = 0; p < model[i].length; p++) {
      if (!(model[i][p] && supports[i][p])) continue;
      let surface = false;
      for (let d = 1; d <= depth && !surface; d++) {
        surface = i - d < 0 || !model[i - d][p] || i + d >= model.length || !model[i + d][p];
      }
      if (!surface) deep.push({ layer: i + 1, pixel: p });
    }
  }
  return deep;
}

const MODELS = [
  ['a bridge between two posts', shapes.bridge],
  ['a T', shapes.tee],
  ['a mushroom cap', shapes.mushroom],
  ['a ball resting on a point', shapes.ballOnPoint],
  ['a plate tilted 30°', shapes.tiltedPlate],
  ['an overhang right above another part', shapes.overhangAbove],
];

for (const [what, make] of MODELS) {
  test(`${what}: printable, no support through the model, a tip per point`, { timeout: timeLimit(120000) }, async () => {
    const dir = scratch();
    try {
      const model = writeModel(dir, 'model', make());
      const s = await slice(model, path.join(dir, 'out'));
      assert.equal(s.printable, true, JSON.stringify(s.floating.slice(0, 3)));
      assert.equal(s.floatingGroups, 0);
      const st = s.supportStructure;
      assert.equal(st.mode, 'all');
      assert.equal(st.points, s.supports.count);
      assert.equal(st.tips + st.unsupported, st.points);
      assert.ok(st.unsupported <= st.points / 4, `${st.unsupported} of ${st.points} points left without support`);
      assert.ok(st.pillars > 0 && st.triangles > 0);
      assert.ok(s.supportResin_mm3 > 0 && s.resinVolume_mm3 > s.modelResin_mm3);
      assert.equal(s.elevation_mm, 5);
      // The model alone, lifted as sliced, against the supports alone.
      const win = { x0: s.window.x0, y0: s.window.y0, w: s.window.x1 - s.window.x0, h: s.window.y1 - s.window.y0 };
      const { corners } = await readStl(model);
      const printer = printerByName('Pellix30');
      const place = {
        centre: [0, 0], zMin: 0, pitch: printer.pitch,
      };
      // The model's box centre lands on the plate centre; it is lifted by the elevation.
      const lo = [Infinity, Infinity, Infinity];
      const hi = [-Infinity, -Infinity, -Infinity];
      for (let i = 0; i < corners.length; i++) {
        lo[i % 3] = Math.min(lo[i % 3], corners[i]);
        hi[i % 3] = Math.max(hi[i % 3], corners[i]);
      }
      const modelPlace = { ...place, centre: [(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2], zMin: lo[2] - s.elevation_mm };
      const count = layerCountFor(hi[2] - lo[2] + s.elevation_mm, LAYER);
      assert.equal(count, s.layers);
      const supportCorners = (await readStl(s.outputs.supportsStl)).corners;
      const [modelLayers, supportLayers] = [
        await layerMasks(corners, modelPlace, count, win), await layerMasks(supportCorners, place, count, win),
      ];
      // Within the penetration (0.2 mm) and a layer of slack either way of the model's surface.
      const depth = Math.ceil(st.sizes.penetration / LAYER) + 1;
      assert.deepEqual(supportsThroughModel(modelLayers, supportLayers, depth), []);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}

test('a model wider than the pad can reach: the pad and bases are cut at the screen\'s edge, the print stands', { timeout: timeLimit(180000) }, async () => {
  const dir = scratch();
  try {
    const s = await slice(writeModel(dir, 'wide', shapes.widePlate()), path.join(dir, 'out'));
    assert.equal(s.printable, true);
    assert.ok(s.supportStructure.padPieces >= 1);
    assert.deepEqual([s.window.x0, s.window.y0], [0, 0], 'the supports reach the screen\'s edge');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('--supports islands supports the islands\' points only; none keeps the model on the plate and says it does not stand',
  { timeout: timeLimit(120000) }, async () => {
    const dir = scratch();
    try {
      const model = writeModel(dir, 'sample', shapes.sampleModel());
      const islands = await slice(model, path.join(dir, 'islands'), { supports: 'islands' });
      assert.equal(islands.printable, true);
      assert.equal(islands.supportStructure.points, islands.supports.forIslands);
      assert.equal(islands.supportStructure.tips, islands.supports.forIslands);
      const none = await slice(model, path.join(dir, 'none'), { supports: 'none' });
      assert.equal(none.elevation_mm, 0);
      assert.equal(none.layers, 120);
      assert.equal(none.supportResin_mm3, 0);
      assert.equal(none.outputs.supportsStl, undefined);
      // The sample's floating block starts in mid-air at 6 mm.
      assert.equal(none.printable, false);
      assert.equal(none.floating[0].layer, 61);
      assert.ok(!fs.existsSync(path.join(dir, 'none', 'supports.stl')));
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

test('--export-stl writes the model where it stands with its supports as one STL', { timeout: timeLimit(120000) }, async () => {
  const dir = scratch();
  try {
    const model = writeModel(dir, 'tee', shapes.tee());
    const s = await slice(model, path.join(dir, 'out'), { exportStl: true });
    const print = await readStl(s.outputs.exportStl);
    const supports = await readStl(s.outputs.supportsStl);
    const alone = await readStl(model);
    assert.equal(print.triangleCount, alone.triangleCount + supports.triangleCount);
    let low = Infinity;
    for (let i = 2; i < print.corners.length; i += 3) low = Math.min(low, print.corners[i]);
    assert.equal(low, 0, 'the pad lies on the plate');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('out-of-range support options and an elevation the printer cannot build are refused before slicing, naming the option', async () => {
  const dir = scratch();
  try {
    const model = writeModel(dir, 'tee', shapes.tee());
    // 168 mm tall: 2 mm of room under the Pellix30's 170 mm, less than a pad, a base and a tip.
    const tall = writeModel(dir, 'tall', Float32Array.from(shapes.box(0, 0, 0, 4, 4, 168)));
    const cases = [
      [model, { elevation: 2 }, /^--elevation must be 0 or 4 to 50 mm .*not 2$/],
      [model, { elevation: 1, pad: false }, /^--elevation must be 0 or 2 to 50 mm .*not 1$/],
      [model, { supportSizes: { pillarDiameter: 9 } }, /^--pillar-diameter must be 0.3 to 5 mm, not 9$/],
      [model, { supports: 'none', elevation: 5 }, /^--elevation 5 lifts the model onto supports/],
      [model, { supportDensity: 'dense' }, /^--support-density must be light, medium, heavy, not dense$/],
      [tall, {}, /^--elevation must be 0 mm .*the 168 mm model within the Pellix30's 170 mm.*not 5$/],
    ];
    for (const [file, options, message] of cases) {
      await assert.rejects(slice(file, path.join(dir, 'out'), options), { message }, JSON.stringify(options));
      assert.ok(!fs.existsSync(path.join(dir, 'out', 'summary.json')));
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// Pixels 0.04 mm wide and 0.06 mm high: each pillar, sliced from supports.stl with those
// pitches, stands on its point's pixel. A plate 16 mm wide puts points up to 8 mm from the
// middle, where a pitch wrong by a fifth along either axis moves a pillar off its point.
test('vatcore slice on non-square pixels: every support stands under its point', { timeout: timeLimit(120000) }, async () => {
  const dir = scratch();
  try {
    const model = writeModel(dir, 'plate', Float32Array.from(shapes.box(-8, -8, 0, 8, 8, 1)));
    const profile = path.join(dir, 'oblong.json');
    // The Pellix10 with oblong pixels: its layer file is written as ever.
    const pellix10 = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'lib', 'printers', 'pellix10.json'), 'utf8'));
    const printer = { ...pellix10, pixelSize: [0.04, 0.06] };
    fs.writeFileSync(profile, JSON.stringify(printer));
    const bin = path.join(__dirname, '..', 'bin', 'vatcore.js');
    const r = spawnSync(process.execPath, [bin, 'slice', model, '--printer-file', profile, '--out', path.join(dir, 'out'),
      '--layer-height', String(LAYER), '--skip', 'mesh', '--format', 'none', '--quiet'], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    const s = JSON.parse(fs.readFileSync(path.join(dir, 'out', 'summary.json'), 'utf8'));
    const points = s.supports.list;
    assert.ok(points.length >= 9, `${points.length} points`);
    assert.equal(s.supportStructure.unsupported, 0);
    const [W, H] = printer.resolution;
    const [pitch, pitchY] = printer.pixelSize;
    const { corners } = await readStl(s.outputs.supportsStl);
    // The supports' mesh stands on the plate, centred: slice it there at 3.55 mm, above the
    // bases (the pad to 2 mm, the bases to 3) and below the tips (from 4 mm).
    const slicer = new NativeLayerSlicer(slicekit, corners, { centre: [0, 0], zMin: 0, pitch, pitchY }, W, H, LAYER);
    const mask = new Uint8Array(W * H);
    try {
      await slicer.sliceInto(35, mask);
    } finally {
      slicer.close();
    }
    // 0.3 mm from the point either way is well inside a pillar 1 mm across.
    const dx = Math.round(0.3 / pitch);
    const dy = Math.round(0.3 / pitchY);
    for (const p of points) {
      for (const [x, y] of [[p.x, p.y], [p.x - dx, p.y], [p.x + dx, p.y], [p.x, p.y - dy], [p.x, p.y + dy]]) {
        assert.ok(mask[y * W + x] >= 128, `point at pixel ${p.x}, ${p.y}: pixel ${x}, ${y} of its pillar is dark`);
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
