'use strict';
// The printer's file in the pipeline: the grey levels a format keeps, the print time, and a run
// that fails or is interrupted while writing it leaves no file.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { box } = require('./fixtures/shapes');
const { writeBinaryStl } = require('../lib/io/stl');
const { levelsFor, printTime } = require('../lib/pipeline/printfile');
const { ANTIALIAS_LEVELS } = require('../lib/native/slicer');
const { formatById } = require('../lib/io/printfiles');
const { sliceModel } = require('../lib/pipeline');
const { jobSettings, readPrinterFile } = require('../lib/pipeline/printers');
const addons = require('..');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-printfile-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

test('--antialias is clamped to the grey levels the printer\'s file keeps, with one warning', () => {
  const cases = [
    // format, asked, sliced, warns
    ['goo', 16, 16, false],
    ['pwmx', 16, 8, true],
    ['pwmx', 8, 8, false],
    ['ctb', 8, 8, false],
    ['ctb', 1, 1, false],
    ['cbddlp', 8, 8, false],
    ['cbddlp', 16, 8, true],
    ['photons', 1, 1, false],
    ['photons', 2, 1, true],
    ['photons', 16, 1, true],
  ];
  for (const [id, asked, sliced, warns] of cases) {
    const module = formatById(id);
    const r = levelsFor(module, module.defaultVersion, asked, ANTIALIAS_LEVELS, 'Test');
    assert.equal(r.antialias, sliced, `${id} at ${asked}`);
    assert.equal(Boolean(r.warning), warns, `${id} at ${asked}: ${r.warning}`);
    if (warns) {
      const keeps = { photons: 'black and white only', pwmx: '16 grey levels', cbddlp: '9 grey levels' }[id];
      const slicedIn = id === 'photons' ? 'black and white' : '8 grey levels';
      assert.equal(r.warning, `Test: its ${module.title} file keeps ${keeps}; slicing in ${slicedIn}, not --antialias ${asked}`);
    }
  }
  assert.deepEqual(levelsFor(null, undefined, 16, ANTIALIAS_LEVELS, 'Pellix30'), { antialias: 16, warning: null });
});

test('the print time adds per layer the rest, the exposure and the lift up and down, bottom layers apart', () => {
  const settings = {
    exposure: 2, bottomExposure: 30, bottomLayers: 2, lightOff: 1, bottomLightOff: 3,
    liftHeight: 5, bottomLiftHeight: 6, liftSpeed: 60, bottomLiftSpeed: 30, retractSpeed: 120, secondLiftHeight: 1,
  };
  // A layer: 1 + 2 + 6 mm up at 1 mm/s + 6 mm down at 2 mm/s = 12 s; a bottom layer:
  // 3 + 30 + 7 mm at 0.5 mm/s + 7 mm at 2 mm/s = 50.5 s.
  assert.equal(printTime(settings, 10), 2 * 50.5 + 8 * 12);
  assert.equal(printTime(settings, 1), 50.5);
});

// A small GOO printer, so that the run is quick.
const PROFILE = path.join(dir, 'small-goo.json');
fs.writeFileSync(PROFILE, JSON.stringify({
  name: 'Small GOO', resolution: [160, 120], pixelSize: [0.1, 0.1], buildHeight: 50, orientation: 'landscape', mirror: [false, false], format: 'goo',
}));
const MODEL = path.join(dir, 'block.stl');
writeBinaryStl(MODEL, Float32Array.from(box(-2, -2, 0, 2, 2, 1)));

test('a run that fails or is interrupted while writing the printer\'s file leaves nothing', { skip: !addons.rasterpack?.EncodeLayer && 'rasterpack is not built with its layer codecs' }, async () => {
  const rasterpack = addons.rasterpack;
  const encode = rasterpack.EncodeLayer;
  const cases = [
    // what, what the encoder does at its third call (true: it has answered), the run's error
    ['an encoder failure', (controller, done) => { done(new Error('goo: no room at byte 0')); return true; }, /goo: no room at byte 0/],
    ['an interruption', (controller) => { controller.abort(); return false; }, /interrupted/i],
  ];
  try {
    for (const [what, third, message] of cases) {
      const controller = new AbortController();
      let calls = 0;
      rasterpack.EncodeLayer = (...args) => {
        calls++;
        if (calls === 3 && third(controller, args[args.length - 1])) return;
        encode(...args);
      };
      const out = path.join(dir, what.replace(/\W+/g, '-'));
      await assert.rejects(sliceModel({
        model: MODEL, printerFile: PROFILE, out, layerHeight: 0.05, supports: 'none', skip: new Set(['mesh']), progressMode: 'none', signal: controller.signal,
      }), message, what);
      assert.ok(calls >= 3, `${what}: the file's encoder was called`);
      assert.deepEqual(fs.readdirSync(out), [], `${what}: nothing left in the folder`);
    }
  } finally {
    rasterpack.EncodeLayer = encode;
  }
});

