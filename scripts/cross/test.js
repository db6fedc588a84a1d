#!/usr/bin/env node
// Runs the host tests of the addons' exports under another platform's Node on this machine
// (Windows x64 Node under Wine, Linux arm64 Node under qemu-user), against the prebuilt binaries
// of that platform, then compares a fixed set of results with this machine's.
//   node scripts/cross/test.js                      both cross targets
//   node scripts/cross/test.js --target T ...       win32-x64, linux-arm64 (or linux-x64, natively)
// The binaries come from prebuilds/<target>/ (node scripts/prebuild.js --target T builds them).
// Each test file runs as its own process (`node FILE` reports TAP and exits non-zero on a
// failure; `node --test` would start children, which the emulated Nodes cannot rely on), with
// VATCORE_BINARY_DIR naming the target's binaries and VATCORE_CROSS_TARGET the target; the
// tests that start child processes skip themselves there (test/helpers/children.js).
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { ADDONS } = require('../../lib/native/loader');
const os = require('node:os');
const { TARGETS, nodeFor, runNode, runNodeAsync, stopWine, scratchDir } = require('./hosts');
const arm64 = require('./arm64');

const root = path.resolve(__dirname, '..', '..');
const CROSS_TARGETS = ['win32-x64', 'linux-arm64'];
// A file that runs longer than this is taken as hung. The slowest, slicekit.test.js, takes 4 to 6
// minutes under qemu-user on a busy 2-core machine (whole meshes sliced and repaired, emulated).
const FILE_TIMEOUT_MS = 25 * 60 * 1000;

// The test files of the addons' exports. Not here: frame.test.js, whose probe addon is built
// only with the C++ tests (the cross builds have no GoogleTest); the frame's paths run through
// every addon's own tests.
const TEST_FILES = [
  'meshkit', 'minimascan', 'supportscan', 'rasterpack', 'bit-planes', 'slicekit', 'slicekit-supports',
  'slicekit-reentry', 'hole-fill', 'call', 'call-order', 'threads', 'export-fuzz', 'repeated-sum',
].map((name) => path.join('test', `${name}.test.js`));

// The results of a fixed set of calls, hashed on each platform and compared with this machine's.
const RESULTS = path.join(root, 'scripts', 'cross', 'results.js');
const COMPARE = path.join(root, 'scripts', 'cross', 'compare.js');

// Checks of a target beyond its tests: functions ({ root, target, env, log }) → null when all
// is well, else what is wrong. Run after the tests and the results comparison.
const TARGET_CHECKS = {
  'win32-x64': [loadsInRenamedHost],
  'linux-arm64': [arm64.layerpackAlike],
};

// The Windows addons import Node-API from node.exe and resolve it to the process's own
// executable: each must load, and answer a call, in a host of another name (as in Electron).
function loadsInRenamedHost({ root, target, env, log }) {
  const host = path.join(scratchDir(), 'vatcore-host.exe');
  fs.copyFileSync(nodeFor(target), host);
  const script = `
    const path = require('node:path');
    const dir = process.env.VATCORE_BINARY_DIR;
    const names = ${JSON.stringify(ADDONS)};
    const loaded = names.map((name) => require(path.resolve(dir, name + '.node')));
    const { meshkit } = Object.fromEntries(names.map((name, k) => [name, loaded[k]]));
    meshkit.GlobalNormal(new Float32Array([0, 0, 0, 2, 0, 0, 0, 0, 2]).buffer, (n) => {
      console.log(path.basename(process.execPath) + ' ' + names.length + ' ' + JSON.stringify(n));
    });`;
  const file = path.join(scratchDir(), 'load-in-host.js');
  fs.writeFileSync(file, script);
  const start = Date.now();
  const r = runNode(target, [file], { cwd: root, env, node: host });
  const expected = `vatcore-host.exe ${ADDONS.length} {"x":0,"y":1,"z":0}`;
  const ok = r.status === 0 && r.stdout.trim() === expected;
  log(`${ok ? 'ok  ' : 'FAIL'} every addon loads in vatcore-host.exe  ${seconds(start).toFixed(1)} s`);
  return ok ? null : `the addons do not load in a host not called node.exe:\n${tail(r.stdout + r.stderr)}`;
}

