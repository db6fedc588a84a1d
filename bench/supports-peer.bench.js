'use strict';
// Supports side by side with PrusaSlicer (the Debian package `prusa-slicer`, run through its
// command line only): the bundled sample and the generated models that need supports, each
// sliced for a Pellix30 (1440 × 2560 pixels of 47.25 µm, layers of 0.05 mm) four times in this
// process, one after another:
//   ours:  `vatcore slice` (default supports) and `vatcore slice --supports none`;
//   peer:  `prusa-slicer --export-sla` with supports and pad (elevation 5 mm, the rest its
//          defaults), and with both off (the model alone, standing on the plate).
// Reported per model:
//   printable   ours: summary.printable; the peer's: its with-supports layers (SL1 archive of
//               PNG layers) read back as solid bit planes (grey ≥ 128) and checked by minimascan
//               (IslandSession, miniPixelNumber 1): every group above the first layer must rest
//               on the layer below; the groups that do not are counted as floating.
//   support resin  ours: summary.supportResin_mm3; the peer's: the material its config.ini
//               gives for the job with supports less that of the model alone.
//   support time   ours: summary.supportStructure.time_ms; the peer's: the wall time of its job
//               with supports less that of the model alone (it does not report the stage).
//   whole job   the wall time of each job with supports, as seen from here.
// Goals: every model printable; support resin and whole job at most the peer's.
//   node bench/supports-peer.bench.js [name-filter]
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const shapes = require('../test/fixtures/shapes');
const { writeBinaryStl } = require('../lib/io/stl');
const { printerByName } = require('../lib/pipeline/printers');
const { readZip, readIni, pngSolidBits, layerNames } = require('./sl1');

const root = path.join(__dirname, '..');
const filter = process.argv[2];
const PEER = 'prusa-slicer';
const ELEVATION_MM = 5;

const MODELS = [
  { name: 'sample', file: path.join(root, 'samples', 'sample.stl') },
  ...['bridge', 'tee', 'mushroom', 'ballOnPoint', 'tiltedPlate', 'overhangAbove', 'widePlate'].map((name) => ({ name, make: shapes[name] })),
];

// The peer's settings for the Pellix30: the screen in landscape so that its images come out
// 1440 wide and 2560 tall, the bed as large as the screen (the model is placed at its centre),
// every layer 0.05 mm (the first too, as ours), its own settings folder so that no
// configuration of this machine's user is read or written.
function peerArgs(datadir) {
  const p = printerByName('Pellix30');
  const [w, h] = [p.machineX, p.machineY];
  return [
    '--export-sla', '--printer-technology', 'SLA',
    '--display-width', w, '--display-height', h,
    '--display-pixels-x', String(p.width), '--display-pixels-y', String(p.height),
    '--display-orientation', 'landscape',
    '--bed-shape', `0x0,${w}x0,${w}x${h},0x${h}`,
    '--layer-height', '0.05', '--initial-layer-height', '0.05',
    '--loglevel', '1', '--datadir', datadir,
  ];
}
const PEER_SUPPORTS = ['--supports-enable', '--pad-enable', '--support-object-elevation', String(ELEVATION_MM)];
const PEER_MODEL_ONLY = ['--no-supports-enable', '--no-pad-enable'];

// Runs a command to its end: { wall (ms), code, stderr }.
function run(command, args) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    child.stdout.resume();
    child.on('error', reject);
    child.on('close', (code) => resolve({ wall: Number(process.hrtime.bigint() - started) / 1e6, code, stderr }));
  });
}

// The last line of a command's messages that is not a progress line.
const lastLine = (text) => text.trim().split('\n').filter((l) => !/\d+%/.test(l)).pop() || '';

async function runPeer(stl, out, extra, datadir) {
  const r = await run(PEER, [...peerArgs(datadir), ...extra, '-o', out, stl]);
  if (r.code !== 0 || !fs.existsSync(out)) throw new Error(`${PEER} exited ${r.code}: ${lastLine(r.stderr)}`);
  const members = readZip(out);
  const config = readIni(members.get('config.ini')().toString('utf8'));
  return { wall: r.wall, material_ml: Number(config.usedMaterial), layers: layerNames(members).length };
}

