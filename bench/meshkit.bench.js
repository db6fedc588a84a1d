'use strict';
// IndexUni as a whole call from the host (argument checks, Execute on the worker pool, the
// result object and its index Buffer, callback) on the welding benchmark's soup (a triangulated
// height field of 3 × 10^6 corners, each position used about six times), against the
// text-keyed map and the core's Execute alone, both timed by build/bin/meshkit_bench in a child
// process of the same run. Each host figure is the median of five rounds.
//   node bench/meshkit.bench.js [rounds]
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { median } = require('./host-calls');
const { spawnSync } = require('node:child_process');
const { meshkit } = require('..');

const rounds = Number(process.argv[2]) || 5;

function soup() {
  const side = 708;
  const grid = new Float32Array(side * side * 3);
  for (let i = 0; i < side; i++) {
    for (let j = 0; j < side; j++) {
      const at = 3 * (i * side + j);
      grid[at] = Math.fround(i * Math.fround(0.05));
      grid[at + 1] = Math.fround(j * Math.fround(0.05));
      grid[at + 2] = Math.fround(0.3 * Math.sin(Math.fround(i * Math.fround(0.11))) * Math.cos(Math.fround(j * Math.fround(0.07))));
    }
  }
  const out = new Float32Array(6 * 3 * (side - 1) * (side - 1));
  let next = 0;
  const corner = (i, j) => {
    const at = 3 * (i * side + j);
    out[next++] = grid[at];
    out[next++] = grid[at + 1];
    out[next++] = grid[at + 2];
  };
  for (let i = 0; i + 1 < side; i++) {
    for (let j = 0; j + 1 < side; j++) {
      corner(i, j), corner(i + 1, j), corner(i + 1, j + 1);
      corner(i, j), corner(i + 1, j + 1), corner(i, j + 1);
    }
  }
  return out;
}

const weld = (floats) => new Promise((resolve) => meshkit.IndexUni(floats.buffer, resolve));


// Milliseconds per iteration of the C++ benchmarks, by name.
function peerTimes() {
  const exe = path.join(__dirname, '..', 'build', 'bin', 'meshkit_bench');
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-bench-')), 'peer.json');
  const r = spawnSync(exe, ['--benchmark_filter=BM_IndexUni|BM_TextKeyMap', `--benchmark_out=${out}`,
    '--benchmark_out_format=json', `--benchmark_repetitions=${rounds}`, '--benchmark_report_aggregates_only=true'],
  { encoding: 'utf8', maxBuffer: 1 << 24 });
  if (r.status !== 0) throw new Error(`meshkit_bench failed: ${r.stderr || r.error}`);
  const json = JSON.parse(fs.readFileSync(out, 'utf8'));
  fs.rmSync(path.dirname(out), { recursive: true, force: true });
  const times = {};
  for (const b of json.benchmarks) {
    if (b.aggregate_name === 'median') times[b.run_name.split('/')[0]] = { wall: b.real_time, cpu: b.cpu_time };
  }
  return times;
}

async function main() {
  const floats = soup();
  const first = await weld(floats);
  const wall = [], cpu = [];
  for (let r = 0; r < rounds; r++) {
    const start = process.hrtime.bigint();
    const used = process.cpuUsage();
    for (let i = 0; i < 3; i++) await weld(floats);
    const spent = process.cpuUsage(used);
    wall.push(Number(process.hrtime.bigint() - start) / 1e6 / 3);
    cpu.push((spent.user + spent.system) / 1e3 / 3);
  }
  const host = { wall: median(wall), cpu: median(cpu) };
  const peer = peerTimes();
  const text = peer.BM_TextKeyMap;
  const line = (name, t) => `  ${name.padEnd(28)} wall ${t.wall.toFixed(1).padStart(6)} ms, CPU ${t.cpu.toFixed(1).padStart(6)} ms`
    + (t === text ? '' : `  ${(text.wall / t.wall).toFixed(2)}x (wall), ${(text.cpu / t.cpu).toFixed(2)}x (CPU) faster than the map`);
  console.log(`IndexUni, ${floats.length / 3} vertices (${first.uniqVertexCount} distinct), medians of ${rounds}:`);
  console.log(line('text-keyed map (C++)', text));
  console.log(line('Execute alone (C++)', peer.BM_IndexUni));
  console.log(line('whole call from the host', host) + ' (goal >= 6)');
}

main();
