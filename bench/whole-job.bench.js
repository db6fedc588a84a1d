'use strict';
// The whole job a user waits for: `vatcore slice` (islands, supports, the default per-layer
// format and the printer layer file) as a separate process, on the bundled sample and on three
// generated models of 400 to 1500 layers for a Pellix30 (1440 × 2560) at 0.05 mm. Prints, per
// model, the wall time per layer, the stage breakdown the command reports in summary.json (wall
// time of the whole run, CPU time per stage), and the peak resident memory of the job (the
// command and its layerpack together, sampled every 20 ms). With --against DIR, each model is
// also run by the `vatcore` of another checkout (built), right before this one's, and the ratio
// of the two wall times is printed: before and after a change, in one run. With --checks, each
// model is run with the checks before printing left out (--skip checks) and with them, three
// times each in turns, and the ratio of the median wall times is printed: what the checks cost.
//   node bench/whole-job.bench.js [--against DIR | --checks] [name-filter]
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { box, cylinder } = require('../test/fixtures/shapes');
const { writeBinaryStl } = require('../lib/io/stl');

const root = path.join(__dirname, '..');
const args = process.argv.slice(2);
const againstAt = args.indexOf('--against');
const against = againstAt >= 0 ? path.resolve(args.splice(againstAt, 2)[1]) : null;
const checksAt = args.indexOf('--checks');
const checksCost = checksAt >= 0 && args.splice(checksAt, 1).length > 0;
const filter = args[0];

// A thin-walled part: an open-topped tray 40 × 30 mm, 60 mm tall (1200 layers), walls and ribs
// 0.6 mm thick along and across the pixel grid, on a 1 mm floor.
function thinWalled() {
  const t = 0.6;
  const parts = [box(0, 0, 0, 40, 30, 1)];
  parts.push(box(0, 0, 1, 40, t, 60), box(0, 30 - t, 1, 40, 30, 60), box(0, t, 1, t, 30 - t, 60), box(40 - t, t, 1, 40, 30 - t, 60));
  for (let x = 8; x < 40; x += 8) parts.push(box(x, t, 1, x + t, 30 - t, 60));
  parts.push(box(t, 15, 1, 40 - t, 15 + t, 60));
  return Float32Array.from(parts.flat());
}

// A lattice of pillars: 10 × 16 pillars 0.8 mm across, 20 mm tall (400 layers), tied by beams
// every 5 mm (each beam level starts as islands between the pillars).
function pillarLattice() {
  const parts = [box(0, 0, 0, 46, 76, 1)];
  for (let i = 0; i < 10; i++) {
    for (let j = 0; j < 16; j++) parts.push(cylinder(3 + i * 4.5, 3 + j * 4.6, 0.4, 1, 20, 12));
  }
  for (let z = 5; z < 20; z += 5) {
    for (let i = 0; i < 10; i++) parts.push(box(2.6 + i * 4.5, 3, z, 3.4 + i * 4.5, 72, z + 0.6));
    for (let j = 0; j < 16; j++) parts.push(box(3, 2.6 + j * 4.6, z + 0.6, 43.5, 3.4 + j * 4.6, z + 1.2));
  }
  return Float32Array.from(parts.flat());
}

// A large solid with overhangs: a block 50 × 90 mm, 75 mm tall (1500 layers), with shelves
// reaching out at several heights and a bridge between two towers.
function solidWithOverhangs() {
  const parts = [box(5, 5, 0, 45, 85, 40)];
  parts.push(box(0, 10, 20, 5, 80, 24), box(45, 10, 30, 55, 80, 33), box(5, 0, 35, 45, 5, 38));
  parts.push(box(8, 10, 40, 20, 30, 75), box(30, 60, 40, 42, 80, 75), box(8, 10, 70, 42, 80, 75));
  return Float32Array.from(parts.flat());
}

const MODELS = [
  { name: 'sample', file: path.join(root, 'samples', 'sample.stl') },
  { name: 'thin-walled', make: thinWalled },
  { name: 'pillar-lattice', make: pillarLattice },
  { name: 'solid-with-overhangs', make: solidWithOverhangs },
];

// The resident memory of a process and its descendants, in KiB.
function treeRss(pid) {
  let total = 0;
  const visit = (p) => {
    try {
      const status = fs.readFileSync(`/proc/${p}/status`, 'utf8');
      const m = /VmRSS:\s+(\d+)/.exec(status);
      if (m) total += Number(m[1]);
      for (const task of fs.readdirSync(`/proc/${p}/task`)) {
        const children = fs.readFileSync(`/proc/${p}/task/${task}/children`, 'utf8').trim();
        for (const c of children ? children.split(/\s+/) : []) visit(c);
      }
    } catch {
      // the process ended while being read
    }
  };
  visit(pid);
  return total;
}

