'use strict';
// The slicekit Slicer under a host that re-enters it during a call: getters and Proxy traps on
// sliceRaster's target that close the slicer, slice again or detach (transfer) the buffers;
// buffers detached after the call returns, before the worker has run; close() and slice() from
// the callback. Every call throws at once or calls back exactly once, and the process survives:
// the calls run in a child process, so a crash shows as the child's signal.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { timeLimit } = require('./helpers/time-limit');
const { SKIP_CHILDREN } = require('./helpers/children');

if (process.argv[2] === 'child') {
  runChild();
} else if (SKIP_CHILDREN) {
  test('re-entered slicer: the process survives', { skip: SKIP_CHILDREN }, () => {});
} else {
  defineTests();
}

function runChild() {
  const { loadAddon } = require('../lib/native/loader');
  const shapes = require('./fixtures/shapes');
  const slicekit = loadAddon('slicekit');
  const W = 64;
  const H = 64;
  const options = { centreX: 0.5, centreY: 0.5, zMin: 0, pitch: 0.05, width: W, height: H, layerHeight: 0.05 };
  const corners = () => new Float32Array(shapes.box(0, 0, 0, 1, 1, 1)).buffer;
  const detach = (buffer) => structuredClone(buffer, { transfer: [buffer] });
  const tryCall = (fn) => {
    try {
      fn();
      return 'returned';
    } catch (e) {
      return `threw: ${e.message}`;
    }
  };

  // A fresh slicer and the buffers of one sliceRaster call.
  function setUp() {
    const slicer = new slicekit.Slicer(corners(), options);
    const { x0, y0, x1, y1 } = slicer.window;
    const n = (x1 - x0) * (y1 - y0);
    const target = {
      top: new ArrayBuffer(2 * n),
      standsOn: new ArrayBuffer(2 * n),
      sideRows: new ArrayBuffer(x1 - x0),
      band: 0,
      solidBits: new ArrayBuffer(H * Math.ceil(W / 64) * 8),
      imageRows: new ArrayBuffer(H * (1 + Math.ceil(W / 8))),
    };
    return { slicer, mask: new ArrayBuffer(W * H), below: new ArrayBuffer(W * H), target };
  }

  // Each case makes one call (`call(s, callback)`, where re-entrant calls record what they got in
  // s.inside) and reports whether it threw and every time its callback ran.
  const cases = {
    'getter closes': (s, cb) => {
      const target = { ...s.target, get band() { s.inside.push(tryCall(() => s.slicer.close())); return 0; } };
      s.slicer.sliceRaster(3, s.mask, s.below, target, cb);
    },
    'getter slices': (s, cb) => {
      const target = { ...s.target, get top() { s.inside.push(tryCall(() => s.slicer.slice(0, s.below, () => s.inside.push('nested callback')))); return s.target.top; } };
      s.slicer.sliceRaster(3, s.mask, s.below, target, cb);
    },
    'getter rasters': (s, cb) => {
      const target = {
        ...s.target,
        get sideRows() {
          s.inside.push(tryCall(() => s.slicer.sliceRaster(0, s.below, s.mask, s.target, () => s.inside.push('nested callback'))));
          return s.target.sideRows;
        },
      };
      s.slicer.sliceRaster(3, s.mask, s.below, target, cb);
    },
    'getter slices at once': (s, cb) => {
      const target = { ...s.target, get standsOn() { s.inside.push(tryCall(() => s.slicer.sliceSync(0, s.below))); return s.target.standsOn; } };
      s.slicer.sliceRaster(3, s.mask, s.below, target, cb);
    },
    'Proxy traps close and slice': (s, cb) => {
      const target = new Proxy(s.target, {
        has(t, key) { s.inside.push(tryCall(() => s.slicer.close())); return key in t; },
        get(t, key) { s.inside.push(tryCall(() => s.slicer.sliceSync(0, s.below))); return t[key]; },
      });
      s.slicer.sliceRaster(3, s.mask, s.below, target, cb);
    },
    'getter detaches the mask': (s, cb) => {
      const target = { ...s.target, get band() { detach(s.mask); return 0; } };
      s.slicer.sliceRaster(3, s.mask, s.below, target, cb);
    },
    'getter detaches the mask below': (s, cb) => {
      const target = { ...s.target, get imageRows() { detach(s.below); return s.target.imageRows; } };
      s.slicer.sliceRaster(3, s.mask, s.below, target, cb);
    },
    'getter detaches a buffer read before it': (s, cb) => {
      const top = s.target.top;
      const target = { ...s.target, get sideRows() { detach(top); return s.target.sideRows; } };
      s.slicer.sliceRaster(3, s.mask, s.below, target, cb);
    },
    'getter returns a different buffer each time': (s, cb) => {
      let reads = 0;
      const target = { ...s.target, get top() { reads++; return reads === 1 ? s.target.top : new ArrayBuffer(1); } };
      s.slicer.sliceRaster(3, s.mask, s.below, target, cb);
      s.inside.push(`top read ${reads} time(s)`);
    },
    'mask detached after slice returns': (s, cb) => {
      s.slicer.slice(3, s.mask, cb);
      detach(s.mask);
      global.gc();
    },
    'buffers detached after sliceRaster returns': (s, cb) => {
      s.slicer.sliceRaster(3, s.mask, s.below, s.target, cb);
      for (const b of [s.mask, s.below, s.target.top, s.target.solidBits]) detach(b);
      global.gc();
    },
    'close and slice from the callback': (s, cb) => {
      s.slicer.slice(3, s.mask, (r) => {
        s.inside.push(tryCall(() => s.slicer.slice(4, s.mask, (again) => {
          s.inside.push(`second slice: ${again instanceof Error ? again.message : again.solid}`);
          s.inside.push(tryCall(() => s.slicer.close()));
          s.inside.push(tryCall(() => s.slicer.sliceSync(0, s.mask)));
        })));
        cb(r);
      });
      s.inside.push(tryCall(() => s.slicer.close()));
    },
    'close from the callback of sliceRaster': (s, cb) => {
      s.slicer.sliceRaster(3, s.mask, s.below, s.target, (r) => {
        s.inside.push(tryCall(() => s.slicer.close()));
        cb(r);
      });
    },
  };

  const report = {};
  const run = async () => {
    for (const [name, call] of Object.entries(cases)) {
      const s = { ...setUp(), inside: [] };
      const got = { thrown: null, answers: [], inside: s.inside };
      await new Promise((resolve) => {
        try {
          call(s, (r) => {
            got.answers.push(r instanceof Error ? `Error: ${r.message}` : `solid ${r.solid}`);
            resolve();
          });
        } catch (e) {
          got.thrown = e.message;
          resolve();
        }
      });
      // Time for a second callback or a nested call's callback to come.
      await new Promise((resolve) => setTimeout(resolve, 50));
      report[name] = got;
    }
    // The constructor's options may detach the corners: the mesh is read after them.
    const buffer = corners();
    const made = new slicekit.Slicer(buffer, { ...options, get layerHeight() { detach(buffer); return 0.05; } });
    report['options getter detaches the corners'] = { facets: made.check.facets };
    made.close();
    console.log(JSON.stringify(report));
  };
  run();
}

