'use strict';
// Holes filled by the mesh repair, on generated scan faults: each holed mesh slices like the
// closed mesh it was cut from, the check counts what was filled and left, the repaired mesh comes
// out closed, and the mesh check's words for people.
const test = require('node:test');
const assert = require('node:assert/strict');

const { loadAddon } = require('../lib/native/loader');
const { placeOnPlate, NativeLayerSlicer, describeMeshCheck } = require('../lib/native/slicer');
const { layerIoU } = require('./helpers/layer-iou');
const { bounds } = require('../lib/io/stl');
const { printerByName } = require('../lib/pipeline/printers');
const shapes = require('./fixtures/shapes');
const { SKIP_CHILDREN } = require('./helpers/children');

const slicekit = loadAddon('slicekit');
const printer = printerByName('Pellix30');
const LAYER = 0.05;

// Slices `holed` and `closed` placed alike, layer by layer: mean and worst IoU of the lit pixels.
function compare(closed, holed) {
  return layerIoU(slicekit, printer, LAYER, closed, holed, placeOnPlate(bounds(closed), printer));
}

test('holed scans slice like the closed meshes they were cut from, every hole filled', async (t) => {
  const cases = [
    ['sphere with five caps off its underside', shapes.cappedSphere()],
    ['torus with a slot through it', shapes.slottedTorus()],
    ['cube without its top, with a pinched hole', shapes.openCube()],
  ];
  for (const [name, { closed, holed, holes }] of cases) {
    const { mean, worst, check } = await compare(closed, holed);
    t.diagnostic(`${name}: mean IoU ${mean.toFixed(6)}, worst ${worst.iou.toFixed(6)} (layer ${worst.layer}); `
      + `${check.holesFilled} holes filled, ${check.filledArea.toFixed(2)} mm²`);
    assert.deepEqual([check.holes, check.holesFilled, check.holesLeft, check.closed], [holes, holes, 0, true], name);
    assert.equal(check.filled.length, holes, name);
    assert.ok(mean >= 0.999, `${name}: mean IoU ${mean}`);
    assert.ok(worst.iou >= 0.99, `${name}: layer ${worst.layer} IoU ${worst.iou}`);
  }
});

test('the repaired mesh comes out closed, its patches with it', () => {
  const { closed, holed } = shapes.cappedSphere();
  const place = placeOnPlate(bounds(closed), printer);
  const slicer = new NativeLayerSlicer(slicekit, Float32Array.from(holed), place, printer.width, printer.height, LAYER);
  const repaired = slicer.repairedCorners();
  assert.ok(repaired instanceof Float32Array);
  const patchFacets = slicer.check.filled.reduce((s, h) => s + h.facets, 0);
  assert.equal(repaired.length / 9, holed.length / 9 + patchFacets);
  const again = new NativeLayerSlicer(slicekit, repaired, place, printer.width, printer.height, LAYER);
  assert.deepEqual([again.check.openEdges, again.check.holes, again.check.flipped, again.check.closed], [0, 0, 0, true]);
  assert.ok(Math.abs(again.check.volume / slicer.check.volume - 1) < 1e-6);
  // The filled mesh holds the closed one's volume within 0.1 %.
  const original = new NativeLayerSlicer(slicekit, Float32Array.from(closed), place, printer.width, printer.height, LAYER);
  assert.ok(Math.abs(again.check.volume / original.check.volume - 1) < 0.001, `${again.check.volume} against ${original.check.volume}`);
  for (const s of [slicer, again, original]) s.close();
  assert.throws(() => slicer.repairedCorners(), /^Error: The slicer is closed$/);
});

test('the mesh check says what was filled and what was left', () => {
  const tetra = [0, 0, 0, 0, 10, 0, 10, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 10, 0, 10, 0];
  const openTetra = tetra.slice(0, 27).map((v, i) => (i % 3 === 0 ? v + 20 : v));
  const cube = shapes.openCube();
  const cases = [
    ['every hole filled', cube.holed, [/^filled 3 holes in the mesh \(\d+\.\d mm², perimeters 3\.4 to 32\.0 mm\)$/], []],
    ['one filled, one left', [...shapes.box(0, 0, 0, 4, 4, 4).slice(0, 90), ...openTetra],
      [/^filled 1 hole in the mesh \(16\.0 mm², perimeter 16\.0 mm\)$/],
      [/^the mesh has 1 hole that could not be filled: its edges belong to one facet only; layer outlines are closed across them$/]],
    ['every hole left', openTetra, [], [/^the mesh is open: 3 edges belong to one facet only \(holes\); layer outlines are closed across them$/]],
  ];
  for (const [name, corners, repairs, warnings] of cases) {
    const place = placeOnPlate(bounds(Float32Array.from(corners)), printer);
    const s = new NativeLayerSlicer(slicekit, Float32Array.from(corners), place, printer.width, printer.height, LAYER);
    const got = describeMeshCheck(s.check);
    assert.equal(got.repairs.length, repairs.length, `${name}: ${got.repairs.join('; ')}`);
    repairs.forEach((r, k) => assert.match(got.repairs[k], r, name));
    assert.equal(got.warnings.length, warnings.length, `${name}: ${got.warnings.join('; ')}`);
    warnings.forEach((w, k) => assert.match(got.warnings[k], w, name));
    s.close();
  }
});

// The pipeline runs layerpack, a child process.
test('vatcore slice fills the holes of an open model, says so, and --export-stl writes the repaired mesh', { skip: SKIP_CHILDREN }, async () => {
  const fs = require('node:fs');
  const os = require('node:os');
  const path = require('node:path');
  const { sliceModel } = require('../lib/pipeline');
  const { summaryLines } = require('../lib/cli/summary-lines');
  const { readStl, stlBytes } = require('../lib/io/stl');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-holes-'));
  try {
    const { holed } = shapes.openCube();
    const model = path.join(dir, 'open.stl');
    fs.writeFileSync(model, stlBytes(Float32Array.from(holed)));
    const s = await sliceModel({
      model, printer: 'Pellix10', out: path.join(dir, 'out'), layerHeight: 0.25, formats: [], skip: new Set(['mesh']),
      supports: 'none', exportStl: true, stderr: { write() {} }, progressMode: 'off',
    });
    assert.deepEqual([s.meshCheck.holes, s.meshCheck.holesFilled, s.meshCheck.holesLeft], [3, 3, 0]);
    assert.match(summaryLines(s).join('\n'), /^mesh check: .*filled 3 holes in the mesh/m);
    const exported = await readStl(s.outputs.exportStl);
    const place = placeOnPlate(bounds(exported.corners), printer);
    const again = new NativeLayerSlicer(slicekit, exported.corners, place, printer.width, printer.height, LAYER);
    assert.deepEqual([again.check.openEdges, again.check.holes, again.check.closed], [0, 0, true]);
    again.close();
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
