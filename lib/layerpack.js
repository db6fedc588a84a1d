'use strict';
// Runs the layerpack program on a folder of layers and follows its "percent:" lines.
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');

const PROGRAM = path.join(__dirname, '..', 'build', 'bin', 'layerpack');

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
function runLayerpack(folder, output, onPercent = () => {}) {
  return new Promise((resolve, reject) => {
    if (!fs.existsSync(PROGRAM)) {
      reject(new Error('the layerpack program is not built (build/bin/layerpack is missing; run npm run build)'));
      return;
    }
    const child = spawn(PROGRAM, [folder, output], { stdio: ['ignore', 'pipe', 'pipe'] });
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
    child.stderr.resume();
    child.on('error', (e) => reject(new Error(`cannot run layerpack: ${e.message}`)));
    child.on('close', (code, signal) => {
      if (code === 0) { resolve(); return; }
      const m = /^error code: (-?\d+)$/.exec(failure);
      const cause = m ? ` (${CAUSES[m[1]] || 'unknown cause'})` : '';
      reject(new Error(`layerpack failed: ${failure || signal || `exit status ${code}`}${cause}`));
    });
  });
}

module.exports = { runLayerpack, PROGRAM };
