#!/usr/bin/env node
// Builds the fuzz targets (clang++, in build-fuzz/) and runs each for a while with its seeds.
//   node scripts/fuzz.js [seconds] [name ...]   every target (or those whose name contains one
//                                               of the names) for `seconds` each (default 60)
//   node scripts/fuzz.js --ci [name ...]        a fixed sweep for CI: each target runs a fixed
//                                               number of inputs (about 15 seconds) from a fixed
//                                               seed and the committed seeds only, so every run
//                                               of the same sources tries the same inputs
// Prints per target the inputs run and any finding (its input is saved in
// build-fuzz/findings/<target>/); exits with status 1 when there is one.
'use strict';
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const buildDir = path.join(root, 'build-fuzz');
const args = process.argv.slice(2);
const ci = args.includes('--ci');
const numbers = args.filter((a) => /^\d+$/.test(a));
const filters = args.filter((a) => a !== '--ci' && !/^\d+$/.test(a));
const seconds = numbers.length ? Number(numbers[0]) : ci ? 15 : 60;

function run(cmd, cmdArgs) {
  const r = spawnSync(cmd, cmdArgs, { stdio: 'inherit', cwd: root });
  if (r.error) {
    console.error(`vatcore fuzz: cannot run ${cmd}: ${r.error.message}`);
    process.exit(1);
  }
  if (r.status !== 0) process.exit(r.status ?? 1);
}

// Configure (quick once cached) and build the targets.
{
  const cmake = ['--log-level=WARNING', '-S', root, '-B', buildDir];
  if (!fs.existsSync(path.join(buildDir, 'CMakeCache.txt'))) {
    if (spawnSync('ninja', ['--version'], { stdio: 'ignore' }).status === 0) cmake.push('-G', 'Ninja');
    cmake.push('-DCMAKE_CXX_COMPILER=clang++');
  }
  cmake.push('-DCMAKE_BUILD_TYPE=RelWithDebInfo', '-DVATCORE_FUZZ=ON', '-DVATCORE_ADDONS=OFF', '-DVATCORE_TESTS=OFF',
             '-DVATCORE_BENCH=OFF');
  run('cmake', cmake);
  run('cmake', ['--build', buildDir, '--parallel', '2']);
}

// Every fuzz/<name>.cpp is a target; keep those the filters name.
const targets = fs.readdirSync(path.join(root, 'fuzz'))
  .filter((f) => f.endsWith('.cpp'))
  .map((f) => f.slice(0, -4))
  .filter((name) => filters.length === 0 || filters.some((f) => name.includes(f)))
  .sort();
if (targets.length === 0) {
  console.error(`vatcore fuzz: no target matches ${filters.join(', ')}`);
  process.exit(1);
}

// The CI sweep: inputs per target, about 15 seconds each on the 2-core machine.
const CI_RUNS = {
  convex_hull: 20000, layer_scan: 20000, layerpack_run_length: 60000, layerpack_settings: 150000,
  rasterpack_encoders: 10000, strength_model: 500000, support_placement: 1500, vertex_weld: 60000,
  layerpack_plain_png: 100000, layer_decoders: 12000, section_loops: 3000, supported_slice: 7000, support_tree: 1500, hole_fill: 5000,
  print_check: 12000,
};

// Each target runs in one thread: two (or as many as the machine has cores) run at once, and
// each one's lines are printed together when it ends.
function fuzzOne(name) {
  // New inputs go to a working corpus beside the build; the committed seeds stay as they are.
  const work = path.join(buildDir, ci ? 'ci-corpus' : 'corpus', name);
  if (ci) fs.rmSync(work, { recursive: true, force: true });
  const findings = path.join(buildDir, 'findings', name);
  fs.mkdirSync(work, { recursive: true });
  fs.mkdirSync(findings, { recursive: true });
  const seeds = path.join(root, 'fuzz', 'corpus', name);
  const corpora = [work, ...(fs.existsSync(seeds) ? [seeds] : [])];
  const limits = ci ? [`-runs=${CI_RUNS[name] ?? 20000}`, '-seed=1', '-max_total_time=60'] : [`-max_total_time=${seconds}`];
  const head = ci ? `${name}: ${CI_RUNS[name] ?? 20000} inputs from seed 1 ... ` : `${name}: ${seconds} s ... `;
  return new Promise((resolve) => {
    const child = spawn(path.join(buildDir, 'bin', `fuzz_${name}`), [
      ...limits, '-timeout=20', '-rss_limit_mb=2048', '-print_final_stats=1',
      `-artifact_prefix=${findings}${path.sep}`, ...corpora,
    ], { cwd: root, stdio: ['ignore', 'pipe', 'pipe'] });
    let log = '';
    child.stdout.on('data', (d) => { log += d; });
    child.stderr.on('data', (d) => { log += d; });
    child.on('error', (e) => { log += `ERROR: cannot run fuzz_${name}: ${e.message}\n`; });
    child.on('close', (status) => {
      const executions = /stat::number_of_executed_units:\s*(\d+)/.exec(log);
      const artifact = /Test unit written to (\S+)/.exec(log);
      const found = status !== 0;
      const result = { name, executions: executions ? Number(executions[1]) : 0, found };
      if (!found) {
        console.log(`${head}${result.executions} inputs, no finding`);
      } else {
        // The finding: the fuzzer's and the sanitizers' own lines, and where the input was saved.
        const lines = log.split('\n').filter((l) => /property broken|ERROR:|SUMMARY:|runtime error|^\s+#\d+ .* in /.test(l));
        console.log(`${head}${result.executions} inputs, FINDING`);
        for (const line of lines.slice(0, 20)) console.log(`  ${line}`);
        console.log(`  input: ${artifact ? artifact[1] : '(not saved)'}; replay: ${path.join('build-fuzz', 'bin', `fuzz_${name}`)} <input>`);
      }
      resolve(result);
    });
  });
}

async function fuzzAll() {
  const queue = [...targets];
  const results = [];
  const jobs = Math.max(1, os.availableParallelism ? os.availableParallelism() : os.cpus().length);
  await Promise.all(Array.from({ length: jobs }, async () => {
    for (let name = queue.shift(); name; name = queue.shift()) results.push(await fuzzOne(name));
  }));
  return results;
}

fuzzAll().then((results) => {
  const failed = results.filter((r) => r.found).length;
  console.log(`fuzz: ${results.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
});
