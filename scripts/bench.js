#!/usr/bin/env node
// Builds and runs every benchmark (build/bin/*_bench). Peer libraries used only for
// comparison (OpenCV, qhull) are installed here when missing, never by the main build.
//   node scripts/bench.js [name-filter] [-- extra Google Benchmark flags]
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const args = process.argv.slice(2);
const dash = args.indexOf('--');
const filter = (dash === -1 ? args : args.slice(0, dash))[0];
const extra = dash === -1 ? [] : args.slice(dash + 1);

const peers = ['libopencv-dev', 'libqhull-dev', 'admesh'];
const missing = peers.filter(
  (p) => spawnSync('dpkg-query', ['-W', '-f=${Status}', p], { encoding: 'utf8' }).stdout.indexOf('install ok installed') === -1);
if (missing.length) {
  if (process.getuid && process.getuid() === 0) {
    spawnSync('apt-get', ['update', '-qq'], { stdio: 'inherit' });
    const r = spawnSync('apt-get', ['install', '-y', '-qq', '--no-install-recommends', ...missing],
      { stdio: 'inherit', env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' } });
    if (r.status !== 0) process.exit(r.status ?? 1);
    // Peers found only now: configure again so the benchmarks link them.
    fs.rmSync(path.join(root, 'build', 'CMakeCache.txt'), { force: true });
  } else {
    console.error(`benchmark peers missing; run: sudo apt-get install -y ${missing.join(' ')}`);
  }
}

let r = spawnSync(process.execPath, [path.join(__dirname, 'build.js')], { stdio: 'inherit', cwd: root });
if (r.status !== 0) process.exit(r.status ?? 1);

const bin = path.join(root, 'build', 'bin');
const benches = fs.readdirSync(bin).filter((f) => f.endsWith('_bench') && (!filter || f.includes(filter))).sort();
for (const b of benches) {
  console.log(`\n=== ${b} ===`);
  r = spawnSync(path.join(bin, b), extra, { stdio: 'inherit', cwd: root });
  if (r.status !== 0) process.exit(r.status ?? 1);
}
// Benchmarks written in JavaScript (whole calls from the host).
const jsDir = path.join(root, 'bench');
for (const f of fs.readdirSync(jsDir).filter((f) => f.endsWith('.bench.js') && (!filter || f.includes(filter))).sort()) {
  console.log(`\n=== ${f} ===`);
  r = spawnSync(process.execPath, ['--expose-gc', path.join(jsDir, f)], { stdio: 'inherit', cwd: root });
  if (r.status !== 0) process.exit(r.status ?? 1);
}