function fail(message) {
  console.error(`vatcore cross test: ${message}`);
  process.exit(2);
}

function parseTargets(argv) {
  const targets = [];
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] !== '--target') fail(`unknown argument ${argv[i]}; use --target ${TARGETS.join('|')} ...`);
    while (i + 1 < argv.length && !argv[i + 1].startsWith('--')) targets.push(argv[++i]);
  }
  for (const t of targets) if (!TARGETS.includes(t)) fail(`unknown target ${t}; one of ${TARGETS.join(', ')}`);
  return targets.length ? targets : CROSS_TARGETS;
}

const seconds = (start) => (Date.now() - start) / 1000;

// The counts a test file's TAP summary reports.
function tapCounts(output) {
  const count = (key) => Number((output.match(new RegExp(`^# ${key} (\\d+)$`, 'm')) || [])[1] || 0);
  return { tests: count('tests'), pass: count('pass'), fail: count('fail'), skipped: count('skipped') };
}

const tail = (text, lines = 40) => text.trim().split('\n').slice(-lines).map((l) => `    ${l}`).join('\n');

// How many test files run at once, over all targets: each emulated Node is mostly one busy
// thread, so the machine's cores are kept busy with as many.
const JOBS = Math.max(1, Number(process.env.VATCORE_CROSS_JOBS) || (os.availableParallelism ? os.availableParallelism() : os.cpus().length));
// Started first, being the longest under emulation (whole meshes sliced and repaired).
const SLOWEST = path.join('test', 'slicekit.test.js');

// Runs every test file of every target, JOBS at a time; per target { files, tests, seconds }.
async function runTests(runs) {
  const summary = new Map(runs.map(({ target }) => [target, {
    files: { passed: 0, failed: [] }, tests: { pass: 0, fail: 0, skipped: 0 }, seconds: 0,
  }]));
  const order = (file) => (file === SLOWEST ? 0 : 1);
  const queue = runs.flatMap(({ target, env }) => TEST_FILES.map((file) => ({ target, env, file })))
    .sort((a, b) => order(a.file) - order(b.file));
  const worker = async () => {
    for (let job = queue.shift(); job; job = queue.shift()) {
      const { target, env, file } = job;
      const start = Date.now();
      const r = await runNodeAsync(target, [file], { cwd: root, env, timeout: FILE_TIMEOUT_MS });
      const s = summary.get(target);
      s.seconds += seconds(start);
      const counts = tapCounts(r.stdout);
      s.tests.pass += counts.pass;
      s.tests.fail += counts.fail;
      s.tests.skipped += counts.skipped;
      const ok = r.status === 0 && counts.fail === 0 && counts.tests > 0;
      const skipped = counts.skipped ? `, ${counts.skipped} skipped` : '';
      console.log(`  ${ok ? 'ok  ' : 'FAIL'} ${target} ${file}  ${counts.pass}/${counts.tests} passed${skipped}  ${seconds(start).toFixed(1)} s`);
      if (ok) {
        s.files.passed++;
      } else {
        s.files.failed.push(file);
        const why = r.error ? r.error.message : `exit status ${r.status}`;
        console.log(`    ${why}\n${tail(r.stdout)}\n${tail(r.stderr, 20)}`);
      }
    }
  };
  await Promise.all(Array.from({ length: JOBS }, worker));
  return summary;
}

