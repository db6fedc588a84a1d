'use strict';
// Ctrl-C while `vatcore slice` repairs a large mesh: the repair runs on a worker thread and is
// given up, so the command ends as for any interruption instead of finishing the repair first.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { timeLimit } = require('./helpers/time-limit');
const { sphere } = require('./fixtures/shapes');
const { writeBinaryStl } = require('../lib/io/stl');

const BIN = path.join(__dirname, '..', 'bin', 'vatcore.js');

test('SIGINT during the repair of a large mesh ends the command with 130 and its one line', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-repair-'));
  try {
    // 400 000 facets: a repair of a fraction of a second here, seconds under the sanitizers.
    const model = path.join(dir, 'ball.stl');
    writeBinaryStl(model, Float32Array.from(sphere(0, 0, 20, 20, 400, 500)));
    const out = path.join(dir, 'out');
    const child = spawn(process.execPath, [BIN, 'slice', model, '--out', out, '--printer', 'Pellix10', '--layer-height', '0.05',
      '--skip', 'mesh,islands,supports', '--format', 'none', '--quiet'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.stdout.resume();
    const closed = new Promise((resolve) => { child.on('close', (status) => resolve(status)); });
    // The repair starts once the run's private folder holds its layer folder (no format files).
    const started = Date.now();
    let sent = false;
    while (!sent && Date.now() - started < timeLimit(60000)) {
      const folders = fs.existsSync(out) ? fs.readdirSync(out).filter((f) => f.startsWith('.')) : [];
      if (folders.some((f) => fs.existsSync(path.join(out, f, 'layers')))) {
        child.kill('SIGINT');
        sent = true;
      } else {
        await new Promise((resolve) => { setTimeout(resolve, 2); });
      }
    }
    assert.ok(sent, `the repair was not reached: ${stderr}`);
    const signalled = Date.now();
    const status = await closed;
    assert.ok(Date.now() - signalled < timeLimit(10000), `ended ${Date.now() - signalled} ms after the signal`);
    assert.equal(status, 130, stderr);
    assert.equal(stderr, 'vatcore: interrupted; no output was left half-written\n');
    assert.deepEqual(fs.readdirSync(out), []);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
