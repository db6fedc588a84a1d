'use strict';
// The generated models that need supports: each a closed surface (every edge met once in each
// direction), wound outward (positive volume), standing on z = 0 and fitting the Pellix30.
const test = require('node:test');
const assert = require('node:assert/strict');

const shapes = require('./fixtures/shapes');
const { printerByName } = require('../lib/pipeline/printers');

const MODELS = ['bridge', 'tee', 'mushroom', 'ballOnPoint', 'tiltedPlate', 'overhangAbove', 'widePlate'];

function measure(tri) {
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  const edges = new Map();
  let volume = 0;
  for (let i = 0; i < tri.length; i += 9) {
    const [ax, ay, az, bx, by, bz, cx, cy, cz] = tri.subarray(i, i + 9);
    volume += (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6;
    const corners = [0, 3, 6].map((k) => tri.subarray(i + k, i + k + 3).join(','));
    for (let e = 0; e < 3; e++) {
      const key = `${corners[e]}>${corners[(e + 1) % 3]}`;
      edges.set(key, (edges.get(key) || 0) + 1);
    }
    for (let k = 0; k < 9; k++) {
      lo[k % 3] = Math.min(lo[k % 3], tri[i + k]);
      hi[k % 3] = Math.max(hi[k % 3], tri[i + k]);
    }
  }
  let unpaired = 0;
  for (const [key, n] of edges) {
    const [a, b] = key.split('>');
    if (edges.get(`${b}>${a}`) !== n) unpaired++;
  }
  return { volume, unpaired, size: hi.map((h, k) => h - lo[k]), lowest: lo[2] };
}

test('support test models are closed, outward and fit the Pellix30', () => {
  const p = printerByName('Pellix30');
  for (const name of MODELS) {
    const tri = shapes[name]();
    assert.ok(tri instanceof Float32Array && tri.length > 0 && tri.length % 9 === 0, name);
    const m = measure(tri);
    assert.equal(m.unpaired, 0, `${name}: open edges`);
    assert.ok(m.volume > 0, `${name}: wound inward (volume ${m.volume})`);
    assert.ok(Math.abs(m.lowest) < 1e-4, `${name}: lowest point at ${m.lowest}`);
    const [x, y, z] = m.size;
    assert.ok(x < p.width * p.pitch && y < p.height * p.pitch && z + 10 < p.buildHeight, `${name}: ${m.size}`);
  }
});

test('the wide plate covers most of the Pellix30 screen', () => {
  const p = printerByName('Pellix30');
  const [x, y] = measure(shapes.widePlate()).size;
  assert.ok(x > 0.9 * p.width * p.pitch && y > 0.9 * p.height * p.pitch, `${x} × ${y}`);
});
