'use strict';
// The inputs of the vatcore command as a careless or hostile user gives them: FIFOs, devices and
// folders in place of files, files past their limits, counts that claim more than the file holds,
// settings keys that are JavaScript's own, deep nesting, huge and non-finite values. Each is
// refused (or read) at once, with one line that says what is wrong.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawnSync, execFileSync } = require('node:child_process');
const { timeLimit } = require('./helpers/time-limit');
const { box } = require('./fixtures/shapes');
const {
  writeBinaryStl, readStl, stlBytes, writeStl, MAX_MODEL_BYTES,
} = require('../lib/io/stl');

const BIN = path.join(__dirname, '..', 'bin', 'vatcore.js');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-inputs-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

const at = (name) => path.join(dir, name);

function vatcore(...args) {
  const r = spawnSync(process.execPath, [BIN, ...args], { encoding: 'utf8', cwd: dir, timeout: timeLimit(120000) });
  return { status: r.status, signal: r.signal, stdout: r.stdout, stderr: r.stderr };
}

function json(name, value) {
  fs.writeFileSync(at(name), typeof value === 'string' ? value : JSON.stringify(value));
  return at(name);
}

// An output folder holding only a summary.json with `text`.
function outFolder(name, text) {
  fs.mkdirSync(at(name));
  fs.writeFileSync(path.join(at(name), 'summary.json'), text);
  return at(name);
}

// A layer file header (machine type 10, a 480 × 854 layer, a 120 × 150 preview) claiming
// `layerCount` layers, its preview, then `body` zero bytes (empty records, 4 bytes each).
function layerFile(name, layerCount, body) {
  const head = Buffer.alloc(180);
  head.write('Vantry3D', 0, 'latin1');
  head.writeInt32LE(10, 16);
  head.writeFloatLE(480, 28 + 8);
  head.writeFloatLE(854, 28 + 12);
  head.writeInt32LE(layerCount, 164);
  head.writeInt32LE(120, 172);
  head.writeInt32LE(150, 176);
  fs.writeFileSync(at(name), Buffer.concat([head, Buffer.alloc(120 * 150 * 2 + body)]));
  return at(name);
}

// A file of `size` bytes that takes no room on disk.
function sparse(name, size) {
  const fd = fs.openSync(at(name), 'w');
  fs.ftruncateSync(fd, size);
  fs.closeSync(fd);
  return at(name);
}

// A PNG header claiming `width` × `height` pixels of grey, with a few bytes of image data: the
// kind of small file that inflates to gigabytes.
function claimingPng(name, width, height) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    return Buffer.concat([length, Buffer.from(type, 'latin1'), data, Buffer.alloc(4)]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  const signature = Buffer.from('89504e470d0a1a0a', 'hex');
  fs.writeFileSync(at(name), Buffer.concat([signature, chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(Buffer.alloc(1000))), chunk('IEND', Buffer.alloc(0))]));
  return at(name);
}

const fifo = (name) => {
  execFileSync('mkfifo', [at(name)]);
  return at(name);
};