// The island check of an SL1 archive's layers: { layers, floating, first } where `floating`
// counts the groups above the first layer that rest on nothing, `first` the lowest of them.
async function peerIslands(sl1) {
  const { minimascan } = require('..');
  const { IslandSession } = require('../lib/native/analysis');
  const members = readZip(sl1);
  const names = layerNames(members);
  let session = null;
  let floating = 0;
  let first = null;
  try {
    for (let i = 0; i < names.length; i++) {
      const layer = pngSolidBits(members.get(names[i])(), names[i]);
      if (!session) {
        session = new IslandSession(minimascan, {
          width: layer.width, height: layer.height, numLayer: names.length, needBuffer: false, miniPixelNumber: 1, keepLayers: false,
        });
      }
      const islands = await session.add({ solidBits: layer.solidBits }, i);
      floating += islands.length;
      if (!first && islands.length) first = islands[0];
    }
  } finally {
    session?.close();
  }
  return { layers: names.length, floating, first };
}

// `vatcore slice` in a child process: { wall, summary }; throws with the command's last line.
async function runOurs(stl, out, extra) {
  const r = await run(process.execPath, [path.join(root, 'bin', 'vatcore.js'), 'slice', stl, '--printer', 'Pellix30', '--out', out, ...extra]);
  if (r.code !== 0) throw new Error(`${['vatcore slice', ...extra].join(' ')} exited ${r.code}: ${lastLine(r.stderr)}`);
  return { wall: r.wall, summary: JSON.parse(fs.readFileSync(path.join(out, 'summary.json'), 'utf8')) };
}

// What the summary of a run with supports lacks of the figures compared here (a vatcore that
// does not build support structures yet), or null.
function missingSupportFigures(summary) {
  const missing = ['printable', 'supportStructure', 'supportResin_mm3'].filter((k) => summary[k] === undefined);
  return missing.length ? `summary.json has no ${missing.join(', ')}: this vatcore does not build support structures` : null;
}

const fixed = (v, digits) => (Number.isFinite(v) ? v.toFixed(digits) : '—');
const ratio = (a, b) => (Number.isFinite(a) && Number.isFinite(b) && b > 0 ? (a / b).toFixed(2) : '—');

// The peer's two jobs on one model and the island check of its layers, into `row`.
async function benchPeer(m, file, work, datadir, row) {
  const withSupports = path.join(work, `${m.name}.peer.sl1`);
  const modelOnly = path.join(work, `${m.name}.peer-model.sl1`);
  const w = await runPeer(file, withSupports, PEER_SUPPORTS, datadir);
  const o = await runPeer(file, modelOnly, PEER_MODEL_ONLY, datadir);
  const check = await peerIslands(withSupports);
  Object.assign(row, {
    peerPrintable: check.floating === 0,
    peerFloating: check.floating,
    peerSupport_ml: w.material_ml - o.material_ml,
    peerSupport_ms: w.wall - o.wall,
    peerWall: w.wall,
  });
  console.log(`  peer: with supports and pad ${w.layers} layers, ${w.material_ml.toFixed(3)} ml, ${(w.wall / 1000).toFixed(2)} s; `
    + `model only ${o.layers} layers, ${o.material_ml.toFixed(3)} ml, ${(o.wall / 1000).toFixed(2)} s`);
  console.log(`  peer's layers: ${check.floating} floating group(s)`
    + (check.first ? ` (first at layer ${check.first.layer}, ${check.first.numPixel} pixels at x ${check.first.xMin}..${check.first.xMax}, y ${check.first.yMin}..${check.first.yMax})` : ''));
  fs.rmSync(withSupports, { force: true });
  fs.rmSync(modelOnly, { force: true });
}

// Our two jobs on one model (default supports and --supports none), into `row`.
async function benchOurs(m, file, work, row) {
  const out = path.join(work, `${m.name}.ours`);
  const full = await runOurs(file, out, []);
  const s = full.summary;
  const missing = missingSupportFigures(s);
  let none;
  try {
    none = await runOurs(file, `${out}-none`, ['--supports', 'none']);
  } catch (e) {
    throw new Error(missing ? `${missing}; ${e.message}` : e.message);
  }
  if (missing) throw new Error(missing);
  Object.assign(row, {
    oursPrintable: s.printable,
    oursFloating: s.floating?.length,
    oursSupport_ml: s.supportResin_mm3 / 1000,
    oursSupport_ms: s.supportStructure.time_ms,
    oursWall: full.wall,
  });
  const st = s.supportStructure;
  console.log(`  ours: ${s.layers} layers, model ${fixed(s.modelResin_mm3 / 1000, 3)} ml + supports ${fixed(s.supportResin_mm3 / 1000, 3)} ml `
    + `(${st.tips} tips, ${st.pillars} pillars, ${st.braces} braces, ${st.bases} bases), ${(full.wall / 1000).toFixed(2)} s; `
    + `--supports none ${none.summary.layers} layers, ${fixed(none.summary.resinVolume_mm3 / 1000, 3)} ml, ${(none.wall / 1000).toFixed(2)} s`);
  if (!s.printable) console.log(`  ours: ${s.floating?.length ?? '?'} floating group(s): ${JSON.stringify((s.floating || []).slice(0, 3))}`);
  fs.rmSync(out, { recursive: true, force: true });
  fs.rmSync(`${out}-none`, { recursive: true, force: true });
}

