'use strict';
// The vatcore command end to end: slicing fixture models and the sample into printer layer
// files, reading them back with `vatcore info`, and one-line errors on bad input.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { PNG } = require('pngjs');
const {
  box, plateWithHole, sampleModel, thinPlates,
} = require('./fixtures/shapes');
const { writeBinaryStl } = require('../lib/io/stl');
const { placeOnPlate } = require('../lib/native/slicer');
const { LayerSlicer } = require('./reference/layer-slicer');
const { PRINTERS } = require('../lib/pipeline/printers');
const addons = require('..');
const { LOCAL_BUILD } = require('../lib/native/loader');

const BIN = path.join(__dirname, '..', 'bin', 'vatcore.js');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-cli-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

const allBuilt = ['meshkit', 'minimascan', 'supportscan', 'rasterpack', 'slicekit'].every((a) => addons[a]);
const needsAll = allBuilt ? {} : { skip: 'an addon is not built' };

function vatcore(...args) {
  const r = spawnSync(process.execPath, [BIN, ...args], { encoding: 'utf8', cwd: dir });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

function fixture(name, corners) {
  const file = path.join(dir, name);
  writeBinaryStl(file, Float32Array.from(corners));
  return file;
}

// Writes `corners` as an ASCII STL.
function asciiFixture(name, corners) {
  const lines = ['solid fixture'];
  for (let t = 0; t < corners.length; t += 9) {
    lines.push('  facet normal 0 0 0', '    outer loop');
    for (let k = 0; k < 3; k++) lines.push(`      vertex ${corners[t + 3 * k]} ${corners[t + 3 * k + 1]} ${corners[t + 3 * k + 2]}`);
    lines.push('    endloop', '  endfacet');
  }
  lines.push('endsolid fixture');
  const file = path.join(dir, name);
  fs.writeFileSync(file, lines.join('\n') + '\n');
  return file;
}

// The analyses of the model as it stands on the plate: no support structure is built (supports
// built into the layers are tested in vatcore-supports.test.js).
function slice(model, out, ...options) {
  const r = vatcore('slice', model, '--out', path.join(dir, out), '--quiet', '--supports', 'none', ...options);
  assert.equal(r.status, 0, `vatcore slice failed: ${r.stderr}`);
  // What the checks before printing found comes as warnings, which --quiet keeps.
  assert.equal(r.stderr.replace(/^vatcore: warning: .*\n/gm, ''), '', 'no progress with --quiet');
  return { ...r, summary: JSON.parse(fs.readFileSync(path.join(dir, out, 'summary.json'), 'utf8')) };
}

function pngSize(file) {
  const png = PNG.sync.read(fs.readFileSync(file));
  return [png.width, png.height];
}

test('a cube sliced for a Pellix10 from an ASCII STL: no islands, no supports above the first layers, a file that checks', needsAll, () => {
  const model = asciiFixture('cube.stl', box(0, 0, 0, 10, 10, 10));
  const { summary, stdout } = slice(model, 'cube', '--printer', 'Pellix10', '--layer-height', '0.5', '--format', 'all');
  assert.equal(summary.format, 'ascii');
  assert.equal(summary.layers, 20);
  assert.equal(summary.mesh.distinctVertices, 8);
  assert.ok(Math.abs(summary.mesh.hullVolume_mm3 - 1000) < 1e-3, `hull volume ${summary.mesh.hullVolume_mm3}`);
  assert.ok(Math.abs(summary.mesh.hullFootprint_mm2 - 100) < 1e-3);
  for (const a of ['x', 'y', 'z']) assert.ok(Math.abs(summary.mesh.projectedAreaPerAxis[a] - 1 / Math.sqrt(3)) < 1e-6);
  assert.ok(Math.abs(summary.resinVolume_mm3 - 1000) < 30, `resin ${summary.resinVolume_mm3} mm³`);
  assert.deepEqual(summary.islands, []);
  assert.equal(summary.bases, 1);
  assert.ok(summary.supports.list.every((s) => s.z <= 2), 'supports only in the first layers');
  for (const f of Object.values(summary.formats)) assert.ok(fs.statSync(f.file).size > 20 * 4);
  assert.match(stdout, /islands: 0; supports: \d+/);
  assert.ok(stdout.trim().split('\n').length <= 15, 'a few lines on standard output');
  for (let i = 1; i <= 20; i++) assert.deepEqual(pngSize(path.join(summary.outputs.layers, `${i}.png`)), [960, 1708]);

  const info = vatcore('info', summary.outputs.layerFile);
  assert.equal(info.status, 0, info.stderr);
  assert.match(info.stdout, /machine type 10/);
  assert.match(info.stdout, /layers: 20 of 480 x 854 pixels/);
  assert.match(info.stdout, /all 20 layer records decode to 409920 pixels/);
});

test('a floating block gives one island at the layer where it starts, held by island supports there', needsAll, () => {
  // A 10 × 10 mm plate on the build plate and, 2 mm above it, a 4 × 4 mm block touching nothing.
  const model = fixture('floating.stl', [...box(0, 0, 0, 10, 10, 1), ...box(3, 3, 3, 7, 7, 5)]);
  const { summary } = slice(model, 'floating', '--printer', 'Pellix10', '--layer-height', '0.25', '--format', 'none');
  assert.equal(summary.layers, 20);
  assert.equal(summary.islands.length, 1);
  const [island] = summary.islands;
  assert.equal(island.layer, 13); // layer 13 is cut at 3.125 mm, the first inside the block
  // The block is 4 mm across: 69 or 70 pixels of 57.75 µm.
  assert.ok(Math.abs(island.xMax - island.xMin - 4 / PRINTERS.Pellix10.pitch) <= 1.5);
  const own = summary.supports.list.filter((s) => s.isMinima);
  assert.ok(own.length >= 1, 'the island gets supports');
  for (const s of own) {
    assert.equal(s.z, 13);
    assert.ok(s.x >= island.xMin && s.x < island.xMax && s.y >= island.yMin && s.y < island.yMax);
    assert.equal(s.standsOn, 4, 'an island support stands on the plate below it (layers 1 to 4), not on the build plate');
  }
  assert.ok(summary.supports.list.every((s) => s.isMinima || s.z <= 2));
  const [w, h] = pngSize(summary.outputs.topView);
  assert.ok(w > 100 && h > 100);
  pngSize(summary.outputs.sideView);
  assert.equal(vatcore('info', summary.outputs.layerFile).status, 0);
});

test('the sample model: an island mid-print, supports under the overhang and the island, every format', needsAll, () => {
  const model = fixture('sample.stl', sampleModel());
  const { summary, stdout } = slice(model, 'sample', '--printer', 'Pellix30', '--layer-height', '0.5', '--format', 'chitu,gr1');
  assert.equal(summary.layers, 24);
  assert.equal(summary.islands.length, 1);
  assert.equal(summary.islands[0].layer, 13); // the block floats from 6 mm
  const overhang = summary.supports.list.filter((s) => !s.isMinima);
  assert.ok(overhang.some((s) => s.z === 19), 'supports where the arm starts at 9 mm');
  assert.ok(summary.supports.forIslands >= 1);
  assert.ok(Math.abs(summary.resinVolume_mm3 - 968) < 968 * 0.03, `resin ${summary.resinVolume_mm3}`);
  assert.deepEqual(Object.keys(summary.formats), ['chitu', 'gr1']);
  assert.match(stdout, /islands: 1 \(first at layer 13/);
  assert.match(vatcore('info', summary.outputs.layerFile).stdout, /all 24 layer records decode to 3686400 pixels/);
});

test('leaving out the addon stages still slices and packs', () => {
  const model = fixture('skip.stl', box(0, 0, 0, 5, 5, 2));
  fs.appendFileSync(model, Buffer.alloc(10, 7)); // bytes after the last triangle are ignored
  const { summary } = slice(model, 'skip', '--printer', 'Pellix10', '--layer-height', '0.5', '--skip', 'mesh,islands,supports');
  assert.equal(summary.mesh, 'skipped');
  assert.equal(summary.islands, 'skipped');
  assert.equal(summary.supports, 'skipped');
  assert.equal(vatcore('info', summary.outputs.layerFile).status, 0);
});

test('vatcore info finds a damaged layer file', () => {
  const model = fixture('damaged.stl', box(0, 0, 0, 5, 5, 2));
  const { summary } = slice(model, 'damaged', '--printer', 'Pellix10', '--layer-height', '0.5', '--skip', 'mesh,islands,supports');
  const bytes = fs.readFileSync(summary.outputs.layerFile);
  const cut = path.join(dir, 'cut.v3d');
  fs.writeFileSync(cut, bytes.subarray(0, bytes.length - 3));
  const truncated = vatcore('info', cut);
  assert.equal(truncated.status, 1);
  assert.match(truncated.stdout, /layer 4: record of \d+ bytes runs past the end of the file/);
  assert.match(truncated.stderr, /^vatcore: .*1 bad layer record\(s\)\n$/);
  // The last digit of the first run's length raised by one: the record still decodes, one pixel long.
  const changed = Buffer.from(bytes);
  let last = 180 + 36000 + 4;
  while ((changed[last + 1] & 0xf0) === (changed[last] & 0xf0)) last++;
  assert.ok((changed[last] & 0x0f) < 15);
  changed[last] += 1;
  fs.writeFileSync(cut, changed);
  assert.match(vatcore('info', cut).stdout, /layer 1: decodes to 409921 pixels, not 409920/);
  // A Pellix10 file whose size slots claim a Pellix30 layer.
  const forged = Buffer.from(bytes);
  forged.writeFloatLE(1440, 28 + 4 * 2);
  forged.writeFloatLE(2560, 28 + 4 * 3);
  fs.writeFileSync(cut, forged);
  const r = vatcore('info', cut);
  assert.match(r.stdout, /check: header: layer size slots 1440 x 2560 differ from machine type 10 \(480 x 854\)/);
  assert.match(r.stderr, /^vatcore: .*: a bad header\n$/);
  // A negative preview width puts the records before the header: reported, not a stack trace.
  const negative = Buffer.from(bytes);
  negative.writeInt32LE(-1, 172);
  fs.writeFileSync(cut, negative);
  const n = vatcore('info', cut);
  assert.equal(n.status, 1);
  assert.match(n.stdout, /check: header: preview is -1 x 150, not 120 x 150/);
  // The four records the header claims, none of which the file holds, are one range.
  assert.match(n.stdout, /check: layers 1–4: the file ends before these records\n/);
  assert.match(n.stderr, /^vatcore: [^\n]+: a bad header, 4 bad layer record\(s\)\n$/);
});

test('bad input ends with one line on standard error and status 1 (2 for a usage error), never a stack trace', () => {
  const cube = fixture('ok.stl', box(0, 0, 0, 5, 5, 5));
  const truncated = path.join(dir, 'truncated.stl');
  fs.writeFileSync(truncated, fs.readFileSync(cube).subarray(0, 84 + 50 * 5 + 7));
  const text = path.join(dir, 'notes.stl');
  fs.writeFileSync(text, 'these are not the triangles you are looking for\n'.repeat(4));
  const halfAscii = path.join(dir, 'half.stl');
  fs.writeFileSync(halfAscii, 'solid x\n facet normal 0 0 1\n outer loop\n vertex 0 0 0\n vertex 1 0 0\n');
  const noise = path.join(dir, 'noise.stl');
  const bytes = Buffer.alloc(300);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7919 + 13) % 251;
  fs.writeFileSync(noise, bytes);
  const huge = fixture('huge.stl', box(0, 0, 0, 200, 10, 10));
  const tall = fixture('tall.stl', box(0, 0, 0, 10, 10, 150));
  const blocker = path.join(dir, 'blocker');
  fs.writeFileSync(blocker, '');
  const empty = path.join(dir, 'empty.stl');
  fs.writeFileSync(empty, '');
  // [arguments, exit status (2: a usage error, 1: a failure), message]
  const cases = [
    [['slice', path.join(dir, 'missing.stl')], 1, /cannot read .*missing\.stl: no such file/],
    [['slice', dir], 1, /cannot read .*: it is a folder/],
    [['slice', truncated], 1, /truncated STL: 12 triangles need 684 bytes, the file has 341/],
    [['slice', text], 1, /is not an STL file/],
    [['slice', empty], 1, /empty\.stl is empty$/m],
    [['slice', halfAscii], 1, /truncated STL/],
    [['slice', noise], 1, /is not an STL file \(its header gives \d+ triangles, far too many for its 300 bytes\)/],
    [['slice', cube, '--printer', 'Pellix20'], 2, /unknown printer "Pellix20" \(known: Pellix10, Pellix30, Anycubic Photon Mono X, /],
    [['slice', huge, '--printer', 'Pellix30'], 1, /larger than the Pellix30 plate .* by 131\.96 mm in x; --scale 0\.34 would fit/],
    [['slice', tall, '--printer', 'Pellix10'], 1, /larger than the Pellix10 plate .* by 10\.00 mm in z; --scale 0\.933 would fit/],
    [['slice', cube, '--out', path.join(blocker, 'out')], 1, /cannot write to the output folder .*blocker.*a file is in the way/],
    [['slice', cube, '--layer-height', '-0.05'], 2, /layer height must be 0\.01 to 0\.5 mm, not -0\.05/],
    [['slice', cube, '--format', 'jpeg'], 2, /unknown format "jpeg"/],
    [['slice', cube, '--skip', 'everything'], 2, /stages are mesh, islands, supports/],
    [['slice', cube, '--resin-density', '7'], 2, /--resin-density must be 0\.5 to 3 g\/ml, not 7\.$/m],
    [['slice', cube, '--resin-price', '-1'], 2, /--resin-price must be 0 to 100000, not -1\.$/m],
    [['slice', cube, '--min-wall', '6'], 2, /--min-wall must be 0 to 5 mm, not 6\.$/m],
    [['slice', cube, '--printer', 'Pellix10', '--min-wall', '0.05'], 1,
      /narrowest wall checked must be 0 \(off\) or 0\.1155 to 5 mm on the Pellix10 \(2 to 86 pixels of 0\.05775 mm\), not 0\.05$/m],
    [['slice', cube, '--peel-factor', '1'], 2, /--peel-factor must be 1\.1 to 1000, not 1\.$/m],
    [['slice', cube, '--peel-min-area', 'x'], 2, /--peel-min-area must be a number, not "x"\.$/m],
    [['slice', cube, '--min-trap-volume', '2e6'], 2, /--min-trap-volume must be 0 to 1000000 mm³, not 2e6\.$/m],
    [['slice', cube, '--min-cup-area', '-1'], 2, /--min-cup-area must be 0 to 1000000 mm², not -1\.$/m],
    [['info', path.join(dir, 'missing.v3d')], 1, /cannot read .*missing\.v3d: no such file/],
    [['info', cube], 1, /is not a print file vatcore reads \(.*\.goo.*\)/],
    [['extract', cube, path.join(dir, 'extracted')], 1, /is not a print file vatcore reads/],
    [['extract', path.join(dir, 'missing.v3d'), path.join(dir, 'extracted')], 1, /cannot read .*missing\.v3d: no such file/],
    [['frobnicate'], 2, /unknown command 'frobnicate'/],
  ];
  for (const [args, status, message] of cases) {
    const r = vatcore(...args);
    assert.equal(r.status, status, `${args.join(' ')}: status`);
    assert.match(r.stderr, /^vatcore: [^\n]+\n$/, `${args.join(' ')}: one line, got ${JSON.stringify(r.stderr)}`);
    assert.match(r.stderr, message, args.join(' '));
    assert.doesNotMatch(r.stderr, /\n\s+at /);
  }
});

test('--help describes every command', () => {
  for (const command of ['slice', 'info', 'extract', 'encode']) {
    const r = vatcore(command, '--help');
    assert.equal(r.status, 0);
    assert.match(r.stdout, new RegExp(`Usage: vatcore ${command}`));
  }
  assert.match(vatcore('slice', '--help').stdout, /--printer <name>\s+built-in printer, by its exact name: Pellix10,\s+Pellix30,/);
});

// The slicer itself: fills of overlapping shells, holes and inside-out meshes.
function sliceOne(corners, z) {
  const printer = { width: 200, height: 200, pitch: 0.1, buildHeight: 100 };
  const c = Float32Array.from(corners);
  const min = [0, 1, 2].map((a) => Math.min(...c.filter((_, i) => i % 3 === a)));
  const max = [0, 1, 2].map((a) => Math.max(...c.filter((_, i) => i % 3 === a)));
  const place = placeOnPlate({ min, max }, printer);
  const layerHeight = 0.5;
  const slicer = new LayerSlicer(c, place, printer.width, printer.height, layerHeight);
  const mask = new Uint8Array(printer.width * printer.height);
  let solid = 0;
  for (let i = 0; i <= Math.floor(z / layerHeight); i++) solid = slicer.sliceInto(i, mask);
  let count = 0;
  for (const v of mask) if (v) count++;
  assert.equal(count, solid);
  return { solid, mask, printer };
}

test('slicing fills overlapping shells once, keeps holes open and accepts inside-out meshes', () => {
  // Two 4 × 4 mm boxes overlapping by 2 × 4 mm: 24 mm², not 32, and no gap where they overlap.
  assert.equal(sliceOne([...box(0, 0, 0, 4, 4, 1), ...box(2, 0, 0, 6, 4, 1)], 0.2).solid, 60 * 40);
  // A 10 × 10 mm plate with a 4 mm square hole: 84 mm².
  const { solid, mask, printer } = sliceOne(plateWithHole(0, 0, 10, 10, 0, 1, 4), 0.2);
  assert.equal(solid, 100 * 100 - 40 * 40);
  assert.equal(mask[100 * printer.width + 100], 0, 'the middle of the hole is empty');
  // The same box with every triangle turned round.
  const inverted = box(0, 0, 0, 3, 3, 1);
  for (let t = 0; t < inverted.length; t += 9) {
    for (let k = 0; k < 3; k++) [inverted[t + 3 + k], inverted[t + 6 + k]] = [inverted[t + 6 + k], inverted[t + 3 + k]];
  }
  assert.equal(sliceOne(inverted, 0.2).solid, 30 * 30);
});

test('the progress bar draws layers done, layers per second and time left only on a terminal', () => {
  const { Progress } = require('../lib/cli/progress');
  const written = [];
  const terminal = { isTTY: true, write: (s) => written.push(s) };
  const bar = new Progress('slicing', 200, terminal);
  assert.match(bar.text(50, 2), /^slicing +\[######\.+\] 50\/200 layers {2}25\.0 layers\/s {2}0:06 left$/);
  bar.update(200);
  bar.finish();
  assert.ok(written.length >= 2 && written.every((s) => s.startsWith('\r')));
  assert.ok(written.at(-1).endsWith('\n'));
  const quiet = new Progress('packing', 10, { isTTY: false, write: () => assert.fail('nothing is drawn when quiet') }, 'none');
  quiet.update(5);
  quiet.finish();
});

test('a stage whose addon is not built stops the run with a message naming the addon and the way round it', () => {
  // A copy of the package in which only what every run needs is built: rasterpack, slicekit and layerpack.
  const root = path.join(__dirname, '..');
  const copy = path.join(dir, 'partial');
  for (const part of ['bin', 'lib']) fs.cpSync(path.join(root, part), path.join(copy, part), { recursive: true });
  fs.copyFileSync(path.join(root, 'index.js'), path.join(copy, 'index.js'));
  fs.symlinkSync(path.join(root, 'node_modules'), path.join(copy, 'node_modules'));
  fs.mkdirSync(path.join(copy, 'build', 'bin'), { recursive: true });
  for (const f of ['rasterpack.node', 'slicekit.node', 'layerpack']) fs.symlinkSync(path.join(LOCAL_BUILD, f), path.join(copy, 'build', 'bin', f));
  // The copy loads from its own folders.
  const env = { ...process.env };
  delete env.VATCORE_BINARY_DIR;
  const model = fixture('partial.stl', box(0, 0, 0, 5, 5, 2));
  const run = (...args) => spawnSync(process.execPath, [path.join(copy, 'bin', 'vatcore.js'), 'slice', model,
    '--printer', 'Pellix10', '--layer-height', '0.5', '--out', path.join(dir, 'partial-out'), ...args], { encoding: 'utf8', env });
  const r = run();
  assert.equal(r.status, 1);
  const target = `${process.platform}-${process.arch}`;
  assert.equal(r.stderr, `vatcore: the meshkit addon is not available for ${target} (no build/bin/meshkit.node or `
    + `prebuilds/${target}/meshkit.node loads), so the mesh stage cannot run; run npm rebuild vatcore (it builds from `
    + 'source where the prebuilt binaries do not load), or leave the stage out with --skip mesh\n');
  assert.match(run('--skip', 'mesh').stderr, /the minimascan addon is not available .* --skip islands\n$/);
  assert.match(run('--skip', 'mesh,islands').stderr, /the supportscan addon is not available .* --skip supports\n$/);
  assert.equal(run('--skip', 'mesh,islands,supports').status, 0);

  // A layerpack whose Qt libraries are missing: the dynamic loader's complaint becomes the
  // Debian package to install, before any layer is sliced.
  const layerpack = path.join(copy, 'build', 'bin', 'layerpack');
  fs.rmSync(layerpack);
  fs.writeFileSync(layerpack, '#!/bin/sh\necho "layerpack: error while loading shared libraries: libQt5Gui.so.5: '
    + 'cannot open shared object file: No such file or directory" >&2\nexit 127\n', { mode: 0o755 });
  const noQt = run('--skip', 'mesh,islands,supports');
  assert.equal(noQt.status, 1);
  assert.equal(noQt.stderr, 'vatcore: the layerpack program cannot start: libQt5Gui.so.5 of the Qt 5 runtime is missing; '
    + 'install the Debian package libqt5gui5: sudo apt-get install -y libqt5gui5\n');
  fs.rmSync(layerpack);
  assert.match(run('--skip', 'mesh,islands,supports').stderr, /the layerpack program is not available .*npm rebuild vatcore/);

  // require('vatcore') of such a package names the first missing addon and the fix.
  const loaded = spawnSync(process.execPath, ['-e', `require(${JSON.stringify(copy)})`], { encoding: 'utf8', env });
  assert.notEqual(loaded.status, 0);
  assert.match(loaded.stderr, /Error: vatcore: the supportscan addon is not available .* run npm rebuild vatcore/);
});

test('where the package ships without layerpack, a Pellix run writes every output but the layer file and says so in one line', needsAll, () => {
  // Windows' package, played here: its platform named, the addons of this build, no layerpack.
  const bin = path.join(dir, 'no-layerpack-bin');
  fs.mkdirSync(bin);
  for (const a of ['meshkit', 'minimascan', 'supportscan', 'rasterpack', 'slicekit']) fs.symlinkSync(path.join(LOCAL_BUILD, `${a}.node`), path.join(bin, `${a}.node`));
  const env = { ...process.env, VATCORE_PLATFORM: 'win32-x64', VATCORE_BINARY_DIR: bin };
  const model = fixture('no-layerpack.stl', box(0, 0, 0, 5, 5, 2));
  for (const [printer, file, warning] of [
    ['Pellix10', null, 'vatcore: warning: the layer file no-layerpack.v3d needs layerpack, which the vatcore package for win32-x64 lacks: '
      + 'it is not written (every other output is)\n'],
    ['Elegoo Saturn', 'no-layerpack.ctb', ''],
  ]) {
    const out = path.join(dir, `no-layerpack-${printer.replace(' ', '-')}`);
    const r = spawnSync(process.execPath, [BIN, 'slice', model, '--printer', printer, '--layer-height', '0.5', '--supports', 'none', '--quiet', '--out', out],
      { encoding: 'utf8', env });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stderr, warning);
    const summary = JSON.parse(fs.readFileSync(path.join(out, 'summary.json'), 'utf8'));
    assert.equal(summary.outputs.layerFile, undefined);
    assert.deepEqual(summary.warnings, warning ? [warning.slice('vatcore: warning: '.length, -1)] : []);
    const written = fs.readdirSync(out).filter((f) => !f.startsWith('.')).sort();
    assert.deepEqual(written, [file ?? 'no-layerpack.chitu.bin', 'layers', 'report.html', 'side-view.png', 'summary.json', 'top-view.png'].sort());
    if (!file) {
      // What layerpack would pack is all there, for a machine that has it.
      assert.ok(['parameter.cfg', 'preview.png', '1.png', '4.png'].every((f) => fs.existsSync(path.join(out, 'layers', f))));
      assert.match(r.stdout, new RegExp(`^outputs: ${out}/layers, top-view.png`, 'm'));
    }
  }
});

test('--antialias: grey layer images, levels kept by the layer file and Chitu V2, resin volume of the mesh', needsAll, () => {
  const model = fixture('plates.stl', thinPlates());
  const runs = {};
  for (const levels of ['1', '16']) {
    runs[levels] = slice(model, `plates-${levels}`, '--printer', 'Pellix10', '--layer-height', '0.1', '--antialias', levels,
      '--format', 'chitu,chituv2', '--skip', 'mesh,supports');
  }
  const grey = runs['16'].summary;
  const plain = runs['1'].summary;
  assert.equal(grey.antialias, 16);
  assert.equal(plain.antialias, 1);
  // The mesh volume is the reference: grey stays within 0.1 %.
  const volume = grey.meshCheck.volume;
  assert.ok(Math.abs(grey.resinVolume_mm3 / volume - 1) < 0.001, `${grey.resinVolume_mm3} mm³ for ${volume}`);
  // Layer 20 (1.95 mm, through the plates) holds grey edge pixels, all of them 16-level values.
  const png = PNG.sync.read(fs.readFileSync(path.join(dir, 'plates-16', 'layers', '20.png')));
  const values = new Set();
  for (let p = 0; p < png.data.length; p += 4) values.add(png.data[p]);
  assert.ok(values.size > 8, `values ${[...values]}`);
  for (const v of values) assert.equal(v % 17, 0, `value ${v}`);
  const plainPng = PNG.sync.read(fs.readFileSync(path.join(dir, 'plates-1', 'layers', '20.png')));
  const plainValues = new Set();
  for (let p = 0; p < plainPng.data.length; p += 4) plainValues.add(plainPng.data[p]);
  assert.deepEqual([...plainValues].sort((a, b) => a - b), [0, 255]);
  // The analyses see the same solid print; the layer file keeps the grey levels and checks.
  assert.deepEqual(grey.islands, plain.islands);
  assert.equal(vatcore('info', grey.outputs.layerFile).status, 0);
  assert.notEqual(grey.formats.chituv2.bytes, plain.formats.chituv2.bytes);
  assert.match(vatcore('slice', model, '--antialias', '3').stderr, /--antialias <levels>' argument '3' is invalid. the grey levels are 1, 2, 4, 8, 16\./);
});

test('the mesh check: an open tetrahedron is repaired and reported, a clean mesh has nothing to say', needsAll, () => {
  const open = [0, 0, 0, 0, 10, 0, 10, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 10, 0, 10, 0];
  const r = slice(fixture('open-tetra.stl', open), 'open-tetra', '--printer', 'Pellix10', '--layer-height', '0.5', '--format', 'none', '--skip', 'supports');
  assert.match(r.stdout, /^mesh check: not closed, 1 shell, 3 open edges; nothing to repair; warning: the mesh is open: 3 edges belong to one facet only/m);
  assert.ok(r.summary.resinVolume_mm3 > 0.95 * (1000 / 6) * (1 - 0.5 / 10) ** 2, `resin ${r.summary.resinVolume_mm3}`);
  assert.deepEqual(r.summary.meshCheck.warnings, r.summary.mesh.warnings.slice(-r.summary.meshCheck.warnings.length));
  const flipped = box(0, 0, 0, 4, 4, 4);
  for (const f of [0, 5, 7]) for (let a = 0; a < 3; a++) [flipped[f * 9 + 3 + a], flipped[f * 9 + 6 + a]] = [flipped[f * 9 + 6 + a], flipped[f * 9 + 3 + a]];
  const c = slice(fixture('flipped-cube.stl', flipped), 'flipped-cube', '--printer', 'Pellix10', '--layer-height', '0.5', '--format', 'none', '--skip', 'mesh,supports');
  assert.match(c.stdout, /^mesh check: closed, 1 shell; turned 3 facets to face outward like their neighbours$/m);
  const clean = slice(fixture('clean-cube.stl', box(0, 0, 0, 4, 4, 4)), 'clean-cube', '--printer', 'Pellix10', '--layer-height', '0.5', '--format', 'none', '--skip', 'mesh,supports');
  assert.match(clean.stdout, /^mesh check: closed, 1 shell; nothing to repair$/m);
  assert.deepEqual(clean.summary.meshCheck.warnings, []);
  assert.equal(c.summary.resinVolume_mm3, clean.summary.resinVolume_mm3);
});
