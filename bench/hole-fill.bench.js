'use strict';
// Hole filling side by side with ADMesh (the Debian package `admesh`, run through its command line
// only): each generated scan fault of test/fixtures/shapes.js (a sphere with five caps off its underside, a
// torus with a slot through it, a cube without its top and with a pinched hole) is written as a
// binary STL and
//   ours:  repaired by the slicer (NativeLayerSlicer, the repair with its hole filling);
//   peer:  filled by `admesh --exact --fill-holes --normal-directions` into a binary STL, which
//          is then sliced the same way (our repair finds its holes closed, or fills those left,
//          which then count for admesh's figures: the table says how many there were);
// both and the closed original sliced for a Pellix30 (pixels of 47.25 µm, layers of 0.05 mm).
// Reported per model: mean and worst layer IoU of the lit pixels against the original, the holes
// each left, and the repair times (ours: the slicer's repair and layer preparation in this
// process; the peer's: its process, reading and writing the files included).
//   node bench/hole-fill.bench.js [name-filter]
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { loadAddon } = require('../lib/native/loader');
const { placeOnPlate } = require('../lib/native/slicer');
const { layerIoU } = require('../test/helpers/layer-iou');
const { bounds, readStl, writeBinaryStl } = require('../lib/io/stl');
const { printerByName } = require('../lib/pipeline/printers');
const shapes = require('../test/fixtures/shapes');

const PEER = 'admesh';
const LAYER = 0.05;
const printer = printerByName('Pellix30');
const slicekit = loadAddon('slicekit');
const filter = process.argv[2];

const MODELS = [
  ['sphere with five caps', shapes.cappedSphere],
  ['torus with a slot', shapes.slottedTorus],
  ['cube without its top, pinched hole', shapes.openCube],
].filter(([name]) => !filter || name.includes(filter));

// Mean and worst IoU of the layers of `corners` against those of `original`, placed alike.
const compare = (original, corners, place) => layerIoU(slicekit, printer, LAYER, original, corners, place);

async function main() {
  if (spawnSync(PEER, ['--version'], { stdio: 'ignore' }).error) {
    console.error(`hole-fill bench: ${PEER} is missing (apt-get install admesh)`);
    process.exit(1);
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-hole-fill-'));
  const rows = [];
  try {
    for (const [name, make] of MODELS) {
      const { closed, holed } = make();
      const original = Float32Array.from(closed);
      const place = placeOnPlate(bounds(original), printer);
      const input = path.join(dir, 'holed.stl');
      const output = path.join(dir, 'filled.stl');
      writeBinaryStl(input, Float32Array.from(holed));
      const started = process.hrtime.bigint();
      const r = spawnSync(PEER, ['--exact', '--fill-holes', '--normal-directions', '-b', output, input], { encoding: 'utf8' });
      const peer_ms = Number(process.hrtime.bigint() - started) / 1e6;
      if (r.status !== 0) throw new Error(`${PEER} failed on ${name}: ${r.stderr}`);
      const theirs = (await readStl(output)).corners;
      const ours = await compare(original, Float32Array.from(holed), place);
      const peer = await compare(original, theirs, place);
      rows.push({ name, ours, peer, peer_ms });
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  const f = (v) => v.toFixed(6);
  console.log('| model | ours: mean / worst IoU | admesh: mean / worst IoU | holes left (ours / in the admesh output) | repair ms (ours / admesh) |');
  console.log('|---|---|---|---|---|');
  for (const { name, ours, peer, peer_ms } of rows) {
    console.log(`| ${name} | ${f(ours.mean)} / ${f(ours.worst.iou)} | ${f(peer.mean)} / ${f(peer.worst.iou)} `
      + `| ${ours.check.holesLeft} / ${peer.check.holes} | ${ours.repair_ms.toFixed(1)} / ${peer_ms.toFixed(1)} |`);
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
