'use strict';
// Printer profiles: the checks of a profile file, the built-in printers, settings per printer,
// non-square pixels and the image's orientation and mirroring on the plate, through the library
// and through `vatcore printers` and `vatcore slice --printer-file`.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { loadAddon } = require('../lib/native/loader');
const { placeOnPlate, NativeLayerSlicer } = require('../lib/native/slicer');
const { toImageFrame, fromImageFrame } = require('../lib/pipeline/transform');
const { bounds, writeBinaryStl } = require('../lib/io/stl');
const {
  PRINTERS, printerByName, printerFromProfile, checkSettings, jobSettings, parameterText,
} = require('../lib/pipeline/printers');
const { box } = require('./fixtures/shapes');
const { sliceModel } = require('../lib/pipeline');

const BIN = path.join(__dirname, '..', 'bin', 'vatcore.js');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-printers-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

const vatcore = (args) => spawnSync(process.execPath, [BIN, ...args], { encoding: 'utf8', cwd: dir });

// A sound profile the table below breaks one key at a time.
const SOUND = {
  name: 'Test LCD',
  resolution: [3840, 2400],
  pixelSize: [0.05, 0.05],
  buildHeight: 200,
  orientation: 'landscape',
  mirror: [false, false],
  format: 'ctb',
};

