#!/usr/bin/env node
// The host tests of the exports under the Node of another platform, against that platform's
// prebuilt binaries:
//   node scripts/cross/test.js [--target T ...]     (default: every cross target)
// Each test file runs as `node FILE` under the target's Node (it reports TAP and exits non-zero
// when a test fails), with VATCORE_BINARY_DIR naming prebuilds/<target> and VATCORE_CROSS_TARGET
// the target; tests that start a child process skip themselves there (test/helpers/cross.js).
// Then the checks of the target's own parts. Prints per target the files passed and failed and
// the seconds taken; exits non-zero when anything failed.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { runNode } = require('./hosts');
const arm64 = require('./arm64');

const ROOT = path.resolve(__dirname, '..', '..');
const CROSS_TARGETS = [arm64.TARGET];

// The host tests of the exports of the five addons.
const EXPORT_TESTS = ['supportscan', 'minimascan', 'meshkit', 'rasterpack', 'slicekit', 'slicekit-supports',
  'slicekit-reentry', 'bit-planes', 'hole-fill', 'call', 'call-order', 'threads', 'export-fuzz']
  .map((name) => path.join('test', `${name}.test.js`));

function parseTargets(argv) {
  const targets = [];
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--target' && i + 1 < argv.length && CROSS_TARGETS.includes(argv[i + 1])) targets.push(argv[++i]);
    else {
      console.error(`vatcore cross test: unknown argument ${argv[i]}; use --target ${CROSS_TARGETS.join('|')}`);
      process.exit(2);
    }
  }
  return targets.length ? targets : CROSS_TARGETS;
}

// The TAP summary of a test file's output: "pass 12, skip 1".
function summary(stdout) {
  const count = (key) => (new RegExp(`^# ${key} (\\d+)$`, 'm').exec(stdout) || [])[1];
  return ['pass', 'fail', 'skipped'].filter((k) => count(k) !== undefined).map((k) => `${k} ${count(k)}`).join(', ');
}

function testTarget(target) {
  const started = Date.now();
  const binaries = path.join(ROOT, 'prebuilds', target);
  if (!fs.existsSync(binaries)) {
    console.log(`${target}: no prebuilds/${target}; run node scripts/prebuild.js --target ${target}`);
    return false;
  }
  const env = { ...process.env, VATCORE_BINARY_DIR: binaries, VATCORE_CROSS_TARGET: target };
  let passed = 0;
  const failed = [];
  for (const file of EXPORT_TESTS) {
    const fileStart = Date.now();
    const r = runNode(target, [file], { cwd: ROOT, env });
    const seconds = ((Date.now() - fileStart) / 1000).toFixed(1);
    if (r.status === 0) {
      passed++;
      console.log(`${target}: ok   ${file} (${summary(r.stdout)}; ${seconds} s)`);
    } else {
      failed.push(file);
      console.log(`${target}: FAIL ${file} (status ${r.status}; ${seconds} s)`);
      console.log(`${r.stdout}${r.stderr}${r.error ? r.error.message : ''}`.split('\n').filter((l) => /not ok|Error|error|expected|actual/.test(l)).slice(0, 30).join('\n'));
    }
  }
  // The arm64 layerpack packs the same bytes as this machine's.
  let packs = '';
  let checksOk = true;
  if (target === arm64.TARGET) {
    let results;
    try {
      results = arm64.checkLayerpack({ root: ROOT });
    } catch (e) {
      results = [{ name: 'layer folders', ok: false, detail: e.message }];
    }
    for (const { name, ok, detail } of results) {
      console.log(`${target}: ${ok ? 'ok  ' : 'FAIL'} layerpack bytes, ${name}: ${detail}`);
      checksOk &&= ok;
    }
    packs = `; layerpack files ${checksOk ? 'alike' : 'DIFFERENT'}`;
  }
  const seconds = ((Date.now() - started) / 1000).toFixed(0);
  console.log(`${target}: ${passed} test files passed, ${failed.length} failed${failed.length ? ` (${failed.join(', ')})` : ''}`
    + `${packs}; ${seconds} s`);
  return failed.length === 0 && checksOk;
}

let ok = true;
for (const target of parseTargets(process.argv.slice(2))) ok = testTarget(target) && ok;
process.exit(ok ? 0 : 1);
