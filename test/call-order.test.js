'use strict';
// The analysis addons under a host that breaks the calling order: clean-up and set-up while an
// analysis runs, several analyses of one stack in flight, group bitmaps asked meanwhile. Every
// call either throws at once or calls back exactly once, and the process survives (it runs in
// a child process, so a crash shows as the child's signal).
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { timeLimit } = require('./helpers/time-limit');
const { SKIP_CHILDREN } = require('./helpers/children');

const CHILD = `
const { supportscan, minimascan } = require(${JSON.stringify(path.join(__dirname, '..'))});
const W = 500, H = 500;
// A layer of many groups (some 960 squares), so each analysis takes far longer than the host needs
// to queue the next calls and they overlap; larger layers add only allocation and page faults.
function layer(shift) {
  const words = new Uint32Array(W * H).fill(0xff000000);
  for (let y = 0; y < H; ++y) for (let x = 0; x < W; ++x) if (((x + shift) >> 3 & 1) && (y >> 3 & 1)) words[y * W + x] = 0xff00ffff;
  return words.buffer;
}
const supportOptions = (w, h) => ({ width: w, height: h, numLayer: 9, needBuffer: true, addSupport: true, supportStrength: 30,
  growthStrength: 10, strengthTransmited: 1, firstSupportMinStrength: 2, numberOfSamplePerSupport: 10,
  islandSupportMultiplier: 1.5, islandStrengthSupport: 2, smallRadius: 5, bigRadius: 10, strengthOfPlatePixel: 1 });
const minimaOptions = (w, h) => ({ width: w, height: h, numLayer: 9, needBuffer: true, miniPixelNumber: 1 });

const calls = { made: 0, answered: 0, twice: 0, errors: 0, thrown: 0 };
function track(fn) {
  calls.made++;
  let seen = false;
  try {
    fn((first) => {
      if (seen) calls.twice++;
      seen = true;
      calls.answered++;
      if (first instanceof Error) calls.errors++;
    });
  } catch (e) {
    calls.made--;
    calls.thrown++;
  }
}
const layers = [layer(0), layer(3), layer(5)];
for (const [addon, options] of [[supportscan, supportOptions], [minimascan, minimaOptions]]) {
  addon.InitAnalyseSlice(options(W, H));
  // Several analyses of one stack in flight, with clean-up, set-up and bitmaps between them.
  for (let round = 0; round < 3; ++round) {
    for (const raster of layers) track((cb) => addon.AnalyseSlice(raster, round, cb));
    track((cb) => addon.GroupToBitmap(0, 1, cb));
    addon.CleanPointer();
    addon.InitAnalyseSlice(options(W, H));
    for (const raster of layers) track((cb) => addon.AnalyseSlice(raster, round, cb));
    addon.InitAnalyseSlice(options(W, H));
  }
  // A smaller stack while the big analyses may still run: their sizes no longer match.
  addon.InitAnalyseSlice(options(30, 30));
  track((cb) => addon.AnalyseSlice(new ArrayBuffer(30 * 30 * 4), 0, cb));
  addon.CleanPointer();
}
const done = setInterval(() => {
  if (calls.answered + calls.twice >= calls.made) {
    clearInterval(done);
    setTimeout(() => { console.log(JSON.stringify(calls)); supportscan.CleanPointer(); minimascan.CleanPointer(); }, 200);
  }
}, 20);
`;

test('clean-up, set-up and analyses out of order: every call answered once, no crash', { skip: SKIP_CHILDREN }, () => {
  const r = spawnSync(process.execPath, ['-e', CHILD], { encoding: 'utf8', timeout: timeLimit(120000) });
  assert.equal(r.signal, null, `the process died: ${r.signal}\n${r.stderr}`);
  assert.equal(r.status, 0, r.stderr);
  const calls = JSON.parse(r.stdout.trim().split('\n').pop());
  assert.equal(calls.twice, 0);
  assert.equal(calls.answered, calls.made);
  assert.ok(calls.made >= 40, `${calls.made} calls queued`);
});