test('a bad profile is refused in one line naming the file, the key and what it must be', () => {
  const without = (key) => Object.fromEntries(Object.entries(SOUND).filter(([k]) => k !== key));
  // [profile, message]
  const cases = [
    [{ ...SOUND, pixelSize: [0.05] }, 'saturn.json: "pixelSize" must be two numbers above 0 (mm along x and along y), not [0.05]'],
    [{ ...SOUND, pixelSize: [0.05, 0] }, /"pixelSize" must be two numbers above 0 .*, not \[0\.05,0\]$/],
    [{ ...SOUND, resolution: [3840.5, 2400] }, /"resolution" must be two whole numbers of pixels, 1 to 65535 each/],
    [{ ...SOUND, resolution: [65535, 65535] }, /"resolution" must be .*at most 2\^31 in all/],
    [{ ...SOUND, buildHeight: -1 }, /"buildHeight" must be a number of mm above 0/],
    [{ ...SOUND, orientation: 'sideways' }, /"orientation" must be "landscape" or "portrait", not "sideways"$/],
    [{ ...SOUND, mirror: [1, 0] }, /"mirror" must be two booleans/],
    [{ ...SOUND, format: 'stl' }, /"format" must be one of pellix, sl1, goo, pwmx, photons, cbddlp, ctb, not "stl"$/],
    [{ ...SOUND, formatVersion: 2.5 }, /"formatVersion" must be a whole number from 1 to 65535, not 2\.5$/],
    [{ ...SOUND, extension: 'ctb' }, /"extension" must be a file extension/],
    [{ ...SOUND, name: '' }, /"name" must be a name \(text of 1 to 64 characters/],
    [{ ...SOUND, colour: 'red' }, /saturn\.json: unknown key "colour" \(known: name, resolution, pixelSize, /],
    [{ ...SOUND, __proto__: null, constructor: 1 }, /unknown key "constructor"/],
    [without('format'), /saturn\.json: "format" is missing; it must be one of pellix/],
    [{ ...SOUND, model: 'SL1' }, /"model" belongs to "format": "sl1" profiles only, not to "ctb"$/],
    [{ ...SOUND, format: 'sl1' }, /"model" is missing; a "sl1" profile must give it: "SL1" or "SL1S"$/],
    [{ ...SOUND, format: 'pellix' }, /"machineX" is missing; a "pellix" profile must give it/],
    [{ ...SOUND, settings: [] }, /"settings" must be an object of settings/],
    [{ ...SOUND, settings: { exposure: {} } }, /saturn\.json: unknown setting "exposure" in "settings" \(known: layerTime_ms, /],
    [{ ...SOUND, settings: { layerTime_ms: 3 } }, /"settings\.layerTime_ms" must be an object \{ "default", "min", "max" \}, not 3$/],
    [{ ...SOUND, settings: { layerTime_ms: { step: 1 } } }, /"settings\.layerTime_ms" must be an object of "default", "min" and "max" only, not "step"$/],
    [{ ...SOUND, settings: { layerTime_ms: { max: 500000 } } }, /"settings\.layerTime_ms\.max" must be a number of ms from 500 to 120000, not 500000$/],
    [{ ...SOUND, settings: { bottomLayerHigh: { default: 2.5 } } }, /"settings\.bottomLayerHigh\.default" must be a whole number of layers/],
    [{ ...SOUND, settings: { liftSpeed: { min: 300, max: 200 } } }, /"settings\.liftSpeed\.min" must be at most its max \(200 mm\/min\), not 300$/],
    [{ ...SOUND, settings: { layerTime_ms: { max: 5000 } } }, /"settings\.layerTime_ms\.default" must be from its min to its max \(500 to 5000 ms\), not 8000$/],
    [[SOUND], /saturn\.json must hold one JSON object \(a printer profile\)/],
  ];
  for (const [profile, message] of cases) {
    assert.throws(() => printerFromProfile(profile, '/some/where/saturn.json'), (e) => {
      assert.ok(!e.message.includes('\n'), e.message);
      if (typeof message === 'string') assert.equal(e.message, message);
      else assert.match(e.message, message);
      return true;
    }, JSON.stringify(profile));
  }
});

test('mutated profiles each give a printer or one line, never another error', () => {
  const sound = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'lib', 'printers', 'prusa-sl1.json'), 'utf8'));
  const values = [null, true, 0, -1, 1e400, 2 ** 31, 'x', '', [], [1], [1, 2], [0.05, 0.05], [true, 1], {}, { default: 1 }, '__proto__', 'a'.repeat(100)];
  let seed = 12345;
  const next = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const keys = [...Object.keys(sound), 'settings.layerTime_ms', 'settings.liftSpeed.max', 'colour'];
  for (let run = 0; run < 400; run++) {
    const p = JSON.parse(JSON.stringify(sound));
    for (let k = 0, n = 1 + next(3); k < n; k++) {
      const key = keys[next(keys.length)];
      const value = values[next(values.length)];
      const [a, b, c] = key.split('.');
      if (!b) p[a] = value;
      else if (!c) p.settings = { ...p.settings, [b]: value };
      else p.settings = { ...p.settings, [b]: { ...p.settings?.[b], [c]: value } };
      if (next(4) === 0) delete p[a];
    }
    try {
      const printer = printerFromProfile(p, 'sl1.json');
      assert.ok(printer.width >= 1 && printer.pitchX > 0 && printer.settings.layerTime_ms.min <= printer.settings.layerTime_ms.max);
    } catch (e) {
      assert.ok(e instanceof Error && !(e instanceof TypeError) && /^sl1\.json[: ]/.test(e.message) && !e.message.includes('\n'), `${JSON.stringify(p)}: ${e.stack}`);
    }
  }
});

