'use strict';
// Memory of a long print: `vatcore slice` (islands, supports, the default per-layer format and
// the printer layer file) as a separate process, on a tall thin model (a 10 x 10 mm column with a
// shelf reaching out every 10 mm, so islands and supports are found all the way up) 10 to 160 mm
// tall at 0.01 mm on a Pellix30 (1440 x 2560), lifted 5 mm onto its supports (the tallest fills the
// printer's 170 mm): 1500 to 16,500 layers with little work per
// layer. Prints, per layer count, the peak resident memory of the command's process (its own
// maxRSS, read as it exits), the largest of its child processes (the mesh stage, layerpack) and
// of the whole job (the command and its children together, sampled every 20 ms), and the ratio of the peaks at the most and the fewest layers against the goal 1.10: what the
// run keeps per layer must be a few numbers, so the peak must not grow with the print's length.
// With --against DIR each print is also sliced by the `vatcore` of another checkout (built),
// right before this one's: before and after a change, in one run. Takes a few minutes.
//   node bench/long-print-memory.bench.js [--against DIR]
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { box } = require('../test/fixtures/shapes');
const { writeBinaryStl } = require('../lib/io/stl');

const root = path.join(__dirname, '..');
const args = process.argv.slice(2);
const againstAt = args.indexOf('--against');
const against = againstAt >= 0 ? path.resolve(args.splice(againstAt, 2)[1]) : null;

const LAYER_HEIGHT = 0.01;
const HEIGHTS_MM = [10, 50, 100, 160]; // 1500, 5500, 10,500 and 16,500 layers with the supports
const GOAL = 1.10;
const MiB = 1024 * 1024;

// The column, `height` mm tall, with a 4 mm shelf 1 mm thick every 10 mm from 5 mm up.
function column(height) {
  const parts = [box(0, 0, 0, 10, 10, height)];
  for (let z = 5; z + 1 < height; z += 10) parts.push(box(10, 0, z, 14, 10, z + 1));
  return Float32Array.from(parts.flat());
}

// Loaded into the command's process: writes its peak resident size (bytes) to the file named
// by VATCORE_BENCH_PEAK as the process exits, whatever ends it. The name is taken out of the
// environment, so that a Node child process (the mesh stage, which inherits the preload) writes
// nothing.
const PRELOAD = `const file = process.env.VATCORE_BENCH_PEAK;
delete process.env.VATCORE_BENCH_PEAK;
if (file) {
  process.on('exit', () => {
    require('node:fs').writeFileSync(file, String(process.resourceUsage().maxRSS * 1024));
  });
}
`;

// VmHWM and VmRSS of a process (bytes), or null once it has ended.
function memoryOf(pid) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    const kib = (key) => Number(new RegExp(`${key}:\\s+(\\d+) kB`).exec(status)?.[1] ?? 0) * 1024;
    return { hwm: kib('VmHWM'), rss: kib('VmRSS') };
  } catch {
    return null;
  }
}

// The children of a process.
function childrenOf(pid) {
  try {
    return fs.readdirSync(`/proc/${pid}/task`).flatMap((task) => {
      const list = fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
      return list ? list.split(/\s+/).map(Number) : [];
    });
  } catch {
    return [];
  }
}

// Slices `model` with the vatcore of `checkout`; resolves to { wall, command, children, job }
// (peaks in bytes).
function runSlice(checkout, model, out, work) {
  return new Promise((resolve, reject) => {
    const peakFile = path.join(work, 'peak');
    const preload = path.join(work, 'peak-preload.js');
    fs.writeFileSync(preload, PRELOAD);
    fs.rmSync(peakFile, { force: true });
    const started = process.hrtime.bigint();
    const child = spawn(process.execPath, ['--require', preload, path.join(checkout, 'bin', 'vatcore.js'), 'slice', model,
      '--printer', 'Pellix30', '--layer-height', String(LAYER_HEIGHT), '--out', out, '--quiet'],
    { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, VATCORE_BENCH_PEAK: peakFile } });
    let children = 0;
    let job = 0;
    const sample = () => {
      const own = memoryOf(child.pid);
      if (!own) return;
      let rss = own.rss;
      for (const c of childrenOf(child.pid)) {
        const m = memoryOf(c);
        if (!m) continue;
        rss += m.rss;
        children = Math.max(children, m.hwm);
      }
      job = Math.max(job, rss);
    };
    const sampler = setInterval(sample, 20);
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    child.on('error', reject);
    child.on('close', (code) => {
      clearInterval(sampler);
      const wall = Number(process.hrtime.bigint() - started) / 1e9;
      if (code !== 0) {
        reject(new Error(`vatcore slice ${path.basename(model)} exited ${code}: ${stderr.trim().split('\n').pop()}`));
        return;
      }
      const command = Number(fs.readFileSync(peakFile, 'utf8'));
      resolve({
        wall, command, children, job: Math.max(job, command),
      });
    });
  });
}

const mib = (bytes) => `${(bytes / MiB).toFixed(1)} MiB`;

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-long-print-'));
  try {
    console.log(`vatcore slice, Pellix30 (1440 x 2560), ${LAYER_HEIGHT} mm, a 10 x 10 mm column with shelves, `
      + 'islands + supports + chitu + layer file; peak resident memory');
    const runs = against ? [['before', against], ['after', root]] : [[null, root]];
    const peaks = runs.map(() => []);
    for (const height of HEIGHTS_MM) {
      const model = path.join(work, `column-${height}mm.stl`);
      writeBinaryStl(model, column(height));
      for (const [k, [label, checkout]] of runs.entries()) {
        const out = path.join(work, 'out');
        const r = await runSlice(checkout, model, out, work);
        const layers = JSON.parse(fs.readFileSync(path.join(out, 'summary.json'), 'utf8')).layers;
        peaks[k].push({ layers, ...r });
        console.log(`  ${String(layers).padStart(6)} layers${label ? ` (${label})` : ''}: command ${mib(r.command)}, `
          + `largest child ${mib(r.children)}, whole job ${mib(r.job)} (sampled); ${r.wall.toFixed(1)} s wall`);
        fs.rmSync(out, { recursive: true, force: true });
      }
    }
    let over = false;
    for (const [k, [label]] of runs.entries()) {
      const list = peaks[k];
      const first = list[0];
      const last = list[list.length - 1];
      const ratio = last.command / first.command;
      const jobRatio = last.job / first.job;
      console.log(`${label ? `${label}: ` : ''}${last.layers} : ${first.layers} layers, peak of the command `
        + `${ratio.toFixed(3)} (goal <= ${GOAL.toFixed(2)}: ${ratio <= GOAL ? 'within' : 'OVER'}); whole job ${jobRatio.toFixed(3)}; `
        + `growth ${((last.command - first.command) / (last.layers - first.layers) / 1024).toFixed(2)} KiB per layer`);
      if (label !== 'before' && ratio > GOAL) over = true;
    }
    if (over) process.exitCode = 1;
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(`long-print memory benchmark: ${e.message}`);
  process.exit(1);
});
