'use strict';
// Host boundary of the meshkit addon: exports, argument checks, callbacks, result buffers
// and the diagnostic lines (checked in a child process, where standard output is a pipe).
// QuickHull is only ever called in a child: its diagnostic lines, written from a worker thread,
// would land in the middle of the test runner's own messages on this process's standard output.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { timeLimit } = require('./helpers/time-limit');
const { SKIP_CHILDREN } = require('./helpers/children');

const { meshkit } = require('..');
const addonPath = path.join(require('../lib/native/loader').LOCAL_BUILD, 'meshkit.node');

const floats = (values) => new Float32Array(values).buffer;
const u32 = (buffer) => Array.from(new Uint32Array(buffer.buffer, buffer.byteOffset, buffer.length / 4));

function call(name, ...args) {
  return new Promise((resolve) => {
    const returned = meshkit[name](...args, (...results) => resolve({ returned, results }));
  });
}

// Runs `body` (JavaScript with `addon` in scope) in a child node and returns its output.
function child(body, flags = []) {
  const script = `const addon = require(${JSON.stringify(addonPath)});\n${body}`;
  const r = spawnSync(process.execPath, [...flags, '-e', script], { encoding: 'utf8', timeout: timeLimit(60000) });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

// QuickHull on each input ({ floats, bytes }: the floats at the start of an ArrayBuffer of
// `bytes` bytes, by default just the floats), all called at once in a child process: per call,
// what it returned, the number of results, whether they are Buffers, and their contents.
function hullsInChild(inputs) {
  const r = child(`
    const inputs = ${JSON.stringify(inputs)};
    const read = (b, Type) => Array.from(new Type(b.buffer, b.byteOffset, b.length / 4));
    Promise.all(inputs.map(({ floats, bytes }) => new Promise((resolve) => {
      const input = new ArrayBuffer(bytes ?? 4 * floats.length);
      new Float32Array(input, 0, floats.length).set(floats);
      const returned = addon.QuickHull(input, (...results) => resolve({
        returned: String(returned),
        count: results.length,
        buffers: results.every((b) => Buffer.isBuffer(b)),
        indices: read(results[0], Uint32Array),
        vertices: read(results[1], Float32Array),
      }));
    }))).then((hulls) => process.stdout.write('hulls ' + JSON.stringify(hulls) + '\\n'));`);
  assert.equal(r.status, 0, r.stderr);
  const line = r.stdout.split('\n').find((l) => l.startsWith('hulls '));
  return JSON.parse(line.slice('hulls '.length));
}

// A needle 1900 long and 0.2 thick whose hull meets a horizon that does not close.
const needleBits = new Uint32Array([
  0x4399f919, 0xbaacc533, 0x3cea0c2d, 0x42317c86, 0xbdb17e29, 0x3da06138, 0x43339cb6, 0x3cfd7c7a,
  0x3d261377, 0xc3c6ba7b, 0xbd4df7fd, 0x3c6a909a, 0x43ea45fc, 0xbd3c40cd, 0x3d2dc593, 0x43d6ab18,
  0xbd366f0d, 0xbd9fc9a7, 0x432a758b, 0x3db222e8, 0x3d8ddbe3, 0x4211f6b3, 0x3dc5fd73, 0xbdbebc8b,
  0x4473e1e2, 0xbd5e698d, 0xbc828bb7, 0xc3901b42, 0xbd4b16ca, 0xbaa003cd, 0xc3c552f8, 0x3dbb7580,
  0x3d849e67, 0x4477a311, 0x3dae4f90, 0x3dc12a0b, 0x44319279, 0xbdb75c9a, 0x3db6dc68]);

const cubeSoup = (() => {
  const c = [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]];
  const t = [[0, 2, 1], [0, 3, 2], [4, 5, 6], [4, 6, 7], [0, 1, 5], [0, 5, 4],
    [1, 2, 6], [1, 6, 5], [2, 3, 7], [2, 7, 6], [3, 0, 4], [3, 4, 7]];
  return t.flat().flatMap((k) => c[k]);
})();

test('meshkit is built and exports three unnamed functions in order', () => {
  assert.ok(meshkit, 'build/bin/meshkit.node is missing: run npm run build');
  assert.deepEqual(Object.keys(meshkit), ['GlobalNormal', 'QuickHull', 'IndexUni']);
  for (const name of Object.keys(meshkit)) {
    assert.equal(typeof meshkit[name], 'function');
    assert.equal(meshkit[name].name, '');
  }
});

