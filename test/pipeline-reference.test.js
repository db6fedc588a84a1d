'use strict';
// The pipeline's outputs against their reference: the bundled sample sliced for a Pellix10 with
// every per-layer format gives, byte for byte, the layer file, the format files and the pictures
// recorded in test/fixtures/sample-pellix10.json, and the same resin volume, islands and supports.
// A change that alters any output on purpose records the new reference with it.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..');
const reference = require('./fixtures/sample-pellix10.json');

// Without supports (the model on the plate, nothing built), every output is the recorded one,
// byte for byte.
test('the sample for a Pellix10 without supports: every output as recorded', () => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-reference-'));
  try {
    const r = spawnSync(process.execPath, [path.join(root, 'bin', 'vatcore.js'), 'slice', path.join(root, 'samples', 'sample.stl'),
      '--printer', 'Pellix10', '--format', 'all', '--supports', 'none', '--out', out, '--quiet'], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    for (const [file, hash] of Object.entries(reference.files)) {
      assert.equal(crypto.createHash('sha256').update(fs.readFileSync(path.join(out, file))).digest('hex'), hash, file);
    }
    const summary = JSON.parse(fs.readFileSync(path.join(out, 'summary.json'), 'utf8'));
    assert.equal(summary.layers, reference.layers);
    assert.equal(summary.resinVolume_mm3, reference.resinVolume_mm3);
    assert.deepEqual(summary.islands, reference.islands);
    assert.deepEqual(summary.supports.list, reference.supports);
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});
