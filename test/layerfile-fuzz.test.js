'use strict';
// The layer file reader of `vatcore info` on damaged files: a real layer file (sliced from a
// small box with the project's own slicer and layerpack) mutated by a fixed-seed sequence of byte
// flips, truncations and forged counts and offsets. Every outcome is a result or one plain,
// one-line Error; no call hangs, and no buffer larger than the file is ever allocated.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { timeLimit } = require('./helpers/time-limit');
const { box } = require('./fixtures/shapes');
const { writeBinaryStl } = require('../lib/io/stl');
const { programPath } = require('../lib/native/loader');
const { readLayerFile } = require('../lib/io/layerfile');

const BIN = path.join(__dirname, '..', 'bin', 'vatcore.js');
const MUTANTS = 1500;

const needsLayerpack = programPath('layerpack') ? {} : { skip: 'the layerpack program is not built' };

// A small fixed generator, so every run tries the same mutants.
function random(seed) {
  let s = seed >>> 0;
  return (n) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return Math.floor((s / 2 ** 32) * n);
  };
}

// Values that break size arithmetic: zero, negative, just past the file, the int32 extremes.
const FORGED = [0, 1, -1, -4, 120, 150, 0x7fffffff, -0x80000000, 0x40000000, 65536, 0xffff];

// Offsets of the header's counts and sizes: version, machine type, parameter count, the two
// layer size slots, layer count, preview width and height.
const HEADER_FIELDS = [8, 16, 24, 36, 40, 164, 172, 176];

function mutate(original, rnd) {
  const bytes = Buffer.from(original);
  const kind = rnd(5);
  if (kind === 0) {
    // Byte flips anywhere, most in the header and the first records.
    for (let k = 1 + rnd(8); k > 0; k--) {
      const at = rnd(2) ? rnd(Math.min(bytes.length, 180 + 36000 + 64)) : rnd(bytes.length);
      bytes[at] ^= 1 + rnd(255);
    }
    return bytes;
  }
  if (kind === 1) return bytes.subarray(0, rnd(2) ? rnd(200) : rnd(bytes.length));  // truncated, often in the header
  if (kind === 2) {
    // A forged header count or size, sometimes two.
    for (let k = 1 + rnd(2); k > 0; k--) bytes.writeInt32LE(FORGED[rnd(FORGED.length)], HEADER_FIELDS[rnd(HEADER_FIELDS.length)]);
    return bytes;
  }
  if (kind === 3) {
    // A forged record length: one of the first records, after the 180-byte header and preview.
    let at = 180 + 120 * 150 * 2;
    for (let skip = rnd(4); skip > 0 && at + 4 <= bytes.length; skip--) at += 4 + bytes.readInt32LE(at);
    if (at + 4 <= bytes.length) bytes.writeInt32LE((FORGED[rnd(FORGED.length)] + rnd(3) - 1) | 0, at);
    return bytes;
  }
  // A forged preview size with a layer count to match, so the records are read from far away.
  bytes.writeInt32LE(FORGED[rnd(FORGED.length)], 172);
  bytes.writeInt32LE(FORGED[rnd(FORGED.length)], 176);
  bytes.writeInt32LE(1 + rnd(4), 164);
  return bytes;
}

// The limit ends a hang: the slice and the mutants take a few seconds of processor time, many
// times that in wall time on a busy machine.
test('the layer file reader gives a result or one clean Error on every mutant of a real file', { ...needsLayerpack, timeout: timeLimit(180000) }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-layerfile-'));
  try {
    const model = path.join(dir, 'box.stl');
    writeBinaryStl(model, Float32Array.from(box(0, 0, 0, 4, 4, 2)));
    const out = path.join(dir, 'box');
    const r = spawnSync(process.execPath, [BIN, 'slice', model, '--out', out, '--printer', 'Pellix10', '--layer-height', '0.5',
                                           '--skip', 'mesh,islands,supports', '--format', 'none'], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    const layerFile = JSON.parse(fs.readFileSync(path.join(out, 'summary.json'), 'utf8')).outputs.layerFile;
    const original = fs.readFileSync(layerFile);
    assert.equal(readLayerFile(layerFile).layers.bad.length, 0, 'the unmutated file checks');

    // Every buffer the reader allocates is measured against the file it reads.
    const alloc = Buffer.alloc;
    let largest = 0;
    Buffer.alloc = (size, ...rest) => {
      largest = Math.max(largest, size);
      return alloc(size, ...rest);
    };
    const rnd = random(20261215);
    const file = path.join(dir, 'mutant.v3d');
    const outcomes = { result: 0, error: 0 };
    try {
      for (let i = 0; i < MUTANTS; i++) {
        const bytes = mutate(original, rnd);
        fs.writeFileSync(file, bytes);
        largest = 0;
        let info;
        let error;
        try {
          info = readLayerFile(file);
        } catch (e) {
          error = e;
        }
        assert.ok(largest <= Math.max(bytes.length, 64 * 1024), `mutant ${i}: a buffer of ${largest} bytes for a file of ${bytes.length}`);
        if (error) {
          assert.equal(Object.getPrototypeOf(error), Error.prototype, `mutant ${i}: ${error && error.stack}`);
          assert.doesNotMatch(error.message, /\n/, `mutant ${i}: a one-line message`);
          outcomes.error++;
          continue;
        }
        assert.ok(Array.isArray(info.layers.bad), `mutant ${i}`);
        assert.ok(Number.isSafeInteger(info.trailingBytes) && info.trailingBytes >= 0, `mutant ${i}: ${info.trailingBytes} trailing bytes`);
        assert.ok(info.layers.checked <= Math.max(info.layerCount, 0), `mutant ${i}`);
        outcomes.result++;
      }
    } finally {
      Buffer.alloc = alloc;
    }
    // The sequence reaches both outcomes.
    assert.ok(outcomes.result > 100 && outcomes.error > 50, JSON.stringify(outcomes));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
