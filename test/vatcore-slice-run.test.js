'use strict';
// `vatcore slice` as a person printing runs it: scale, rotation and placement, printer settings,
// refusals before any work, outputs that are never half-written (also when interrupted), and
// the command-line habits (exit statuses, --json, --version, progress, malformed numbers).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { timeLimit } = require('./helpers/time-limit');
const { PNG } = require('pngjs');
const { box } = require('./fixtures/shapes');
const { writeBinaryStl } = require('../lib/io/stl');
const { PRINTERS } = require('../lib/pipeline/printers');
const { FormatWriter } = require('../lib/io/formats');
const { Progress, progressMode } = require('../lib/cli/progress');
const { transformCorners } = require('../lib/pipeline/transform');

const BIN = path.join(__dirname, '..', 'bin', 'vatcore.js');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-run-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

// The fast run: a Pellix10, coarse layers, no analysis, no per-layer format.
const FAST = ['--printer', 'Pellix10', '--layer-height', '0.5', '--skip', 'mesh,islands,supports', '--format', 'none', '--quiet'];

function vatcore(args, env = {}) {
  const r = spawnSync(process.execPath, [BIN, ...args], { encoding: 'utf8', cwd: dir, env: { ...process.env, ...env } });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

function fixture(name, corners) {
  const file = path.join(dir, name);
  writeBinaryStl(file, Float32Array.from(corners));
  return file;
}

const summaryOf = (out) => JSON.parse(fs.readFileSync(path.join(dir, out, 'summary.json'), 'utf8'));

// Bounding box [x0, y0, x1, y1] (pixels, exclusive end) of the lit pixels of a layer image.
function litBox(file) {
  const png = PNG.sync.read(fs.readFileSync(file));
  let x0 = Infinity; let y0 = Infinity; let x1 = -1; let y1 = -1;
  for (let y = 0; y < png.height; y++) {
    for (let x = 0; x < png.width; x++) {
      if (png.data[4 * (y * png.width + x)] > 127) {
        x0 = Math.min(x0, x); x1 = Math.max(x1, x + 1); y0 = Math.min(y0, y); y1 = Math.max(y1, y + 1);
      }
    }
  }
  return [x0, y0, x1, y1];
}

// Names in the output folder that are not final outputs (temporary files of a run).
const leftovers = (out) => fs.readdirSync(out).filter((f) => f.startsWith('.'));

test('scale, rotation and placement: size, position on the plate and the remedies offered', () => {
  const P10 = PRINTERS.Pellix10;
  const plate = fixture('plate-sized.stl', box(0, 0, 0, P10.width * P10.pitch, P10.height * P10.pitch, 1));
  const brick = fixture('brick.stl', box(0, 0, 0, 10, 4, 2));
  const metres = fixture('metres.stl', box(0, 0, 0, 0.01, 0.01, 0.01));
  // [arguments, size in mm (or null), lit box centre in mm from the plate centre (or null)]
  const cases = [
    [[plate], [55.44, 98.637, 1], [0, 0]],
    [[brick, '--rotate', '90,0,0'], [10, 2, 4], [0, 0]],
    [[brick, '--rotate', '0,0,90'], [4, 10, 2], [0, 0]],
    [[brick, '--scale', '0.5', '--rotate', '0,90,0'], [1, 2, 5], [0, 0]],
    [[brick, '--position', '10,-20'], [10, 4, 2], [10, -20]],
    [[metres, '--scale', '1000'], [10, 10, 10], [0, 0]],
  ];
  for (const [i, [args, size, centre]] of cases.entries()) {
    const out = `place-${i}`;
    const r = vatcore(['slice', ...args, '--out', path.join(dir, out), ...FAST]);
    assert.equal(r.status, 0, `${args.join(' ')}: ${r.stderr}`);
    const s = summaryOf(out);
    s.size_mm.forEach((v, a) => assert.ok(Math.abs(v - size[a]) < 1e-3, `${args.join(' ')}: size ${s.size_mm}`));
    const [x0, y0, x1, y1] = litBox(path.join(s.outputs.layers, '1.png'));
    const cx = ((x0 + x1) / 2 - P10.width / 2) * P10.pitch;
    const cy = (P10.height / 2 - (y0 + y1) / 2) * P10.pitch;
    assert.ok(Math.abs(cx - centre[0]) <= P10.pitch && Math.abs(cy - centre[1]) <= P10.pitch, `${args.join(' ')}: centre ${cx}, ${cy}`);
  }
  // Refused, with the remedy: [arguments, status, message]
  const refused = [
    [[brick, '--scale', '10'], 1, /larger than the Pellix10 plate \(55\.44 x 98\.64 x 140\.00 mm\) by 44\.56 mm in x; --scale 5\.54 would fit/],
    [[brick, '--position', '25,0'], 1, /at --position 25,0 the model .* reaches past the edge of the Pellix10 plate by 2\.28 mm in x/],
    [[brick, '--rotate', '90,0'], 2, /--rotate takes 3 numbers/],
    [[brick, '--scale', '0'], 2, /the scale must be a number above 0/],
  ];
  for (const [args, status, message] of refused) {
    const r = vatcore(['slice', ...args, '--out', path.join(dir, 'refused'), ...FAST]);
    assert.equal(r.status, status, args.join(' '));
    assert.match(r.stderr, message, args.join(' '));
  }
  // A model drawn in metres: a one-line warning naming the remedy, then the refusal of a speck.
  const speck = vatcore(['slice', metres, '--out', path.join(dir, 'speck'), ...FAST, '--layer-height', '0.01']);
  assert.equal(speck.status, 1);
  assert.match(speck.stderr, /^vatcore: warning: the model is only 0\.01 mm across: if it was drawn in metres, slice it with --scale 1000\nvatcore: the model gives no solid pixel/);
  const inches = vatcore(['slice', fixture('inches.stl', box(0, 0, 0, 2, 1, 0.6)), '--out', path.join(dir, 'inches'), ...FAST, '--layer-height', '0.1']);
  assert.match(inches.stderr, /warning: .*drawn in inches, slice it with --scale 25\.4/);
});

test('rotation keeps quarter turns exact and applies x, then y, then z', () => {
  // The point (1, 0, 0): 90° about y sends it to (0, 0, -1), then 90° about z leaves it there;
  // in the other order it would end at (0, 1, 0).
  assert.deepEqual(Array.from(transformCorners(Float32Array.of(1, 0, 0), 1, [0, 90, 90])), [0, 0, -1]);
  assert.deepEqual(Array.from(transformCorners(Float32Array.of(0, 1, 0), 2, [90, 0, 0])), [0, 0, 2]);
  const [x, y] = transformCorners(Float32Array.of(1, 0, 0), 1, [0, 0, 45]);
  assert.ok(Math.abs(x - Math.SQRT1_2) < 1e-6 && Math.abs(y - Math.SQRT1_2) < 1e-6);
});

test('printer settings reach parameter.cfg and the layer file, from options and a JSON file, within range', () => {
  const model = fixture('settings.stl', box(0, 0, 0, 4, 4, 1));
  const json = (name, value) => {
    const file = path.join(dir, name);
    fs.writeFileSync(file, JSON.stringify(value));
    return file;
  };
  const lifted = json('lifted.json', { liftSpeed: 90, layerTime_ms: 2500 });
  const r = vatcore(['slice', model, '--out', path.join(dir, 'settings'), ...FAST, '--settings', lifted, '--exposure', '3.5', '--bottom-layers', '4']);
  assert.equal(r.status, 0, r.stderr);
  const cfg = fs.readFileSync(path.join(dir, 'settings', 'layers', 'parameter.cfg'), 'utf8');
  // The option wins over the file, the file over the default.
  for (const line of ['layerTime_ms:3500.0', 'liftSpeed:90.0', 'bottomLayerHigh:4.0', 'bottomLayerTime_ms:60000.0']) assert.ok(cfg.includes(`\n${line}\n`), line);
  const info = vatcore(['info', summaryOf('settings').outputs.layerFile]);
  assert.match(info.stdout, /layerTime_ms +3\.5 s +exposure of each layer/);
  assert.match(info.stdout, /liftSpeed +90 mm\/min/);
  assert.match(info.stdout, /bottomLayerHigh +4 layers/);
  // [arguments, status, message]
  const refused = [
    [['--exposure', '0.1'], 2, /--exposure must be 0\.5 to 120 s, not 0\.1/],
    [['--lift-speed', '5000'], 2, /--lift-speed must be 10 to 600 mm\/min/],
    [['--bottom-layers', '2.5'], 2, /--bottom-layers must be a whole number from 0 to 100/],
    [['--settings', json('unknown.json', { exposure: 3 })], 1, /unknown\.json: unknown setting "exposure" \(known: layerTime_ms/],
    [['--settings', json('range.json', { liftDistance: 50 })], 1, /range\.json: liftDistance 50 mm is out of range \(0\.5 to 20 mm\)/],
    [['--settings', json('text.json', { liftDistance: '5' })], 1, /liftDistance must be a number of mm/],
    [['--settings', json('list.json', [1])], 1, /must hold one JSON object/],
  ];
  for (const [args, status, message] of refused) {
    const x = vatcore(['slice', model, '--out', path.join(dir, 'settings-refused'), ...FAST, ...args]);
    assert.equal(x.status, status, args.join(' '));
    assert.match(x.stderr, message, args.join(' '));
  }
  assert.ok(!fs.existsSync(path.join(dir, 'settings-refused')), 'refused before the output folder is made');
});

test('what cannot be printed is refused before any output is written, with the reason', () => {
  const flat = fixture('flat.stl', [0, 0, 0, 5, 0, 0, 0, 5, 0]);
  const needle = fixture('needle.stl', [0, 0, 0, 1, 1, 5, 2, 2, 10]);
  const film = fixture('film.stl', box(0, 0, 0, 10, 10, 0.02));
  const hair = fixture('hair.stl', box(0.01, 0.01, 0, 0.03, 0.03, 5));
  const ok = fixture('fine.stl', box(0, 0, 0, 3, 3, 1));
  // [model, extra arguments, status, message]
  const cases = [
    [flat, [], 1, /0 mm tall, not more than half a layer \(0\.25 mm\): no layer cuts it/],
    [film, ['--layer-height', '0.05'], 1, /0\.02 mm tall, not more than half a layer \(0\.025 mm\)/],
    [needle, [], 1, /no solid pixel in any layer: its facets enclose no volume/],
    [hair, [], 1, /no solid pixel in any layer: it is 0\.02 x 0\.02 mm, narrower than a pixel/],
    [ok, ['--layer-height', '1e-300'], 2, /layer height must be 0\.01 to 0\.5 mm, not 1e-300/],
    [ok, ['--layer-height', '1e9'], 2, /layer height must be 0\.01 to 0\.5 mm/],
    [ok, ['--layer-height', '0x10'], 2, /layer height must be a number, not "0x10"/],
  ];
  for (const [i, [model, extra, status, message]] of cases.entries()) {
    const out = path.join(dir, `refuse-${i}`);
    const r = vatcore(['slice', model, '--out', out, ...FAST, ...extra]);
    assert.equal(r.status, status, `${path.basename(model)} ${extra.join(' ')}: ${r.stderr}`);
    assert.match(r.stderr, message);
    assert.deepEqual(fs.existsSync(out) ? fs.readdirSync(out) : [], [], 'no output left');
  }
  // An output folder that cannot be made: the system's own reason at once, never a hang.
  if (fs.existsSync('/proc/self')) {
    const started = Date.now();
    const r = vatcore(['slice', ok, '--out', '/proc/vatcore-out/x', ...FAST]);
    assert.equal(r.status, 1);
    assert.match(r.stderr, /^vatcore: cannot write to the output folder \/proc\/vatcore-out\/x: no such file or folder\n$/);
    assert.ok(Date.now() - started < timeLimit(20000));
  }
});

test('a failed write names the file and the cause', { skip: !fs.existsSync('/dev/full') && 'no full device here' }, () => {
  const writer = new FormatWriter({ chitu: '/dev/full' });
  try {
    assert.throws(() => writer.append('chitu', [Buffer.alloc(70000, 1)]), /^Error: cannot write \/dev\/full: no space left on device$/);
  } finally {
    writer.close();
  }
});

// Starts `vatcore slice` and sends SIGINT once a standard-error line matches `when`: to the
// program alone, or with `group` to its whole process group, as Ctrl-C on a terminal does (then
// layerpack and the mesh process get it too).
function interrupted(args, when, group = false) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [BIN, 'slice', ...args], { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'], detached: group });
    let stderr = '';
    let sent = false;
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
      if (!sent && when.test(stderr)) {
        sent = true;
        if (group) process.kill(-child.pid, 'SIGINT'); else child.kill('SIGINT');
      }
    });
    child.stdout.resume();
    child.on('close', (status) => resolve({ status, stderr, sent }));
  });
}