// One model: the peer first (it stands alone), then ours; a side that fails is noted in the row.
async function benchModel(m, work, datadir) {
  const file = m.file || path.join(work, `${m.name}.stl`);
  if (m.make) writeBinaryStl(file, m.make(), m.name);
  const row = { name: m.name };
  console.log(`\n${m.name}`);
  try {
    await benchPeer(m, file, work, datadir, row);
  } catch (e) {
    row.peerError = e.message;
    console.log(`  peer: FAILED: ${e.message}`);
  }
  try {
    await benchOurs(m, file, work, row);
  } catch (e) {
    row.oursError = e.message;
    console.log(`  ours: FAILED: ${e.message}`);
  }
  return row;
}

function printTable(rows) {
  const yes = (v, n) => (v === undefined ? '—' : v ? 'yes' : `NO (${n ?? '?'})`);
  console.log('\n| model | printable: ours | peer | support resin (ml): ours | peer | ours / peer | '
    + 'support time (ms): ours | peer (difference of walls) | ours / peer | whole job (s): ours | peer | ours / peer |');
  console.log(`|${' --- |'.repeat(12)}`);
  for (const r of rows) {
    console.log(`| ${r.name} | ${yes(r.oursPrintable, r.oursFloating)} | ${yes(r.peerPrintable, r.peerFloating)} `
      + `| ${fixed(r.oursSupport_ml, 3)} | ${fixed(r.peerSupport_ml, 3)} | ${ratio(r.oursSupport_ml, r.peerSupport_ml)} `
      + `| ${fixed(r.oursSupport_ms, 0)} | ${fixed(r.peerSupport_ms, 0)} | ${ratio(r.oursSupport_ms, r.peerSupport_ms)} `
      + `| ${fixed(r.oursWall / 1000, 2)} | ${fixed(r.peerWall / 1000, 2)} | ${ratio(r.oursWall, r.peerWall)} |`);
  }
  const ours = rows.filter((r) => r.oursPrintable !== undefined);
  const peer = rows.filter((r) => r.peerWall !== undefined);
  if (ours.length && peer.length) {
    const both = ours.filter((r) => r.peerWall !== undefined);
    const goals = [
      ['every model printable (ours)', ours.every((r) => r.oursPrintable)],
      ['support resin at most the peer\'s', both.every((r) => r.oursSupport_ml <= r.peerSupport_ml)],
      ['whole job at most the peer\'s', both.every((r) => r.oursWall <= r.peerWall)],
    ];
    console.log(`\ngoals: ${goals.map(([g, ok]) => `${g}: ${ok ? 'met' : 'NOT met'}`).join('; ')}`);
  }
  const failed = rows.filter((r) => r.oursError);
  if (failed.length) console.log(`\nours not measured: ${failed[0].oursError}`);
}

async function main() {
  if (spawnSync(PEER, ['--help'], { stdio: 'ignore' }).error) {
    console.log(`supports-peer: skipped, ${PEER} is not installed (apt-get install ${PEER})`);
    return;
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-supports-peer-'));
  const datadir = path.join(work, 'peer-settings');
  fs.mkdirSync(datadir);
  try {
    console.log(`supports against ${PEER}, Pellix30 (1440 x 2560, 47.25 µm), layers of 0.05 mm, elevation ${ELEVATION_MM} mm`);
    console.log(`peer: ${PEER} ${[...peerArgs('SETTINGS'), ...PEER_SUPPORTS].join(' ')} -o OUT.sl1 MODEL.stl`);
    console.log(`      and the same with ${PEER_MODEL_ONLY.join(' ')} in place of ${PEER_SUPPORTS.join(' ')}`);
    const rows = [];
    for (const m of MODELS.filter((x) => !filter || x.name.includes(filter))) rows.push(await benchModel(m, work, datadir));
    printTable(rows);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(`supports-peer benchmark: ${e.message}`);
  process.exit(1);
});
