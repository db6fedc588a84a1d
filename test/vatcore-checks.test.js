'use strict';
// The checks before printing on generated models that hold exactly what is checked for: a closed
// hollow box (a resin trap, and a suction cup while its walls are printed), a cup whose opening
// faces the vat, the box with a vent in its ceiling, the box with a drain hole at the cavity's
// floor (nothing), and a T with a thin fin (a peel jump, a thin wall); through sliceModel and
// through the command.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const shapes = require('./fixtures/shapes');
const { sliceModel } = require('../lib/pipeline');
const { stlBytes } = require('../lib/io/stl');
const { canSpawnChildren, SKIP_CHILDREN } = require('./helpers/children');

const LAYER = 0.05;
const PITCH = 0.04725; // Pellix30
const scratch = () => fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-checks-'));

function writeModel(dir, name, corners) {
  const file = path.join(dir, `${name}.stl`);
  fs.writeFileSync(file, stlBytes(Float32Array.from(corners), name));
  return file;
}

const quiet = { write() {} };
const slice = (model, out, options = {}) => sliceModel({
  model, printer: 'Pellix30', out, layerHeight: LAYER, formats: [], skip: new Set(['mesh']), stderr: quiet, progressMode: 'off', ...options,
});

// The box of the hollowBox fixtures: 10 mm square, 5 mm tall, walls, floor and ceiling 1.5 mm:
// a cavity 7 × 7 × 2 mm from z = 1.5 mm, layers 31 to 70 at 0.05 mm.
const CAVITY = { first: 31, last: 70, volume: 7 * 7 * 2, area: 7 * 7 };

test('the hollow boxes give exactly the traps and cups they hold, and none with a drain hole', async () => {
  const dir = scratch();
  const cases = [
    { name: 'closed', box: { top: 'closed' }, traps: 1, cups: 1, cupLast: CAVITY.last },
    { name: 'open', box: { top: 'open' }, traps: 0, cups: 1, cupLast: 100 },
    { name: 'vent', box: { top: 'vent' }, traps: 0, cups: 1, cupLast: 100 },
    { name: 'drain', box: { drain: true }, traps: 0, cups: 0 },
  ];
  try {
    for (const c of cases) {
      // The ceiling over the walls doubles the lit area (2.08 × with the drain hole's wall):
      // peel jumps are left to the next test.
      const s = await slice(writeModel(dir, c.name, shapes.hollowBox(c.box)), path.join(dir, c.name), { supports: 'none', peelFactor: 3 });
      const { traps, cups, peel, thin } = s.checks;
      assert.equal(traps.count, c.traps, `${c.name}: traps`);
      assert.equal(cups.count, c.cups, `${c.name}: cups`);
      assert.equal(peel.count, 0, `${c.name}: peel`);
      assert.equal(thin.count, 0, `${c.name}: thin walls`);
      if (c.cups) {
        const cup = cups.list[0];
        assert.deepEqual([cup.firstLayer, cup.lastLayer], [CAVITY.first, c.cupLast], `${c.name}: cup layers`);
        assert.ok(Math.abs(cup.area_mm2 - CAVITY.area) < 1, `${c.name}: cup area ${cup.area_mm2}`);
      }
      if (c.traps) {
        const t = traps.list[0];
        assert.deepEqual([t.firstLayer, t.lastLayer], [CAVITY.first, CAVITY.last]);
        assert.ok(Math.abs(t.volume_mm3 - CAVITY.volume) < 2, `trap volume ${t.volume_mm3}`);
        // The drain point is in the cavity's lowest layer, inside its box.
        assert.equal(t.drain.layer, CAVITY.first);
        assert.ok(t.drain.x >= t.xMin && t.drain.x < t.xMax && t.drain.y >= t.yMin && t.drain.y < t.yMax);
        assert.ok((t.xMax - t.xMin) * PITCH > 6.5 && (t.xMax - t.xMin) * PITCH < 7.5);
      }
      // A trap and a cup make the print fail: warnings, never a refusal.
      const warned = s.warnings.join('\n');
      assert.equal(/resin trap/.test(warned), c.traps > 0, `${c.name}: ${warned}`);
      assert.equal(/suction cup/.test(warned), c.cups > 0, `${c.name}: ${warned}`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('with supports the lifted hollow box still holds its trap; thin walls and peel jumps are found', async () => {
  const dir = scratch();
  try {
    const s = await slice(writeModel(dir, 'closed', shapes.hollowBox()), path.join(dir, 'supported'));
    assert.equal(s.checks.traps.count, 1);
    // A T (a post under a wide crossbar) beside a fin 0.15 mm thick: one sudden large peel where
    // the crossbar starts, one thin wall, narrower than the default 0.3 mm.
    const tee = [...shapes.tee(), ...shapes.box(22, 10, 0, 22.15, 20, 5)];
    const t = await slice(writeModel(dir, 'tee', tee), path.join(dir, 'tee'), { supports: 'none' });
    assert.equal(t.checks.peel.count, 1);
    const p = t.checks.peel.list[0];
    assert.equal(p.layer, 20 / LAYER + 1);
    assert.ok(p.area_mm2 > 170 && p.below_mm2 < 20, JSON.stringify(p));
    assert.equal(t.checks.thin.count, 1);
    const fin = t.checks.thin.list[0];
    assert.deepEqual([fin.firstLayer, fin.lastLayer], [1, 5 / LAYER]);
    assert.ok((fin.yMax - fin.yMin) * PITCH > 9, JSON.stringify(fin));
    // Thicker than the limit asked for: no thin wall.
    const wide = await slice(writeModel(dir, 'tee', tee), path.join(dir, 'tee-wide'), { supports: 'none', minWall: 0.1 });
    assert.equal(wide.checks.thin.count, 0);
    assert.equal(wide.checks.settings.minWall_px, 2);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the command prints a line per kind of finding and warns of the trap and the cup', { skip: !canSpawnChildren && SKIP_CHILDREN }, () => {
  const dir = scratch();
  try {
    const model = writeModel(dir, 'closed', shapes.hollowBox());
    const run = spawnSync(process.execPath, [path.join(__dirname, '..', 'bin', 'vatcore.js'), 'slice', model, '-o', path.join(dir, 'out'),
      '--supports', 'none', '--skip', 'mesh', '-q', '--json', '--resin-price', '80'], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const summary = JSON.parse(run.stdout);
    assert.equal(summary.checks.traps.count, 1);
    assert.match(run.stderr, /^resin traps: 1 /m);
    assert.match(run.stderr, /^suction cups: 1 /m);
    assert.match(run.stderr, /^peel jumps: none/m);
    assert.match(run.stderr, /^thin walls: none/m);
    assert.match(run.stderr, /^vatcore: warning: 1 resin trap,/m);
    assert.match(run.stderr, /^print time: /m);
    assert.ok(summary.printTime_s > 0 && summary.resin.cost > 0);
    const skipped = spawnSync(process.execPath, [path.join(__dirname, '..', 'bin', 'vatcore.js'), 'slice', model, '-o', path.join(dir, 'out'),
      '--supports', 'none', '--skip', 'mesh,checks', '-q'], { encoding: 'utf8' });
    assert.equal(skipped.status, 0, skipped.stderr);
    assert.match(skipped.stdout, /^checks: skipped$/m);
    assert.doesNotMatch(skipped.stderr, /warning/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
