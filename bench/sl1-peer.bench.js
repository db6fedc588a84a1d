'use strict';
// SL1 / SL1S archives side by side with PrusaSlicer's (the Debian package `prusa-slicer`, run
// through its command line only): a box, a ball, a plate with a hole and two blocks, each
// exported by `prusa-slicer --export-sla` with the vendor profile's printer, print and material
// values of the "Original Prusa SL1" and "Original Prusa SL1S SPEED" (supports and pad off), and
// by `vatcore slice --printer "Original Prusa SL1"` (resp. SL1S) with the same layer height and
// exposures, both read back with vatcore's SL1 reader and compared as written.
// Reported per printer and model:
//   entries     the names in archive order (the layer prefix shown as <job>; our thumbnails
//               aside: the peer's command line writes none), equal or not
//   keys        config.ini's keys, equal or not
//   values      layer count, layerHeight, expTime, expTimeFirst, numFade, materialName,
//               printerModel: those that differ
//   IoU         per layer, of the lit pixels (grey ≥ 128): the minimum and the mean; and over
//               all layers together (the lit pixels of every layer summed)
//   placement   centre of the first layer's lit pixels, ours less the peer's, in pixels
// Goal: the same entries and keys, equal values, IoU ≥ 0.999 on every layer.
//   node bench/sl1-peer.bench.js [name-filter]     (npm run bench -- sl1-peer)
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const shapes = require('../test/fixtures/shapes');
const { writeBinaryStl } = require('../lib/io/stl');
const sl1 = require('../lib/io/printfiles/sl1');

const root = path.join(__dirname, '..');
const BIN = path.join(root, 'bin', 'vatcore.js');
const filter = process.argv[2];
const PEER = 'prusa-slicer';

const MODELS = [
  { name: 'box', tri: () => shapes.box(0, 0, 0, 20, 12, 3) },
  { name: 'ball', tri: () => shapes.sphere(0, 0, 6, 6, 48, 64) },
  { name: 'holed plate', tri: () => shapes.plateWithHole(0, 0, 24, 24, 0, 2, 8) },
  // Two blocks, the small one off a corner: no turn or mirror of the image maps it onto itself.
  { name: 'two blocks', tri: () => [...shapes.box(0, 0, 0, 20, 12, 1), ...shapes.box(24, 8, 0, 28, 12, 1)] },
];

// The vendor profile's values (PrusaResearch.ini): printer, "0.05 Normal" print and
// "Prusa Orange Tough @0.05" material, with their SL1S counterparts.
const COMMON = {
  printer_technology: 'SLA', printer_variant: 'default', display_mirror_x: 1, display_mirror_y: 0,
  display_orientation: 'portrait', display_pixels_x: 2560, max_print_height: 150, layer_height: 0.05,
  initial_layer_height: 0.05, faded_layers: 10, supports_enable: 0, pad_enable: 0,
};
const PRINTERS = [
  {
    name: 'Original Prusa SL1', model: 'SL1', extension: '.sl1', exposure: 7.5, bottomExposure: 35,
    peer: {
      ...COMMON, printer_model: 'SL1', printer_settings_id: 'Original Prusa SL1', sla_print_settings_id: '0.05 Normal',
      sla_material_settings_id: 'Prusa Orange Tough @0.05', bed_shape: '1.48x1.02,119.48x1.02,119.48x67.02,1.48x67.02',
      display_width: 120.96, display_height: 68.04, display_pixels_y: 1440, exposure_time: 7.5, initial_exposure_time: 35,
    },
  },
  {
    name: 'Original Prusa SL1S SPEED', model: 'SL1S', extension: '.sl1s', exposure: 2, bottomExposure: 25,
    peer: {
      ...COMMON, printer_model: 'SL1S', printer_settings_id: 'Original Prusa SL1S SPEED', sla_print_settings_id: '0.05 Normal @SL1S',
      sla_material_settings_id: 'Prusa Orange Tough @0.05 SL1S', bed_shape: '0.5x0.5,127.5x0.5,127.5x80.5,0.5x80.5',
      display_width: 128, display_height: 81, display_pixels_y: 1620, exposure_time: 2, initial_exposure_time: 25,
      // The vendor's 0.2 mm elephant foot compensation is left out: it shrinks the first layers,
      // which vatcore does not.
      gamma_correction: 1, area_fill: 45, elefant_foot_compensation: 0,
    },
  },
];

const COMPARED = ['layerHeight', 'expTime', 'expTimeFirst', 'numFade', 'materialName', 'printerModel'];

function runOrThrow(command, args, what) {
  const r = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 64 << 20 });
  if (r.status !== 0) throw new Error(`${what} exited ${r.status}: ${(r.stderr || '').trim().split('\n').pop()}`);
  return r;
}

function peerArchive(printer, stl, dir) {
  const ini = path.join(dir, `${printer.model}.ini`);
  fs.writeFileSync(ini, Object.entries(printer.peer).map(([k, v]) => `${k} = ${v}\n`).join(''));
  const out = path.join(dir, `peer${printer.extension}`);
  runOrThrow(PEER, ['--export-sla', '--load', ini, '--loglevel', '1', '--datadir', path.join(dir, 'peer-config'), '-o', out, stl], PEER);
  return out;
}

