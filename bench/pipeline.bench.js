'use strict';
// The whole vatcore slice pipeline on the bundled sample model for a Pellix30 at 0.05 mm: once
// stage after stage (each layer's stages run one at a time, so every stage's time is its own),
// reported as time per layer of each stage; then once as the command runs it (the analysis of
// a layer beside the slicing of the next, the mesh stage beside the slicing).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { sliceModel } = require('../lib/pipeline');
const { Writable } = require('node:stream');

const model = path.join(__dirname, '..', 'samples', 'sample.stl');
const quiet = new Writable({ write: (chunk, encoding, done) => done() });

async function run(overlap, formats) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-bench-'));
  try {
    return await sliceModel({
      model, printer: 'Pellix30', out, layerHeight: 0.05, formats, overlap, stderr: quiet, progressMode: 'none',
    });
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
}

async function main() {
  const staged = await run(false, ['chitu', 'chituv2', 'photons', 'sparkmaker', 'gr1']);
  const layers = staged.layers;
  const ms = staged.time_ms.stagesBusy;
  const wall = staged.time_ms.wall;
  console.log(`sample model, Pellix30 (1440 x 2560), 0.05 mm: ${layers} layers; stages one after another`);
  console.log(`  ${'stage'.padEnd(22)} ${'ms per layer'.padStart(12)} ${'total ms'.padStart(10)}`);
  const perLayer = Object.entries(ms).filter(([k]) => k !== 'read' && k !== 'mesh');
  for (const [name, total] of perLayer) {
    console.log(`  ${name.padEnd(22)} ${(total / layers).toFixed(2).padStart(12)} ${total.toFixed(0).padStart(10)}`);
  }
  console.log(`  ${'read STL (once)'.padEnd(22)} ${''.padStart(12)} ${ms.read.toFixed(0).padStart(10)}`);
  console.log(`  ${'mesh (once)'.padEnd(22)} ${''.padStart(12)} ${ms.mesh.toFixed(0).padStart(10)}`
    + `  (IndexUni ${staged.mesh.time_ms.weld.toFixed(1)} ms, GlobalNormal ${staged.mesh.time_ms.normal.toFixed(1)} ms, QuickHull ${staged.mesh.time_ms.hull.toFixed(1)} ms in the child)`);
  console.log(`  ${'whole run'.padEnd(22)} ${(wall / layers).toFixed(2).padStart(12)} ${wall.toFixed(0).padStart(10)}`);
  const overlapped = await run(true, ['chitu']);
  console.log(`as vatcore slice runs it (default format chitu, stages overlapped): ${(overlapped.time_ms.wall / layers).toFixed(2)} ms per layer, `
    + `${(overlapped.time_ms.wall / 1000).toFixed(2)} s in all`);
}

main().catch((e) => {
  console.error(`pipeline benchmark: ${e.message}`);
  process.exit(1);
});
