'use strict';
// The shared binding frame, through a probe addon built for the tests.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const probe = require(path.join(require('../lib/native/loader').LOCAL_BUILD, 'frame_probe.node'));

test('an exception in Execute reaches the callback as one Error', async () => {
  const args = await new Promise((resolve) => probe.Fail('bad allocation', (...a) => resolve(a)));
  assert.equal(args.length, 1);
  assert.ok(args[0] instanceof Error);
  assert.equal(args[0].message, 'bad allocation');
});

test('options: the first missing key in test order, then values', async () => {
  assert.throws(() => probe.Sum({}, () => {}), { message: 'Object need argument "a"' });
  assert.throws(() => probe.Sum({ a: 1 }, () => {}), { message: 'Object need argument "b"' });
  // A function passes the Object test.
  const f = Object.assign(() => {}, { a: 2, b: 3 });
  assert.deepEqual(await new Promise((resolve) => probe.Sum(f, (...r) => resolve(r))), [5, 2]);
  // A numeric option given as a string fails inside Node-API as a TypeError.
  assert.throws(() => probe.Sum({ a: '1', b: 2 }, () => {}), (e) => e instanceof TypeError && !/Object need/.test(e.message));
});