// vatcore's archive, as `vatcore slice --printer` writes it.
function ourArchive(printer, stl, dir) {
  const out = path.join(dir, 'ours');
  runOrThrow(process.execPath, [BIN, 'slice', stl, '--printer', printer.name, '--out', out, '--supports', 'none',
    '--skip', 'mesh,islands,supports', '--layer-height', '0.05', '-q', '--exposure', String(Math.max(printer.exposure, 0.5)),
    '--bottom-exposure', String(printer.bottomExposure), '--bottom-layers', '10'], 'vatcore slice');
  const file = fs.readdirSync(out).find((f) => f.endsWith(printer.extension));
  if (!file) throw new Error(`vatcore slice wrote no ${printer.extension} archive`);
  return path.join(out, file);
}

function litStats(a, b, width) {
  let both = 0;
  let either = 0;
  const centre = [[0, 0, 0], [0, 0, 0]];
  for (let k = 0; k < a.length; k++) {
    const x = a[k] >= 128;
    const y = b[k] >= 128;
    if (x && y) both++;
    if (x || y) either++;
    if (x) { centre[0][0] += k % width; centre[0][1] += Math.floor(k / width); centre[0][2]++; }
    if (y) { centre[1][0] += k % width; centre[1][1] += Math.floor(k / width); centre[1][2]++; }
  }
  const mid = centre.map(([x, y, n]) => (n ? [x / n, y / n] : [NaN, NaN]));
  return {
    iou: either ? both / either : 1, both, either,
    offset: [mid[0][0] - mid[1][0], mid[0][1] - mid[1][1]], lit: [centre[0][2], centre[1][2]],
  };
}

async function layerIou(oursFile, peerFile) {
  const [ours, peer] = [await sl1.open(oursFile), await sl1.open(peerFile)];
  try {
    if (ours.width !== peer.width || ours.height !== peer.height) return { iou: `size ${ours.width}x${ours.height} / ${peer.width}x${peer.height}` };
    let min = 1;
    let minAt = 0;
    let minLit = null;
    let sum = 0;
    let both = 0;
    let either = 0;
    const n = Math.min(ours.layerCount, peer.layerCount);
    let first = null;
    for (let i = 0; i < n; i++) {
      const s = litStats(await ours.layer(i), await peer.layer(i), ours.width);
      if (i === 0) first = s;
      sum += s.iou;
      both += s.both;
      either += s.either;
      if (s.iou < min || !minLit) { min = s.iou; minAt = i; minLit = s.lit; }
    }
    return {
      iou: `min ${min.toFixed(4)} (layer ${minAt}, lit ${minLit.join(' / ')}), mean ${(sum / n).toFixed(4)}, `
        + `all layers ${(either ? both / either : 1).toFixed(4)} (${both} of ${either} px)`,
      placement: `${first.offset.map((v) => v.toFixed(1)).join(', ')} px (lit ${first.lit.join(' / ')})`,
    };
  } finally {
    ours.close();
    peer.close();
  }
}

async function compare(oursFile, peerFile) {
  const [ours, peer] = [await sl1.open(oursFile), await sl1.open(peerFile)];
  try {
    const jobNames = (r) => r.entries.map((n) => n.replace(Object.fromEntries(r.header).jobDir, '<job>'));
    const keys = (r) => r.header.map(([k]) => k);
    const [ho, hp] = [Object.fromEntries(ours.header), Object.fromEntries(peer.header)];
    const differ = [];
    if (ours.layerCount !== peer.layerCount) differ.push(`layers ${ours.layerCount} / ${peer.layerCount}`);
    if (ours.width !== peer.width || ours.height !== peer.height) differ.push(`size ${ours.width}x${ours.height} / ${peer.width}x${peer.height}`);
    for (const k of COMPARED) if (ho[k] !== hp[k]) differ.push(`${k} ${JSON.stringify(ho[k])} / ${JSON.stringify(hp[k])}`);
    const row = {
      entries: JSON.stringify(jobNames(ours).filter((n) => !n.startsWith('thumbnail/'))) === JSON.stringify(jobNames(peer)) ? 'equal' : 'differ',
      keys: JSON.stringify(keys(ours)) === JSON.stringify(keys(peer)) ? 'equal' : `differ (${keys(ours).filter((k) => !keys(peer).includes(k))} / ${keys(peer).filter((k) => !keys(ours).includes(k))})`,
      values: differ.length ? differ.join('; ') : 'equal',
    };
    return row;
  } finally {
    ours.close();
    peer.close();
  }
}

async function main() {
  if (spawnSync(PEER, ['--help'], { stdio: 'ignore' }).error) {
    console.log(`sl1-peer: skipped, ${PEER} is not installed (apt-get install ${PEER})`);
    return;
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-sl1-peer-'));
  try {
    for (const printer of PRINTERS) {
      for (const model of MODELS) {
        if (filter && !`${printer.model} ${model.name}`.includes(filter)) continue;
        const work = fs.mkdtempSync(path.join(dir, 'job-'));
        const stl = path.join(work, 'model.stl');
        writeBinaryStl(stl, Float32Array.from(model.tri()));
        const peer = peerArchive(printer, stl, work);
        const ours = ourArchive(printer, stl, work);
        const row = { ...(await compare(ours, peer)), ...(await layerIou(ours, peer)) };
        console.log(`${printer.model} ${model.name}:`);
        for (const [k, v] of Object.entries(row)) console.log(`  ${k.padEnd(10)} ${v}`);
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