test('bad calls throw a plain Error and never call back', () => {
  const buffer = floats([0, 0, 0]);
  let called = 0;
  const cb = () => { called += 1; };
  const cases = [
    [[], 'Expected exactly two argument'],
    [[buffer], 'Expected exactly two argument'],
    [[buffer, cb, 1], 'Expected exactly two argument'],
    [[new Float32Array(3), cb], 'Expected an ArrayBuffer'],
    [[[0, 0, 0], cb], 'Expected an ArrayBuffer'],
    [['abc', cb], 'Expected an ArrayBuffer'],
    [[buffer, 3], 'Expected an Function as sixth argument'],
    [[buffer, {}], 'Expected an Function as sixth argument'],
    // The count is tested before the types.
    [[1, 2, 3], 'Expected exactly two argument'],
  ];
  for (const name of ['GlobalNormal', 'QuickHull', 'IndexUni']) {
    for (const [args, message] of cases) {
      assert.throws(() => meshkit[name](...args), (e) => {
        assert.equal(e.constructor, Error, `${name}: ${message}`);
        assert.equal(e.message, message);
        return true;
      });
    }
  }
  return new Promise((resolve) => setTimeout(resolve, 50)).then(() => assert.equal(called, 0));
});

test('QuickHull of four points gives the exact index and vertex buffers', { skip: SKIP_CHILDREN }, () => {
  const [hull] = hullsInChild([{ floats: [0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1] }]);
  assert.equal(hull.returned, 'undefined');
  assert.equal(hull.count, 2);
  assert.ok(hull.buffers);
  assert.deepEqual(hull.indices, [0, 1, 2, 1, 3, 2, 2, 3, 0, 0, 3, 1]);
  assert.deepEqual(hull.vertices, [0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1]);
});

test('QuickHull edge inputs: empty, one point, two points, cube soup, ragged byte length', { skip: SKIP_CHILDREN }, () => {
  const [empty, onePoint, twoPoints, cube] = hullsInChild([
    { floats: [] },
    // One point plus 7 stray bytes (one float and three bytes): only the whole point counts.
    { floats: [3, 4, 5, 9], bytes: 19 },
    { floats: [1, 2, 3, 4, 5, 6] },
    { floats: cubeSoup },
  ]);
  assert.deepEqual([empty.indices, empty.vertices], [[], []]);
  assert.deepEqual(onePoint.indices, new Array(12).fill(0));
  assert.deepEqual(onePoint.vertices, [3, 4, 5]);
  assert.deepEqual(twoPoints.indices, [0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1]);
  assert.deepEqual(twoPoints.vertices, [1, 2, 3, 4, 5, 6]);
  assert.equal(cube.indices.length, 36);
  assert.equal(cube.vertices.length / 3, 8);
});

test('QuickHull diagnostic lines on standard output and standard error', { skip: SKIP_CHILDREN }, () => {
  const r = child(`
    addon.QuickHull(new Float32Array([0,0,0, 1,0,0, 0,1,0, 0,0,1]).buffer, () => {
      addon.QuickHull(new ArrayBuffer(0), () => {
        addon.QuickHull(new Uint32Array(${JSON.stringify(Array.from(needleBits))}).buffer, (i, v) => {
          process.stdout.write('done ' + (i.length / 4) + '\\n');
        });
      });
    });`);
  assert.equal(r.status, 0, r.stderr);
  const lines = r.stdout.split('\n');
  assert.deepEqual(lines.slice(0, 5), ['pointCloud.size4', '6', 'indexBuffer 12 4', 'pointCloud.size0', 'indexBuffer 0 4']);
  assert.equal(lines[5], 'pointCloud.size13');
  assert.equal(lines[6], '6');
  assert.match(lines[7], /^indexBuffer \d+ 4$/);
  assert.match(lines[8], /^done \d+$/);
  assert.match(r.stderr, /^(Failed to solve horizon edge\.\n)+$/);
});

test('IndexUni and GlobalNormal write nothing', { skip: SKIP_CHILDREN }, () => {
  const r = child(`
    addon.IndexUni(new Float32Array([1,2,3, 1,2,3]).buffer, () => {
      addon.GlobalNormal(new Float32Array([0,0,0, 1,0,0, 0,1,0]).buffer, () => {});
    });`);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, '');
  assert.equal(r.stderr, '');
});

test('IndexUni welds shared corners to the first occurrence', async () => {
  const A = [0, 0, 0], B = [1, 0, 0], C = [0, 1, 0], D = [1, 1, 0];
  const { returned, results } = await call('IndexUni', floats([...A, ...B, ...C, ...B, ...C, ...D]));
  assert.equal(returned, undefined);
  assert.equal(results.length, 1);
  const result = results[0];
  assert.deepEqual(Object.keys(result), ['indices', 'biggestIndex', 'uniqVertexCount']);
  assert.ok(Buffer.isBuffer(result.indices));
  assert.deepEqual(u32(result.indices), [0, 3, 6, 3, 6, 15]);
  assert.equal(result.biggestIndex, 15);
  assert.equal(result.uniqVertexCount, 4);
});

