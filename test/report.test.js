'use strict';
// report.html without a browser: `vatcore report` on bad output folders, the summary read
// whatever units its field names carry, missing layer images named as ranges, and a summary
// whose text cannot break out of the page's script.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { reportData, writeReport, layerRanges } = require('../lib/report');
const { PRINT_CHECKS } = require('./fixtures/print-checks');

const BIN = path.join(__dirname, '..', 'bin', 'vatcore.js');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-report-data-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

// An output folder holding `summary` (text or object) and the layer images numbered `images`.
function folder(name, summary, images = []) {
  const out = path.join(dir, name);
  fs.mkdirSync(path.join(out, 'layers'), { recursive: true });
  if (summary !== undefined) fs.writeFileSync(path.join(out, 'summary.json'), typeof summary === 'string' ? summary : JSON.stringify(summary));
  for (const n of images) fs.writeFileSync(path.join(out, 'layers', `${n}.png`), '');
  return out;
}

// A small summary as vatcore slice writes it: 4 layers, one island, two supports.
const SUMMARY = {
  model: '/models/part.stl',
  triangles: 36,
  size: [10, 10, 2],
  printer: { name: 'Pellix10', width: 960, height: 1708, pitch: 0.05775 },
  layerHeight: 0.5,
  layers: 4,
  mesh: { distinctVertices: 16, hullVolume: 200, warnings: ['2 open edges'] },
  resinVolume: 150.5,
  layerAreas_mm2: [100, 100, 50, 50],
  window: { x0: 10, y0: 20, w: 30, h: 40 },
  bases: 1,
  islands: [{ layer: 3, numPixel: 400, xMin: 1, yMin: 2, xMax: 21, yMax: 22, height: 1.25 }],
  supports: { count: 2, forIslands: 1, list: [{ x: 5, y: 6, z: 1, isMinima: false, standsOn: 0 }, { x: 8, y: 9, z: 3, isMinima: true, standsOn: 2 }] },
  outputs: { topView: '/old/place/top-view.png' },
  milliseconds: { slice: 12.5, islands: 3, total: 40 },
};

// The same summary with units in its field names, as a later summary may carry them.
const WITH_UNITS = {
  ...SUMMARY,
  size_mm: SUMMARY.size,
  printer: { ...SUMMARY.printer, pitch: undefined, pitch_mm: 0.05775 },
  layerHeight_mm: 0.5,
  resinVolume_mm3: 150.5,
  mesh: { ...SUMMARY.mesh, hullVolume: undefined, hullVolume_mm3: 200 },
  milliseconds: undefined,
  milliseconds_ms: SUMMARY.milliseconds,
};
for (const key of ['size', 'layerHeight', 'resinVolume']) delete WITH_UNITS[key];

test('the summary is read the same with units in its field names', () => {
  const out = folder('units', undefined, [1, 2, 4]);
  const plain = reportData(SUMMARY, out);
  assert.deepEqual(reportData(JSON.parse(JSON.stringify(WITH_UNITS)), out), plain);
  assert.equal(plain.model, 'part.stl');
  assert.equal(plain.resinVolume, 150.5);
  assert.equal(plain.printer.pitch, 0.05775);
  assert.deepEqual(plain.layerAreas, [100, 100, 50, 50]);
  assert.deepEqual(plain.islands, [{ layer: 3, pixels: 400, xMin: 1, yMin: 2, xMax: 21, yMax: 22 }]);
  assert.deepEqual(plain.supports.map((s) => [s.z, s.island, s.standsOn]), [[1, false, 0], [3, true, 2]]);
  assert.deepEqual(plain.meshWarnings, ['2 open edges']);
  assert.deepEqual([plain.missing, plain.missingText], [[3], '3']);
  assert.deepEqual(plain.pictures, { top: null, side: null }, 'pictures that are not beside the report are left out');
});

test('stages left out and a lit-area list of the wrong length are shown as absent, not as zeros', () => {
  const skipped = { ...SUMMARY, islands: 'skipped', supports: 'skipped', mesh: 'skipped', layerAreas_mm2: [1, 2] };
  const data = reportData(skipped, folder('skipped', undefined, [1, 2, 3, 4]));
  assert.deepEqual([data.islands, data.supports, data.meshWarnings, data.layerAreas, data.missing], [null, null, null, null, []]);
});

test('missing layers are named as ranges', () => {
  for (const [layers, text] of [[[], ''], [[7], '7'], [[1, 2, 3], '1–3'], [[2, 3, 5, 9, 10, 11, 20], '2–3, 5, 9–11, 20']]) {
    assert.equal(layerRanges(layers), text);
  }
});