test('the built-in printers: their figures, and the Pellix printers as they always were', () => {
  const p10 = printerByName('Pellix10');
  assert.equal(p10.pitch, 55.44 / 960);
  assert.equal(p10.pitchY, 55.44 / 960);
  assert.deepEqual([p10.machineX, p10.machineY, p10.machineZ, p10.filePixels], ['55.44', '98.637', '140', [480, 854]]);
  assert.equal(parameterText(printerByName('Pellix30'), 3, 0.05, { liftSpeed: 90, retractSpeed: 200 }), [
    'machineName:Pellix30', 'machineX:68.04', 'machineY:120.96', 'machineZ:170', 'resolutionX:1440', 'resolutionY:2560',
    'totalLayer:3', 'ZThick:0.05', 'layerTime_ms:8000.0', 'bottomLayerTime_ms:60000.0', 'materialStableTime_ms:1000.0',
    'bottomMaterialStableTime_ms:1000.0', 'bottomLayerHigh:6.0', 'liftDistance:5.0', 'liftDistance2:2.0', 'liftSpeed:90.0',
    'liftBottomSpeed:30.0', ''].join('\n'));
  const sl1 = printerByName('Original Prusa SL1');
  assert.deepEqual([sl1.width, sl1.height, sl1.pitchX, sl1.buildHeight, sl1.orientation, sl1.mirrorX, sl1.mirrorY, sl1.model],
    [1440, 2560, 0.04725, 150, 'portrait', true, false, 'SL1']);
  const ultra = printerByName('Elegoo Saturn 3 Ultra');
  assert.deepEqual([ultra.width, ultra.height, ultra.pitchX, ultra.pitchY, ultra.pitch, ultra.extension], [11520, 5120, 0.019, 0.024, 0.019, '.goo']);
  for (const p of Object.values(PRINTERS)) {
    const s = jobSettings(p);
    assert.ok(s.exposure > 0 && s.bottomExposure >= s.exposure && Number.isInteger(s.bottomLayers), p.name);
  }
  assert.throws(() => printerByName('Saturn'), /^Error: unknown printer "Saturn" \(known: Pellix10, Pellix30, .*Elegoo Saturn,/);
});

test('settings take the printer\'s defaults and ranges; the writer\'s settings are in seconds, mm and mm/min', () => {
  const sl1s = printerByName('Original Prusa SL1S SPEED');
  assert.deepEqual(jobSettings(sl1s, { liftSpeed: 90, materialStableTime_ms: 1500 }), {
    exposure: 2,
    bottomExposure: 25,
    bottomLayers: 10,
    lightOff: 1.5,
    bottomLightOff: 1,
    liftHeight: 5,
    bottomLiftHeight: 5,
    liftSpeed: 90,
    bottomLiftSpeed: 30,
    retractSpeed: 150,
    secondLiftHeight: 0,
    lightPwm: 255,
  });
  assert.throws(() => checkSettings({ layerTime_ms: 90000 }, 'options', sl1s),
    /^Error: options: layerTime_ms 90000 ms is out of range for the Original Prusa SL1S SPEED \(1000 to 60000 ms\)$/);
  assert.throws(() => checkSettings({ lightPwm: 256 }, 'options', sl1s), /lightPwm 256 PWM is out of range \(1 to 255 PWM\)$/);
  assert.deepEqual(checkSettings({ layerTime_ms: 90000 }, 'options', printerByName('Pellix30')), { layerTime_ms: 90000 });
});

// A small test printer: 1 mm pixels unless given.
const small = (extra) => printerFromProfile({
  name: 'Tiny', resolution: [8, 12], pixelSize: [1, 1], buildHeight: 20, orientation: 'landscape', mirror: [false, false], format: 'goo', ...extra,
}, 'tiny.json');

// Slices layer 0 of `corners` (in plate millimetres) on `printer` as the pipeline does: placed at
// `position` on the plate, turned into the image's frame, rendered. Returns the mask; a mesh
// turned into the image's frame still faces outward (the slicer's check turns no facet).
async function sliceOn(printer, corners, position = [0, 0]) {
  const place = placeOnPlate(bounds(corners), printer, { position });
  const slicer = new NativeLayerSlicer(loadAddon('slicekit'), toImageFrame(corners, printer), place, printer.width, printer.height, 0.5);
  try {
    const mask = new Uint8Array(printer.width * printer.height);
    await slicer.sliceInto(0, mask);
    assert.equal(slicer.check.flipped, 0);
    return mask;
  } finally {
    slicer.close();
  }
}

test('the image lies on the plate as the profile says: portrait with mirrored columns is the SL1 mapping', async () => {
  // An L of plate pixels, plate pixel (X, Y) counted from the plate's corner at (-x, -y): the
  // upright from (1, 1) to (1, 6), the foot from (2, 1) to (3, 1).
  const cells = [[1, 1], [1, 2], [1, 3], [1, 4], [1, 5], [1, 6], [2, 1], [3, 1]];
  // [orientation, mirror, plate [x, y] mm, image (column, row) of plate pixel (X, Y) in an image W × H]
  const cases = [
    ['landscape', [false, false], [8, 12], (X, Y, W, H) => [X, H - 1 - Y]],
    ['landscape', [true, false], [8, 12], (X, Y, W, H) => [W - 1 - X, H - 1 - Y]],
    ['landscape', [false, true], [8, 12], (X, Y) => [X, Y]],
    ['portrait', [false, false], [12, 8], (X, Y, W, H) => [W - 1 - Y, H - 1 - X]],
    ['portrait', [true, false], [12, 8], (X, Y, W, H) => [Y, H - 1 - X]],
  ];
  for (const [orientation, mirror, plate, pixel] of cases) {
    const printer = small({ orientation, mirror });
    const corners = cells.flatMap(([X, Y]) => box(X - plate[0] / 2, Y - plate[1] / 2, 0, X + 1 - plate[0] / 2, Y + 1 - plate[1] / 2, 1));
    const b = bounds(Float32Array.from(corners));
    // Placed where it was drawn: the centre of its box stays where it is.
    const mask = await sliceOn(printer, Float32Array.from(corners), [0, 1].map((a) => (b.min[a] + b.max[a]) / 2));
    const want = new Uint8Array(printer.width * printer.height);
    for (const [X, Y] of cells) {
      const [c, r] = pixel(X, Y, printer.width, printer.height);
      want[r * printer.width + c] = 255;
    }
    assert.deepEqual(Array.from(mask), Array.from(want), `${orientation}, mirror ${mirror}`);
    // The meshes written out go back to the plate as they were.
    const back = fromImageFrame(toImageFrame(Float32Array.from(corners), printer), printer);
    assert.ok(back.every((v, i) => v === Math.fround(corners[i])), `${orientation}, mirror ${mirror}: back on the plate`);
  }
  // A portrait plate is the image turned: the L does not fit across the image's 8 mm width.
  assert.throws(() => placeOnPlate({ min: [0, 0, 0], max: [10, 1, 1] }, small({ orientation: 'landscape' })), /larger than the Tiny plate \(8\.00 x 12\.00 x 20\.00 mm\) by 2\.00 mm in x/);
  assert.doesNotThrow(() => placeOnPlate({ min: [0, 0, 0], max: [10, 1, 1] }, small({ orientation: 'portrait' })));
});

test('non-square pixels: a square millimetre covers 1/pitchX columns by 1/pitchY rows, and the plate is the image times each pitch', async () => {
  const printer = small({ resolution: [40, 30], pixelSize: [0.125, 0.25] });
  assert.throws(() => placeOnPlate({ min: [0, 0, 0], max: [5.2, 1, 1] }, printer), /plate \(5\.00 x 7\.50 x 20\.00 mm\) by 0\.20 mm in x/);
  const mask = await sliceOn(printer, Float32Array.from(box(-0.5, -0.5, 0, 0.5, 0.5, 1)));
  const options = {
    centreX: 0, centreY: 0, zMin: 0, pitch: 0.125, width: 40, height: 30, layerHeight: 0.5,
  };
  for (const [pitchY, message] of [[0, /^Error: Option pitchY must be above 0$/], [-1, /above 0/], [NaN, /^Error: Option pitchY must be finite$/]]) {
    assert.throws(() => new (loadAddon('slicekit').Slicer)(Float32Array.from(box(0, 0, 0, 1, 1, 1)).buffer, { ...options, pitchY }), message);
  }
  const lit = [];
  mask.forEach((v, i) => { if (v) lit.push([i % 40, Math.floor(i / 40)]); });
  assert.equal(lit.length, 8 * 4);
  assert.deepEqual([Math.min(...lit.map((p) => p[0])), Math.max(...lit.map((p) => p[0]))], [16, 23]);
  assert.deepEqual([Math.min(...lit.map((p) => p[1])), Math.max(...lit.map((p) => p[1]))], [13, 16]);
});

test('vatcore printers lists the built-in printers, as lines or JSON', () => {
  const lines = vatcore(['printers']);
  assert.equal(lines.status, 0, lines.stderr);
  const rows = lines.stdout.trimEnd().split('\n');
  assert.equal(rows.length, 1 + Object.keys(PRINTERS).length);
  assert.match(rows.find((r) => r.startsWith('Elegoo Saturn 3 Ultra')), /11520 × 5120 +19 × 24 +218\.88 × 122\.88 × 260 +goo \(\.goo\) +256$/);
  assert.match(rows.find((r) => r.startsWith('Original Prusa SL1 ')), /1440 × 2560 +47\.25 × 47\.25 +120\.96 × 68\.04 × 150 +sl1 \(\.sl1\)/);
  const json = vatcore(['printers', '--json']);
  assert.equal(json.status, 0, json.stderr);
  const listed = JSON.parse(json.stdout);
  assert.deepEqual(listed.map((p) => p.name), Object.keys(PRINTERS));
  assert.deepEqual(listed.find((p) => p.name === 'Pellix10'), {
    name: 'Pellix10',
    resolution: [960, 1708],
    pixelSize_um: [57.75, 57.75],
    buildVolume_mm: [55.44, 98.637, 140],
    orientation: 'landscape',
    mirror: [false, false],
    format: 'pellix',
    extension: '.v3d',
    greyLevels: 16,
  });
});

test('vatcore slice --printer-file: a profile slices like the built-in printer; a bad one, or one with --printer, is refused in one line', async () => {
  const model = path.join(dir, 'cube.stl');
  writeBinaryStl(model, Float32Array.from(box(0, 0, 0, 4, 4, 1)));
  const file = (name, value) => {
    const f = path.join(dir, name);
    fs.writeFileSync(f, typeof value === 'string' ? value : JSON.stringify(value));
    return f;
  };
  const profile = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'lib', 'printers', 'pellix10.json'), 'utf8'));
  const own = file('own.json', { ...profile, settings: { liftSpeed: { default: 75, max: 100 } } });
  const fast = ['--layer-height', '0.5', '--skip', 'mesh,islands,supports', '--format', 'none', '--quiet'];
  const r = vatcore(['slice', model, '--printer-file', own, '--out', 'own', ...fast]);
  assert.equal(r.status, 0, r.stderr);
  const cfg = fs.readFileSync(path.join(dir, 'own', 'layers', 'parameter.cfg'), 'utf8');
  assert.match(cfg, /^machineName:Pellix10\n.*\nliftSpeed:75\.0\n/s);
  // [arguments, status, message]
  const refused = [
    [['--printer-file', own, '--lift-speed', '120'], 1, /^vatcore: options: liftSpeed 120 mm\/min is out of range for the Pellix10 \(10 to 100 mm\/min\)\n$/],
    [['--printer-file', own, '--printer', 'Pellix30'], 2, /^vatcore: option '--printer-file <file>' cannot be used with option '-p, --printer <name>'\n$/],
    [['--printer-file', file('short.json', { ...profile, pixelSize: [0.05] })], 1, /^vatcore: short\.json: "pixelSize" must be two numbers above 0 \(mm along x and along y\), not \[0\.05\]\n$/],
    [['--printer-file', file('broken.json', '{"name": ')], 1, /^vatcore: .*broken\.json is not JSON: /],
    [['--printer-file', file('deep.json', '[[[[[[[[[[1]]]]]]]]]]')], 1, /^vatcore: .*deep\.json nests arrays or objects more than 8 deep/],
    [['--printer-file', path.join(dir, 'missing.json')], 1, /^vatcore: .*missing\.json/],
  ];
  for (const [args, status, message] of refused) {
    const x = vatcore(['slice', model, '--out', 'refused', ...fast, ...args]);
    assert.equal(x.status, status, `${args.join(' ')}: ${x.stderr}`);
    assert.match(x.stderr, message, args.join(' '));
  }
  assert.ok(!fs.existsSync(path.join(dir, 'refused')), 'refused before the output folder is made');
  // The pipeline itself takes one printer too.
  await assert.rejects(sliceModel({ model, printer: 'Pellix30', printerFile: own, out: path.join(dir, 'refused'), layerHeight: 0.5 }),
    /^Error: --printer Pellix30 and --printer-file .*own\.json both name the printer: give one of them$/);
});