test('IndexUni edge inputs: empty, ragged lengths, the grid around zero', async () => {
  let [result] = (await call('IndexUni', new ArrayBuffer(0))).results;
  assert.equal(result.indices.length, 0);
  assert.equal(result.biggestIndex, 0);
  assert.equal(result.uniqVertexCount, 0);

  // 5 floats and 3 bytes: one vertex.
  const ragged = new ArrayBuffer(23);
  new Float32Array(ragged, 0, 5).set([1, 2, 3, 4, 5]);
  [result] = (await call('IndexUni', ragged)).results;
  assert.deepEqual(u32(result.indices), [0]);

  [result] = (await call('IndexUni', floats([0.00009, 0, 0, -0.00009, -0, 0, 0.0001, 0, 0, 1e9, 0, 0, -1e9, 0, 0]))).results;
  assert.deepEqual(u32(result.indices), [0, 0, 6, 9, 9]);
  assert.equal(result.uniqVertexCount, 3);
  assert.equal(result.biggestIndex, 9);
});

test('GlobalNormal returns the normalised absolute projected areas', async () => {
  let { returned, results } = await call('GlobalNormal', floats([0, 0, 0, 1, 0, 0, 0, 1, 0]));
  assert.equal(returned, undefined);
  assert.deepEqual(Object.keys(results[0]), ['x', 'y', 'z']);
  assert.deepEqual(results[0], { x: 0, y: 0, z: 1 });

  ({ results } = await call('GlobalNormal', floats([0, 1, 0, 1, 0, 0, 0, 0, 0])));
  assert.deepEqual(results[0], { x: 0, y: 0, z: 1 });

  ({ results } = await call('GlobalNormal', floats(cubeSoup)));
  for (const k of ['x', 'y', 'z']) assert.ok(Math.abs(results[0][k] - 1 / Math.sqrt(3)) < 1e-15);

  ({ results } = await call('GlobalNormal', new ArrayBuffer(0)));
  assert.ok(Number.isNaN(results[0].x) && Number.isNaN(results[0].y) && Number.isNaN(results[0].z));
});

test('concurrent calls each get their own results', { skip: SKIP_CHILDREN }, async () => {
  const runs = [];
  for (let k = 1; k <= 8; k += 1) {
    runs.push(call('GlobalNormal', floats([0, 0, 0, k, 0, 0, 0, 0, k])).then(({ results }) => assert.deepEqual(results[0], { x: 0, y: 1, z: 0 })));
    runs.push(call('IndexUni', floats(new Array(3 * k).fill(k))).then(({ results }) => assert.deepEqual(u32(results[0].indices), new Array(k).fill(0))));
  }
  await Promise.all(runs);
  // Eight hulls of cubes of sides 1 to 8 at once.
  const hulls = hullsInChild(Array.from({ length: 8 }, (_, k) => ({ floats: cubeSoup.map((c) => c * (k + 1)) })));
  hulls.forEach((hull, k) => {
    assert.equal(hull.indices.length, 36);
    assert.equal(Math.max(...hull.vertices), k + 1);
  });
});

test('the borrowed ArrayBuffer survives garbage collection while the worker reads it', { skip: SKIP_CHILDREN }, () => {
  // Nothing but the worker refers to the input: collections run and new buffers take the
  // freed memory while IndexUni reads it. The result must equal that of a kept copy.
  const r = child(`
    const n = 3000000;
    function soup() {
      const f = new Float32Array(3 * n);
      let s = 7;
      for (let i = 0; i < 3 * 4096; i += 1) { s = (s * 1103515245 + 12345) % 2147483648; f[i] = (s % 4096) / 16; }
      for (let filled = 3 * 4096; filled < f.length; filled *= 2) f.copyWithin(filled, 0, Math.min(filled, f.length - filled));
      return f;
    }
    const copy = soup();
    let done = false;
    function start() {
      addon.IndexUni(soup().buffer, (first) => {
        addon.IndexUni(copy.buffer, (again) => {
          done = true;
          if (Buffer.compare(first.indices, again.indices) !== 0) { console.error('indices differ'); process.exitCode = 1; }
        });
      });
    }
    start();
    const filler = [];
    (function churn(k) {
      global.gc();
      filler.push(new Float32Array(3 * n).fill(k + 0.5));
      if (filler.length > 3) filler.shift();
      if (!done) setTimeout(() => churn(k + 1), 1);
    })(0);
    process.on('exit', () => { if (!done) process.exitCode = 1; });
  `, ['--expose-gc']);
  assert.equal(r.status, 0, r.stderr);
});

test('a throwing callback reaches the host as uncaught and the addon keeps working', { skip: SKIP_CHILDREN }, () => {
  const r = child(`
    process.on('uncaughtException', (e) => {
      process.stdout.write('caught ' + e.message + '\\n');
      // Node-API still holds the exception while this handler runs: call again afterwards.
      setImmediate(() => addon.IndexUni(new Float32Array([1, 2, 3]).buffer, (r) => process.stdout.write('again ' + r.uniqVertexCount + '\\n')));
    });
    addon.IndexUni(new Float32Array([1, 2, 3]).buffer, () => { throw new Error('boom'); });
  `);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, 'caught boom\nagain 1\n');
});
