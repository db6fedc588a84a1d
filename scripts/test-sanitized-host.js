#!/usr/bin/env node
// Runs the host tests (node --test test/) against the addons and layerpack built with
// AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/. Node itself is not
// instrumented, so the sanitizer runtimes are preloaded into it; leak detection is off (Node
// keeps memory to the end by design). Any sanitizer report ends the run with a failure.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const bin = path.join(root, 'build-sanitize', 'bin');
if (!fs.existsSync(path.join(bin, 'supportscan.node'))) {
  console.error('vatcore: build-sanitize/bin holds no sanitized addons; run node scripts/build.js --sanitize');
  process.exit(1);
}
const runtime = (name) => spawnSync('g++', [`-print-file-name=${name}`], { encoding: 'utf8' }).stdout.trim();
const preload = [runtime('libasan.so'), runtime('libubsan.so')];
for (const lib of preload) {
  if (!path.isAbsolute(lib) || !fs.existsSync(lib)) {
    console.error(`vatcore: the sanitizer runtime ${lib} is not installed with g++`);
    process.exit(1);
  }
}
const env = {
  ...process.env,
  VATCORE_BINARY_DIR: bin,
  LD_PRELOAD: preload.join(' '),
  ASAN_OPTIONS: 'detect_leaks=0:allocator_may_return_null=1:abort_on_error=1:verify_asan_link_order=0',
  UBSAN_OPTIONS: 'halt_on_error=1:abort_on_error=1:print_stacktrace=1',
};
const args = ['--test', ...(process.argv.length > 2 ? process.argv.slice(2) : [path.join(root, 'test')])];
const r = spawnSync(process.execPath, args, { stdio: 'inherit', cwd: root, env });
process.exit(r.status ?? 1);