test('every input is a regular file within its limit, read within bounds; every refusal says what is wrong', () => {
  const cube = at('cube.stl');
  writeBinaryStl(cube, Float32Array.from(box(0, 0, 0, 5, 5, 5)));
  const pipe = fifo('pipe');
  fs.mkdirSync(at('pipe-out'));
  execFileSync('mkfifo', [path.join(at('pipe-out'), 'summary.json')]);
  const settingsKey = (key) => json(`key-${key}.json`, `{"${key}": 7}`);
  const long = 'x'.repeat(1000);
  const control = at('control.stl');
  fs.writeFileSync(control, 'solid part\n facet normal 0 0 1\n\x01 outer loop\n  vertex 0 0 0\n  vertex 1 0 0\n  vertex 0 1 0\n'
    + ' endloop\n endfacet\nendsolid part\n');
  const vastOut = outFolder('vast-out', '');
  sparse(path.join('vast-out', 'summary.json'), 2 ** 28 + 1);
  const slice = (model, ...options) => ['slice', model, '--printer', 'Pellix10', '--layer-height', '0.5', '--out', at('refused'), '--quiet', ...options];
  // [arguments, exit status, message on standard error, what standard output must show]
  const cases = [
    [slice('/dev/zero'), 1, /cannot read \/dev\/zero: it is a device, not a regular file$/],
    [slice(pipe), 1, /cannot read .*pipe: it is a FIFO \(named pipe\), not a regular file$/],
    [slice(cube, '--settings', pipe), 1, /cannot read .*pipe: it is a FIFO \(named pipe\), not a regular file$/],
    [slice(cube, '--settings', dir), 1, /cannot read .*: it is a folder$/],
    [['info', pipe], 1, /cannot read .*pipe: it is a FIFO \(named pipe\), not a regular file$/],
    [['info', '/dev/null'], 1, /cannot read \/dev\/null: it is a device, not a regular file$/],
    [['info', dir], 1, /cannot read .*: it is a folder$/],
    [['report', at('pipe-out')], 1, /cannot read .*summary\.json: it is a FIFO \(named pipe\), not a regular file$/],
    [['encode', pipe, '--out', at('encoded')], 1, /cannot read .*pipe: it is a FIFO \(named pipe\), not a regular file$/],
    [['encode', claimingPng('claim.png', 60000, 60000), '--out', at('encoded')], 1,
      /claim\.png is a PNG of 60000 x 60000 pixels, more than the 268435456 pixels a layer image may have$/],
    // Past a limit: the size and the limit.
    [slice(sparse('vast.stl', MAX_MODEL_BYTES + 1)), 1, /vast\.stl is 1073741825 bytes \(1 GiB\), more than the 1 GiB a model may have$/],
    [slice(cube, '--settings', sparse('vast.json', 1e6)), 1, /vast\.json is 1000000 bytes \(977 KiB\), more than the 64 KiB a settings file may have$/],
    [['report', vastOut], 1,
      /summary\.json is 268435457 bytes \(256 MiB\), more than the 256 MiB a summary may have$/],
    // A header claiming 2^31 − 1 layers: the records in the file, then the rest as one range.
    [['info', layerFile('claim.v3d', 0x7fffffff, 4 * 1000)], 1, /claim\.v3d: 2147483647 bad layer record\(s\)$/,
      /check: layers 1–1000: decodes to 0 pixels, not 409920\ncheck: layers 1001–2147483647: the file ends before these records\n/],
    [['info', layerFile('few.v3d', 3, 4)], 1, /few\.v3d: 3 bad layer record\(s\)$/,
      /check: layer 1: decodes to 0 pixels, not 409920\ncheck: layers 2–3: the file ends before these records\n/],
    // Summaries with counts no print has.
    [['report', outFolder('huge-count', '{"layers": 1e300}')], 1, /gives 1e\+300 layers: a print has a whole number of layers, at most 65535$/],
    [['report', outFolder('over-count', '{"layers": 65536}')], 1, /gives 65536 layers: a print has a whole number of layers, at most 65535$/],
    [['report', outFolder('part-count', '{"layers": 2.5}')], 1, /gives 2\.5 layers: a print has a whole number of layers, at most 65535$/],
    [['report', outFolder('deep-out', `{"layers": 1, "mesh": ${'['.repeat(5000)}${']'.repeat(5000)}}`)], 1,
      /summary\.json cannot be read: it nests arrays or objects more than 32 deep$/],
    // Settings keys that are JavaScript's own are unknown keys like any other.
    ...['constructor', 'toString', 'valueOf', 'hasOwnProperty', '__proto__'].map((key) => [slice(cube, '--settings', settingsKey(key)), 1,
      new RegExp(`key-${key}\\.json: unknown setting "${key}" \\(known: layerTime_ms, `)]),
    [slice(cube, '--settings', json('deep.json', `{"liftSpeed": ${'['.repeat(100)}${']'.repeat(100)}}`)), 1,
      /deep\.json nests arrays or objects more than 8 deep; it must hold one JSON object of settings \(numbers\)$/],
    [slice(cube, '--settings', json('long.json', { liftSpeed: long })), 1,
      /long\.json: liftSpeed must be a number of mm\/min \(10 to 600 mm\/min\), not "x{39}…$/],
    [slice(cube, '--settings', json('infinite.json', '{"liftSpeed": 1e400}')), 1,
      /infinite\.json: liftSpeed is not a finite number \(too large to hold\); it must be 10 to 600 mm\/min$/],
    // Models: a scale past what 32-bit floats hold, and an ASCII STL with a stray byte.
    [slice(cube, '--scale', '1e38'), 1, /at --scale 1e\+38 the model's coordinates are too large to compute with, .*; --scale 11 would fit$/],
    [slice(control), 1, /control\.stl is an ASCII STL with a control byte \(0x01\) on line 3: remove it or export the model again$/],
  ];
  for (const [args, status, message, stdout] of cases) {
    const what = args.join(' ').slice(0, 200);
    const r = vatcore(...args);
    assert.equal(r.signal, null, `${what}: ended by itself`);
    assert.equal(r.status, status, `${what}: status; ${r.stderr}`);
    assert.match(r.stderr, /^vatcore: [^\n]+\n$/, `${what}: one line, got ${JSON.stringify(r.stderr.slice(0, 300))}`);
    assert.ok(r.stderr.length < 400, `${what}: a short line, got ${r.stderr.length} characters`);
    assert.match(r.stderr.trim(), message, what);
    assert.doesNotMatch(r.stderr, /NaN|Maximum call stack|is not a function/, what);
    if (stdout) assert.match(r.stdout, stdout, what);
  }
  assert.ok(!fs.existsSync(at('refused')), 'every refusal came before the output folder was made');
});

test('a summary whose fields have the wrong types gives a report, those fields shown as absent', () => {
  const out = outFolder('tampered', JSON.stringify({
    layers: 2,
    printer: { name: { toString: 1, valueOf: 2 }, width: 'wide' },
    mesh: { warnings: 5 },
    islands: [null, 3, { layer: 'x' }],
    supports: { list: [null, 'x', { x: 1, y: 2 }], forIslands: {} },
    time: 7,
    milliseconds: 'fast',
    layerAreas: { 0: 1 },
    window: [1, 2],
  }));
  const r = vatcore('report', out);
  assert.equal(r.status, 0, r.stderr);
  const html = fs.readFileSync(path.join(out, 'report.html'), 'utf8');
  const data = JSON.parse(html.match(/<script type="application\/json" id="report-data">(.*)<\/script>/)[1]);
  assert.deepEqual(data.meshWarnings, []);
  assert.equal(data.printer.name, '{"toString":1,"valueOf":2}');
  assert.equal(data.islands.length, 3);
  assert.deepEqual(data.supports.map((s) => [s.x, s.y]), [[0, 0], [0, 0], [1, 2]]);
  assert.deepEqual(data.milliseconds, {});
  assert.equal(data.window, null);
  assert.equal(data.layerAreas, null);
});

test('a model read is abandoned once its signal is aborted, between two chunks or two parts', async () => {
  const model = at('many.stl');
  // Two parts of the parse and two chunks of the read.
  const corners = new Float32Array(9 * ((1 << 18) + 1));
  const one = box(0, 0, 0, 1, 1, 1).slice(0, 9);
  for (let i = 0; i < corners.length; i++) corners[i] = one[i % 9];
  writeBinaryStl(model, corners);
  await assert.rejects(readStl(model, { signal: AbortSignal.abort() }), { name: 'Interrupted' });
  const controller = new AbortController();
  const reading = readStl(model, { signal: controller.signal });
  setImmediate(() => controller.abort());
  await assert.rejects(reading, { name: 'Interrupted' });
  const whole = await readStl(model);
  assert.equal(whole.triangleCount, (1 << 18) + 1);
  assert.deepEqual(whole.corners.subarray(-9), Float32Array.from(one));
});

test('an STL written by stlBytes and writeStl reads back to the same corners, with unit normals', async () => {
  // A box, a facet with no area and one with coordinates far apart in size.
  const corners = Float32Array.from([...box(-1.5, 2, 0, 3.25, 4, 0.1), 1, 1, 1, 2, 2, 2, 3, 3, 3, 1e30, 0, 0, 0, 1e-30, 0, 0, 0, 7]);
  const bytes = stlBytes(corners, 'supports of part.stl');
  const count = corners.length / 9;
  assert.equal(bytes.length, 84 + 50 * count);
  assert.equal(bytes.toString('latin1', 0, 80), 'supports of part.stl'.padEnd(80, '\0'));
  assert.equal(bytes.readUInt32LE(80), count);
  const normal = (t) => [0, 1, 2].map((k) => bytes.readFloatLE(84 + 50 * t + 4 * k));
  // [facet, its normal]: the box's bottom and top, the facet with no area, the far one (whose
  // cross product is past the largest float).
  const normals = [[0, [0, 0, -1]], [3, [0, 0, 1]], [12, [0, 0, 0]], [13, [0, 1, 0]]];
  for (const [t, expected] of normals) {
    assert.ok(normal(t).every((v, k) => Math.abs(v - expected[k]) < 1e-6), `facet ${t}: ${normal(t)}`);
  }
  for (let t = 0; t < count; t++) {
    const n = normal(t);
    assert.ok(t === 12 || Math.abs(Math.hypot(...n) - 1) < 1e-6, `facet ${t}`);
    assert.equal(bytes.readUInt16LE(84 + 50 * t + 48), 0);
  }
  assert.equal(stlBytes(corners).toString('latin1', 0, 7), 'vatcore');

  const file = at('written.stl');
  writeStl(file, corners);
  const read = await readStl(file);
  assert.equal(read.format, 'binary');
  assert.deepEqual(read.corners, corners);
  assert.ok(fs.readFileSync(file).subarray(80).equals(bytes.subarray(80)));
  assert.throws(() => writeStl(file, corners), { message: `cannot write ${file}: a file is in the way` });
});

test('an ASCII STL read in parts gives the triangles of one read whole, a vertex cut between two parts included', async () => {
  // Over 4 MiB of text: vertex lines cross the boundary between two parts of the parse.
  const lines = ['solid many'];
  const expected = [];
  let t = 0;
  let length = 0;
  while (length < 9 * 1024 * 1024) {
    lines.push(' facet normal 0 0 1', '  outer loop');
    for (let k = 0; k < 3; k++) {
      const v = [t % 97, (t * 7) % 89 + k, k * 0.5 + (t % 3)];
      expected.push(...v);
      lines.push(`   vertex ${v.join(' ')}`);
    }
    lines.push('  endloop', ' endfacet');
    length += 140;
    t++;
  }
  lines.push('endsolid many');
  const file = at('many-ascii.stl');
  fs.writeFileSync(file, lines.join('\n') + '\n');
  const read = await readStl(file);
  assert.equal(read.format, 'ascii');
  assert.equal(read.triangleCount, t);
  assert.deepEqual(read.corners, Float32Array.from(expected));
});
