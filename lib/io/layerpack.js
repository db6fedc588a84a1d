'use strict';
// Runs the layerpack program on a folder of layers and follows its "percent:" lines.
const { spawn, spawnSync } = require('node:child_process');
const { programPath, missingProgramMessage, explainMissingLibrary } = require('../native/loader');
const { Interrupted } = require('../native/call');

const CAUSES = {
  '-1': 'the layer folder cannot be entered',
  '-2': '"parameter.cfg" is missing or unreadable',
  '-3': 'the printer settings fail the machine check',
  '-4': 'the layer file cannot be opened for writing',
  '-5': '"preview.png" cannot be read',
  '-6': 'a layer image cannot be read',
  '-7': 'the layer file could not be written completely',
};

// Packs `folder` into `output` (absolute path). `onPercent(v)` gets each progress value.
// Resolves when layerpack succeeds; rejects with a one-line Error naming its error code otherwise.
// When `signal` (an AbortSignal) fires, layerpack is stopped with SIGTERM (it then removes its
// partial file) and the promise rejects with Interrupted once it has exited.
function runLayerpack(folder, output, onPercent = () => {}, signal = undefined) {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(new Interrupted());
      return;
    }
    const program = programPath('layerpack');
    if (!program) {
      reject(new Error(missingProgramMessage('layerpack')));
      return;
    }
    const child = spawn(program, [folder, output], { stdio: ['ignore', 'pipe', 'pipe'] });
    const stop = () => child.kill('SIGTERM');
    signal?.addEventListener('abort', stop, { once: true });
    let pending = '';
    let failure = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      pending += chunk;
      let nl;
      while ((nl = pending.indexOf('\n')) !== -1) {
        const line = pending.slice(0, nl).trim();
        pending = pending.slice(nl + 1);
        const m = /^percent:(\d+)$/.exec(line);
        if (m) onPercent(Number(m[1]));
        else if (line) failure = line;
      }
    });
    let stderr = '';
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => { if (stderr.length < 4096) stderr += chunk; });
    child.on('error', (e) => reject(new Error(`cannot run layerpack: ${e.message}`)));
    child.on('close', (code, killedBy) => {
      signal?.removeEventListener('abort', stop);
      // 130: layerpack was interrupted itself (Ctrl-C on a terminal reaches it too).
      if (signal?.aborted || code === 130) { reject(new Interrupted()); return; }
      if (code === 0) { resolve(); return; }
      const missing = explainMissingLibrary(stderr);
      if (missing) { reject(new Error(missing)); return; }
      const m = /^error code: (-?\d+)$/.exec(failure);
      const cause = m ? ` (${CAUSES[m[1]] || 'unknown cause'})` : '';
      reject(new Error(`layerpack failed: ${failure || killedBy || `exit status ${code}`}${cause}`));
    });
  });
}

// Checks, before any work is done, that layerpack is there and starts on this machine (its
// shared libraries load); throws a one-line Error naming what to install otherwise. Run with
// no arguments, layerpack only reports its command-line error.
function checkLayerpack() {
  const program = programPath('layerpack');
  if (!program) throw new Error(missingProgramMessage('layerpack'));
  const r = spawnSync(program, [], { encoding: 'utf8', stdio: ['ignore', 'ignore', 'pipe'] });
  if (r.error) throw new Error(`cannot run layerpack: ${r.error.message}`);
  const missing = explainMissingLibrary(r.stderr);
  if (missing) throw new Error(missing);
}

module.exports = { runLayerpack, checkLayerpack };