test('vatcore report on a folder that is no output folder: one line, status 1, no report', () => {
  const cases = [
    ['a missing folder', path.join(dir, 'nowhere'), /nowhere is not a folder$/],
    ['no summary.json', folder('empty'), /empty has no summary\.json: not an output folder of vatcore slice$/],
    ['a broken summary.json', folder('broken', '{"layers": 4,'), /broken.summary\.json cannot be read: /],
    ['a summary.json without a layer count', folder('countless', { model: 'x.stl' }), /countless.summary\.json has no layer count$/],
  ];
  for (const [what, out, message] of cases) {
    const r = spawnSync(process.execPath, [BIN, 'report', out], { encoding: 'utf8' });
    assert.equal(r.status, 1, what);
    assert.equal(r.stdout, '', what);
    assert.equal(r.stderr.split('\n').length, 2, `${what}: one line: ${r.stderr}`);
    assert.match(r.stderr.trim(), /^vatcore: /, what);
    assert.match(r.stderr.trim(), message, what);
    assert.equal(fs.existsSync(path.join(out, 'report.html')), false, what);
  }
});

test('a summary cannot close the page\'s script: the embedded data stays data', () => {
  const hostile = '</script><script>alert(1)</script><!--';
  const out = folder('hostile', {
    ...SUMMARY, model: '/models/a<b>&"c".stl', printer: { ...SUMMARY.printer, name: hostile }, mesh: { warnings: ['</SCRIPT>\u2028'] },
  }, [1, 2, 3, 4]);
  const { file } = writeReport(out);
  const html = fs.readFileSync(file, 'utf8');
  assert.equal(html.match(/<\/script/gi).length, 2, 'only the page\'s own two script elements end');
  assert.equal(html.includes('<!--'), false);
  const data = JSON.parse(html.match(/<script type="application\/json" id="report-data">(.*)<\/script>/)[1]);
  assert.deepEqual([data.model, data.printer.name, data.meshWarnings], ['a<b>&"c".stl', hostile, ['</SCRIPT>\u2028']]);
  assert.match(html, /<title>a&#60;b&#62;&#38;&#34;c&#34;\.stl · report<\/title>/);
});

// SUMMARY after a run that built supports and found two groups resting on nothing.
const UNPRINTABLE = {
  ...SUMMARY,
  printable: false,
  floatingGroups: 2,
  floating: [
    { layer: 3, height_mm: 1.25, x: 4, y: 5, numPixel: 12, area_mm2: 0.04, xMin: 2, yMin: 3, xMax: 6, yMax: 6 },
    { layer: 3, height_mm: 1.25, x: 30, y: 20, numPixel: 9, area_mm2: 0.03, xMin: 29, yMin: 19, xMax: 32, yMax: 22 },
  ],
  elevation_mm: 3,
  modelResin_mm3: 120.5,
  supportResin_mm3: 30,
  supportStructure: {
    mode: 'islands', density: 1, supportArea_mm2: 2, elevation_mm: 3, pad: true,
    sizes: { contactDiameter: 0.4, pillarDiameter: 1 },
    points: 5, tips: 5, pillars: 4, pillarsOnModel: 1, braces: 2, bases: 3, padPieces: 1, triangles: 900, volume_mm3: 30, time_ms: 7,
  },
  outputs: { ...SUMMARY.outputs, supportsStl: '/elsewhere/supports.stl' },
};

test('floating groups, the support structure and its mesh are read; a summary without them shows none', () => {
  const out = folder('floating', undefined, [1, 2, 3, 4]);
  fs.writeFileSync(path.join(out, 'supports.stl'), '');
  const data = reportData(UNPRINTABLE, out);
  assert.deepEqual([data.printable, data.floatingGroups, data.elevation, data.modelResin, data.supportResin], [false, 2, 3, 120.5, 30]);
  // Box maxima come exclusive and are held inclusive, as the islands' are.
  assert.deepEqual(data.floating.map((s) => [s.layer, s.height, s.pixels, s.area, s.xMin, s.yMin, s.xMax, s.yMax]),
    [[3, 1.25, 12, 0.04, 2, 3, 5, 5], [3, 1.25, 9, 0.03, 29, 19, 31, 21]]);
  const st = data.supportStructure;
  assert.deepEqual([st.mode, st.density, st.elevation, st.pad, st.built, st.tips, st.pillarsOnModel, st.padPieces, st.volume, st.time],
    ['islands', 1, 3, true, true, 5, 1, 1, 30, 7]);
  assert.deepEqual(st.sizes, { contactDiameter: 0.4, pillarDiameter: 1 });
  assert.equal(data.supportsStl, 'supports.stl', 'linked by its name beside the report, wherever the summary says it was');

  const old = reportData(SUMMARY, out);
  assert.deepEqual([old.printable, old.floatingGroups, old.floating, old.elevation, old.modelResin, old.supportResin, old.supportStructure],
    [null, null, null, null, null, null, null]);
  assert.equal(old.supportsStl, null, 'a supports.stl the summary does not list is not linked');
  const unmade = { ...UNPRINTABLE, outputs: { supportsStl: 'supports.stl' } };
  assert.equal(reportData(unmade, folder('no-stl', undefined, [1, 2, 3, 4])).supportsStl, null, 'nor one that is not there');
});

test('print time, resin and the pre-print checks are read, boxes held inclusive; absent, skipped or garbled they are none', () => {
  const out = folder('checks', undefined, [1, 2, 3, 4]);
  const data = reportData({ ...SUMMARY, ...PRINT_CHECKS }, out);
  assert.deepEqual(data.printTime, {
    total: 50,
    bottomLayers: 2,
    layers: 2,
    bottomLayer: { rest: 1, exposure: 15, lift: 2.5, retract: 1.5, total: 20 },
    layer: { rest: 1, exposure: 2, lift: 1.25, retract: 0.75, total: 5 },
    lift: { bottom: 6, normal: 5 },
  });
  assert.deepEqual(data.resin, {
    volume: 12.5, mass: 13.75, cost: 0.5, density: 1.1, pricePerLitre: 40, model: { volume: 10, mass: 11, cost: 0.4 }, supports: { volume: 2.5, mass: 2.75, cost: 0.1 },
  });
  const { settings, traps, cups, peel, thin } = data.checks;
  assert.deepEqual(settings, { minWall: 0.3, minWallPx: 6, peelFactor: 2, peelMinArea: 0.5, minTrapVolume: 1, minCupArea: 1 });
  const hollow = { firstLayer: 2, lastLayer: 3, from: 0.075, to: 0.125, xMin: 14, yMin: 10, xMax: 20, yMax: 16 };
  // Each finding's `layer` is where a click on it goes: a trap's drain layer, a cup's widest layer, a thin wall's first.
  assert.deepEqual(traps, { count: 1, list: [{ ...hollow, volume: 1.5, drain: { layer: 2, x: 17, y: 13, height: 0.075 }, layer: 2 }] });
  assert.deepEqual(cups, { count: 1, list: [{ ...hollow, area: 0.12, volume: 1.5, maxAreaLayer: 3, layer: 3 }] });
  assert.deepEqual(peel, { count: 1, list: [{ layer: 2, height: 0.075, area: 1.2, below: 0.3, factor: 4, xMin: 9, yMin: 7, xMax: 31, yMax: 23 }] });
  assert.deepEqual(thin, { count: 3, list: [{ firstLayer: 3, lastLayer: 4, from: 0.125, to: 0.175, pixels: 40, xMin: 26, yMin: 18, xMax: 31, yMax: 22, layer: 3 }] });

  const { resin, checks } = PRINT_CHECKS;
  const cases = [
    ['none of the fields', SUMMARY, [null, null, null]],
    ['checks skipped, the print time as a total only, no price', {
      ...SUMMARY, checks: 'skipped', printTime_s: 3725, resin: { ...resin, pricePerLitre: null, cost: null, supports: null },
    }, [{ total: 3725, bottomLayers: 0, layers: 0, bottomLayer: null, layer: null, lift: { bottom: null, normal: null } },
      { volume: 12.5, mass: 13.75, cost: null, density: 1.1, pricePerLitre: null, model: { volume: 10, mass: 11, cost: 0.4 }, supports: null }, 'skipped']],
    ['garbled fields', { ...SUMMARY, printTime: 'soon', resin: [1], checks: 7 }, [null, null, null]],
  ];
  for (const [what, summary, want] of cases) {
    const d = reportData(summary, out);
    assert.deepEqual([d.printTime, d.resin, d.checks], want, what);
  }
  // A kind the summary lacks is null; a list of the wrong type is empty, its count kept.
  const partial = reportData({ ...SUMMARY, checks: { settings: checks.settings, traps: { count: 2, list: 'x' } } }, out).checks;
  assert.deepEqual([partial.traps, partial.cups, partial.peel, partial.thin], [{ count: 2, list: [] }, null, null, null]);
});