// This machine's results, once: from prebuilds/linux-x64 when it is there, else the local build.
let reference = null;
function referenceResults() {
  if (reference) return reference;
  const prebuilt = path.join(root, 'prebuilds', 'linux-x64');
  const binaries = hasAddons(prebuilt) ? prebuilt : path.join(root, 'build', 'bin');
  const out = path.join(scratchDir(), 'results-linux-x64.json');
  const r = runNode('linux-x64', [RESULTS, out], { cwd: root, env: { ...process.env, VATCORE_BINARY_DIR: binaries } });
  reference = r.status === 0 ? out : null;
  if (!reference) console.log(`  the linux-x64 results failed (binaries ${path.relative(root, binaries)}):\n${tail(r.stderr, 20)}`);
  return reference;
}

// null when the target's results match this machine's (or there is nothing to compare yet),
// else what went wrong.
function compareResults(target, env) {
  if (!fs.existsSync(RESULTS)) return null;
  const start = Date.now();
  const out = path.join(scratchDir(), `results-${target}.json`);
  fs.rmSync(out, { force: true });
  const r = runNode(target, [path.relative(root, RESULTS), out], { cwd: root, env });
  if (r.status !== 0 || !fs.existsSync(out)) return `scripts/cross/results.js failed on ${target}:\n${tail(r.stderr, 20)}`;
  const ref = target === 'linux-x64' ? null : referenceResults();
  if (!ref) return target === 'linux-x64' ? null : 'no linux-x64 results to compare with';
  if (!fs.existsSync(COMPARE)) return null;
  const c = spawnSync(process.execPath, [COMPARE, ref, out], { cwd: root, encoding: 'utf8' });
  console.log(`  results compared with linux-x64: ${c.status === 0 ? 'identical' : 'DIFFERENT'}  ${seconds(start).toFixed(1)} s`);
  return c.status === 0 ? null : `results differ from linux-x64:\n${tail(c.stdout + c.stderr)}`;
}

function hasAddons(dir) {
  return ADDONS.every((name) => fs.existsSync(path.join(dir, `${name}.node`)));
}

function prepare(target) {
  const binaries = path.join(root, 'prebuilds', target);
  if (!hasAddons(binaries)) fail(`prebuilds/${target} lacks addons; build them with node scripts/prebuild.js --target ${target}`);
  nodeFor(target); // fetched once, before the runs that share it start
  // Wine's server and prefix are started by one run first: two Wine processes starting at once
  // on a stopped server can lose the race for it.
  if (target === 'win32-x64') runNode(target, ['-e', '0'], { cwd: root });
  return { target, env: { ...process.env, VATCORE_BINARY_DIR: binaries, VATCORE_CROSS_TARGET: target } };
}

// The results comparison and the target's own checks, after its tests; what is wrong.
function checkTarget({ target, env }, { files, tests, seconds: testSeconds }) {
  console.log(`${target}:`);
  const start = Date.now();
  const problems = files.failed.map((file) => `${file} failed`);
  const results = compareResults(target, env);
  if (results) problems.push(results);
  for (const check of TARGET_CHECKS[target] || []) {
    const problem = check({ root, target, env, log: (line) => console.log(`  ${line}`) });
    if (problem) problems.push(problem);
  }
  console.log(`${target}: ${files.passed} files passed, ${files.failed.length} failed (${tests.pass} tests passed, `
    + `${tests.fail} failed, ${tests.skipped} skipped); tests ${testSeconds.toFixed(0)} s, checks ${seconds(start).toFixed(0)} s`);
  return problems;
}

async function main() {
  const start = Date.now();
  const runs = parseTargets(process.argv.slice(2)).map(prepare);
  console.log(`test files of ${runs.map((r) => r.target).join(' and ')}, ${JOBS} at a time:`);
  const summary = await runTests(runs);
  const problems = [];
  for (const run of runs) {
    for (const p of checkTarget(run, summary.get(run.target))) problems.push(`${run.target}: ${p}`);
  }
  console.log(`cross tests: ${seconds(start).toFixed(0)} s in all`);
  return problems;
}

main().then((problems) => {
  stopWine();
  if (problems.length) {
    console.error(problems.join('\n'));
    process.exit(1);
  }
}, (e) => {
  stopWine();
  console.error(e.stack || e.message);
  process.exit(1);
});