function defineTests() {
  const r = spawnSync(process.execPath, ['--expose-gc', __filename, 'child'], { encoding: 'utf8', timeout: timeLimit(120000) });
  const report = r.status === 0 ? JSON.parse(r.stdout.trim().split('\n').pop()) : null;

  test('re-entered slicer: the process survives', () => {
    assert.equal(r.signal, null, `the process died: ${r.signal}\n${r.stderr}`);
    assert.equal(r.status, 0, r.stderr);
  });

  const busy = /^threw: The slicer is busy: a slice call is reading its arguments$/;
  const solid = ['solid 400'];
  // name: [thrown (a pattern, or null), callbacks, what the re-entrant calls got]
  const expected = {
    'getter closes': [null, solid, [busy]],
    'getter slices': [null, solid, [busy]],
    'getter rasters': [null, solid, [busy]],
    'getter slices at once': [null, solid, [busy]],
    'Proxy traps close and slice': [null, solid, Array(4 + 9).fill(busy)], // 4 keys tested, 9 read
    'getter detaches the mask': [/^ArrayBuffer too small: the mask need 4096 bytes, the buffer holds 0$/, [], []],
    'getter detaches the mask below': [/^ArrayBuffer too small: the mask below need 4096 bytes, the buffer holds 0$/, [], []],
    'getter detaches a buffer read before it': [/^ArrayBuffer too small: top need \d+ bytes, the buffer holds 0$/, [], []],
    'getter returns a different buffer each time': [null, solid, [/^top read 1 time\(s\)$/]],
    'mask detached after slice returns': [null, ['Error: ArrayBuffer detached: the mask was detached before layer 4 was written'], []],
    'buffers detached after sliceRaster returns': [null, ['Error: ArrayBuffer detached: the mask was detached before layer 4 was written'], []],
    'close and slice from the callback': [null, solid, [
      /^threw: The slicer is busy: wait for the callback of the previous slice$/, /^returned$/, /^second slice: 400$/, /^returned$/,
      /^threw: The slicer is closed$/]],
    'close from the callback of sliceRaster': [null, solid, [/^returned$/]],
  };

  test('each call throws at once or calls back exactly once', () => {
    assert.ok(report, r.stderr);
    for (const [name, [thrown, answers, inside]] of Object.entries(expected)) {
      const got = report[name];
      assert.ok(got, name);
      if (thrown) assert.match(String(got.thrown), thrown, name); else assert.equal(got.thrown, null, name);
      assert.deepEqual(got.answers, answers, name);
      assert.equal(got.inside.length, inside.length, `${name}: ${got.inside.join('; ')}`);
      inside.forEach((pattern, k) => assert.match(got.inside[k], pattern, name));
    }
  });

  test('the options of the constructor may detach the corners', () => {
    assert.ok(report, r.stderr);
    assert.deepEqual(report['options getter detaches the corners'], { facets: 0 });
  });
}