test('the printer\'s file and the summary carry the resin\'s density, its price and the print time', { skip: !addons.rasterpack?.EncodeLayer && 'rasterpack is not built with its layer codecs' }, async () => {
  const summary = await sliceModel({
    model: MODEL, printerFile: PROFILE, out: path.join(dir, 'priced'), layerHeight: 0.25, supports: 'none', skip: new Set(['mesh']),
    progressMode: 'none', resinDensity: 1.25, resinPrice: 40,
  });
  const reader = await formatById('goo').open(summary.outputs.printFile);
  const header = Object.fromEntries(reader.header);
  reader.close();
  const ml = summary.resinVolume_mm3 / 1000;
  const near = (a, b, what) => assert.ok(Math.abs(a - b) <= 1e-6 + 1e-5 * Math.abs(b), `${what}: ${a}, not ${b}`);
  near(header.total_weight, ml * 1.25, 'the weight in the file');
  near(header.total_price, ml * 0.04, 'the price in the file');
  const { resin } = summary;
  assert.deepEqual([resin.density_g_ml, resin.pricePerLitre, resin.supports], [1.25, 40, null]);
  near(resin.volume_ml, ml, 'the volume');
  near(resin.mass_g, ml * 1.25, 'the mass');
  near(resin.cost, ml * 0.04, 'the cost');
  assert.deepEqual(resin.model, { volume_ml: resin.volume_ml, mass_g: resin.mass_g, cost: resin.cost });
  assert.equal(header.printing_time, Math.round(summary.printTime_s));
  assert.equal(summary.printTime.total_s, summary.printTime_s);
  assert.equal(summary.printTime.bottomLayers + summary.printTime.layers, summary.layers);
});

test('extract writes the layers and previews of a printer\'s file, never over a file it did not write', { skip: !addons.rasterpack?.EncodeLayer && 'rasterpack is not built with its layer codecs' }, async () => {
  const { extractFile } = require('../lib/cli/extract');
  const out = path.join(dir, 'sliced');
  const summary = await sliceModel({
    model: MODEL, printerFile: PROFILE, out, layerHeight: 0.25, supports: 'none', skip: new Set(['mesh']), progressMode: 'none',
  });
  // The totals reach the file: the resin and the print time of the job's settings.
  const reader = await formatById('goo').open(summary.outputs.printFile);
  const header = Object.fromEntries(reader.header);
  reader.close();
  const settings = jobSettings(readPrinterFile(PROFILE), summary.settings);
  assert.equal(header.printing_time, Math.round(printTime(settings, summary.layers)));
  assert.ok(Math.abs(header.total_volume - summary.resinVolume_mm3) < 1e-3 * summary.resinVolume_mm3, `${header.total_volume} mm³`);
  assert.equal(summary.printFile.name, 'block.goo');
  const x = path.join(dir, 'extracted');
  fs.mkdirSync(x);
  fs.writeFileSync(path.join(x, '2.png'), 'mine');
  fs.writeFileSync(path.join(x, 'notes.txt'), 'mine');
  await assert.rejects(extractFile(summary.outputs.printFile, x), /2\.png is in the way and was not written by vatcore/);
  assert.equal(fs.readFileSync(path.join(x, '2.png'), 'utf8'), 'mine');
  fs.unlinkSync(path.join(x, '2.png'));
  const layers = Array.from({ length: summary.layers }, (_, i) => `${i + 1}.png`);
  for (let run = 0; run < 2; run++) {
    const done = await extractFile(summary.outputs.printFile, x);
    assert.deepEqual([done.layers, done.bitDepth], [summary.layers, 8]);
    assert.deepEqual(fs.readdirSync(x).filter((n) => !n.startsWith('.')).sort(),
      [...layers, 'notes.txt', 'preview-big.png', 'preview-small.png'].sort(), `extract ${run + 1}`);
  }
  assert.equal(fs.readFileSync(path.join(x, 'notes.txt'), 'utf8'), 'mine');
});