test('Ctrl-C stops the run, layerpack included, and leaves no output half-written and no old output beside new', async () => {
  // 200 layers of 0.1 mm: packing is still running when its first progress line arrives.
  const model = fixture('tower.stl', box(0, 0, 0, 2, 2, 20));
  const out = path.join(dir, 'tower');
  const args = [model, '--out', out, '--printer', 'Pellix10', '--skip', 'mesh,islands,supports', '--format', 'chitu'];
  for (const group of [false, true]) {
    const packing = await interrupted([...args, '--layer-height', '0.1'], /^packing: +\d+%/m, group);
    assert.ok(packing.sent, 'packing was reached');
    assert.equal(packing.status, 130, packing.stderr);
    assert.match(packing.stderr, /vatcore: interrupted; no output was left half-written\n$/);
    assert.deepEqual(fs.readdirSync(out), [], 'no final name, no temporary file');
  }

  // A finished run, then a re-run interrupted while slicing: none of the old outputs remain.
  assert.equal(vatcore(['slice', ...args, '--layer-height', '0.5', '--quiet']).status, 0);
  assert.deepEqual(fs.readdirSync(out).sort(), ['.vatcore-slice-outputs.json', 'layers', 'report.html', 'side-view.png', 'summary.json', 'top-view.png',
    'tower.chitu.bin', 'tower.v3d']);
  const rerun = await interrupted([...args, '--layer-height', '0.1'], /^slicing\+analysis: +\d+%/m);
  assert.equal(rerun.status, 130, rerun.stderr);
  assert.deepEqual(fs.readdirSync(out), []);
  assert.deepEqual(leftovers(out), []);
});

