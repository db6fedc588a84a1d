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