function runSlice(checkout, model, out, extra = []) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const vatcore = path.join(checkout, 'bin', 'vatcore.js');
    const child = spawn(process.execPath, [vatcore, 'slice', model, '--printer', 'Pellix30', '--out', out, ...extra],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    let peak = 0;
    const sampler = setInterval(() => { peak = Math.max(peak, treeRss(child.pid)); }, 20);
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    child.stdout.resume();
    child.on('error', reject);
    child.on('close', (code) => {
      clearInterval(sampler);
      const wall = Number(process.hrtime.bigint() - started) / 1e6;
      if (code !== 0) reject(new Error(`vatcore slice ${path.basename(model)} exited ${code}: ${stderr.trim().split('\n').pop()}`));
      else resolve({ wall, peakMiB: peak / 1024 });
    });
  });
}

// The stage figures of a summary: the wall and CPU time of the run and the busy time per stage
// (time_ms), or the milliseconds per stage of older summaries; { section: { name: ms } }.
function stageTimes(summary) {
  const t = summary.time_ms;
  if (t) return { 'whole run': { wall: t.wall, cpu: t.cpu }, 'busy per stage, overlapping': t.stagesBusy };
  return summary.milliseconds ? { 'milliseconds per stage': summary.milliseconds } : {};
}

// Runs `file` without and with the checks before printing, three times each in turns, and
// prints the median wall times per layer and their ratio.
async function costOfChecks(name, file, out) {
  const walls = { without: [], with: [] };
  let layers = 0;
  for (let round = 0; round < 3; round++) {
    for (const [label, extra] of [['without', ['--skip', 'checks']], ['with', []]]) {
      const r = await runSlice(root, file, out, extra);
      layers = JSON.parse(fs.readFileSync(path.join(out, 'summary.json'), 'utf8')).layers;
      walls[label].push(r.wall / layers);
      fs.rmSync(out, { recursive: true, force: true });
    }
  }
  const median = (v) => [...v].sort((a, b) => a - b)[1];
  const [a, b] = [median(walls.without), median(walls.with)];
  console.log(`\n${name}: ${layers} layers; median of 3, ms per layer: ${a.toFixed(2)} without the checks, ${b.toFixed(2)} with them: `
    + `${(b / a).toFixed(3)} x the time (goal: at most 1.2 x)`);
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-whole-job-'));
  try {
    console.log('vatcore slice, Pellix30 (1440 x 2560), 0.05 mm, islands + supports + chitu + layer file');
    for (const m of MODELS.filter((x) => !filter || x.name.includes(filter))) {
      const file = m.file || path.join(work, `${m.name}.stl`);
      if (m.make) writeBinaryStl(file, m.make());
      if (checksCost) {
        await costOfChecks(m.name, file, path.join(work, m.name));
        continue;
      }
      const runs = against ? [['before', against], ['after', root]] : [[null, root]];
      const walls = [];
      for (const [label, checkout] of runs) {
        const out = path.join(work, m.name);
        const r = await runSlice(checkout, file, out);
        const summary = JSON.parse(fs.readFileSync(path.join(out, 'summary.json'), 'utf8'));
        const layers = summary.layers;
        walls.push(r.wall / layers);
        console.log(`\n${m.name}${label ? ` (${label})` : ''}: ${layers} layers, ${(r.wall / 1000).toFixed(2)} s wall, `
          + `${(r.wall / layers).toFixed(2)} ms per layer, peak resident memory ${r.peakMiB.toFixed(1)} MiB`);
        for (const [section, figures] of Object.entries(stageTimes(summary))) {
          const parts = Object.entries(figures).filter(([, v]) => typeof v === 'number')
            .map(([k, v]) => `${k} ${(v / layers).toFixed(2)}`);
          console.log(`  ${section} (ms per layer): ${parts.join(', ')}`);
        }
        fs.rmSync(out, { recursive: true, force: true });
      }
      if (against) console.log(`  after / before: ${(walls[1] / walls[0]).toFixed(3)} of the wall time (${(walls[0] / walls[1]).toFixed(2)} x as fast)`);
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(`whole-job benchmark: ${e.message}`);
  process.exit(1);
});
