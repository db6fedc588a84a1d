'use strict';
// Calling the addons from the host (lib/native/call.js), and what a failed call becomes in the
// commands built on it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { callAddon, requireAddon, timed } = require('../lib/native/call');
const { encodeLayer } = require('../lib/cli/encode');

test('callAddon resolves with the positional results and rejects with the Error an addon delivers', async () => {
  const ok = (a, b, done) => setImmediate(() => done(a + b, a * b));
  assert.deepEqual(await callAddon(ok, 2, 3), [5, 6]);
  const failing = (done) => setImmediate(() => done(new Error('std::bad_alloc')));
  await assert.rejects(callAddon(failing), { message: 'std::bad_alloc' });
  await assert.rejects(callAddon(() => { throw new Error('Expected exactly 8 arguments'); }), /Expected exactly 8/);
  assert.equal(typeof requireAddon('rasterpack').PixelToChituColums, 'function');
  const ms = {};
  await assert.rejects(timed(ms, 'stage', async () => { throw new Error('late'); }), /late/);
  await timed(ms, 'stage', () => 1);
  assert.ok(ms.stage >= 0);
});

test('an encoder that fails makes encodeLayer reject with its Error, not hand the Error on as bytes', async () => {
  const rasterpack = requireAddon('rasterpack');
  const original = rasterpack.PixelsToPhotonSColums;
  rasterpack.PixelsToPhotonSColums = (...args) => setImmediate(() => args.at(-1)(new Error('std::bad_alloc')));
  try {
    const pixels = new Uint32Array(6).fill(0xffffffff).buffer;
    await assert.rejects(encodeLayer({ width: 2, height: 3, pixels }), { message: 'std::bad_alloc' });
  } finally {
    rasterpack.PixelsToPhotonSColums = original;
  }
  const { formats } = await encodeLayer({ width: 2, height: 3, pixels: new Uint32Array(6).fill(0xffffffff).buffer });
  assert.deepEqual([...formats.chitu], [0x01, 0x82, 0x01, 0x82]);
});