test('command-line habits: exit statuses, --version, --json, suggestions, required and extra arguments, numbers', () => {
  const model = fixture('habits.stl', box(0, 0, 0, 3, 3, 1));
  const { version } = require('../package.json');
  const v = vatcore(['--version']);
  assert.equal(v.status, 0);
  assert.equal(v.stdout, `${version}\n`);
  // [arguments, status, standard error]
  const usage = [
    [['slice'], 2, /^vatcore: missing required argument 'model'\n$/],
    [['slice', model, 'extra.stl'], 2, /too many arguments/],
    [['slice', model, '--prnter', 'Pellix10'], 2, /^vatcore: unknown option '--prnter' \(Did you mean --printer\?\)\n$/],
    [['slcie', model], 2, /^vatcore: unknown command 'slcie' \(Did you mean slice\?\)\n$/],
    [['encode', '--levels', 'abc'], 2, /--levels must be a number, not "abc"/],
    [['encode', '--levels', '256'], 2, /--levels must be a whole number from 1 to 255/],
    [['encode', '--pixel-area', '-5'], 2, /the pixel area must be a number above 0, not -5/],
    [['info'], 2, /missing required argument 'file'/],
  ];
  for (const [args, status, message] of usage) {
    const r = vatcore(args);
    assert.equal(r.status, status, args.join(' '));
    assert.match(r.stderr, message, args.join(' '));
  }
  const help = vatcore(['slice', '--help']).stdout.replace(/\s+/g, ' ');
  assert.doesNotMatch(help, /default: \{\}/);
  assert.match(help, /--layer-height <mm> layer height in mm, 0\.01 to 0\.5/);
  assert.match(help, /--position <x,y> where the centre of the model's bounding box goes/);

  // --json: the summary alone on standard output, the usual lines and the progress on standard error.
  const r = vatcore(['slice', model, '--out', path.join(dir, 'json'), '--printer', 'Pellix10', '--layer-height', '0.25', '--supports', 'none', '--json'],
    { NO_COLOR: '1' });
  assert.equal(r.status, 0, r.stderr);
  const s = JSON.parse(r.stdout);
  assert.deepEqual(s, summaryOf('json'));
  assert.ok(Math.abs(s.resinVolume_mm3 - 9) < 1, `resin ${s.resinVolume_mm3} mm³`);
  assert.ok(s.time_ms.wall > 0 && s.time_ms.cpu > 0 && s.time_ms.stagesBusy.slice >= 0);
  assert.match(r.stderr, /^slicing\+analysis: +25% \(1\/4 layers/m, 'progress as lines when standard error is not a terminal');
  assert.match(r.stderr, /^time: [\d.]+ s wall, [\d.]+ s CPU; busy per stage \(stages overlap\): read /m);
  assert.match(r.stderr, /projected area per axis, normalised \(0\.\d\d, 0\.\d\d, 0\.\d\d\)/);
  assert.doesNotMatch(r.stderr, /\x1b/);
});

test('progress: a bar on a terminal, escape codes only where the terminal takes them, lines in a log', () => {
  const cases = [
    [{ isTTY: true }, {}, false, 'bar'],
    [{ isTTY: true }, { TERM: 'dumb' }, false, 'plain-bar'],
    [{ isTTY: true }, { NO_COLOR: '' }, false, 'plain-bar'],
    [{ isTTY: false }, {}, false, 'lines'],
    [{ isTTY: true }, {}, true, 'none'],
  ];
  for (const [stream, env, quiet, mode] of cases) assert.equal(progressMode(stream, { env, quiet }), mode, JSON.stringify(env));
  const drawn = (mode, total, steps) => {
    const written = [];
    const p = new Progress('packing', total, { write: (t) => written.push(t) }, mode);
    for (let i = 1; i <= steps; i++) p.update(i);
    p.finish();
    return written.join('');
  };
  assert.doesNotMatch(drawn('plain-bar', 10, 10), /\x1b/);
  assert.match(drawn('bar', 10, 10), /\x1b\[K/);
  // 1000 layers in a log: one line every 5 %, 20 in all.
  const lines = drawn('lines', 1000, 1000).trim().split('\n');
  assert.equal(lines.length, 20);
  assert.match(lines[0], /^packing: +5% \(50\/1000 layers, [\d.]+ s\)$/);
  assert.equal(drawn('none', 10, 10), '');
});
