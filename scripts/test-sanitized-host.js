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
// With the runtime preloaded, every allocation of Node's own goes through ASan's allocator as
// well. It serves each block over 128 KiB with a fresh mapping and unmaps it once it leaves the
// quarantine, so every large block costs a page fault per page (and more for its shadow) where
// glibc would reuse its heap: the kernel time of a sanitized run follows the bytes that the tests
// allocate in large blocks, and tests keep their layers no larger than what they check needs.
// The quarantine stays at its default (256 MiB): a smaller one saves some 40% of those faults,
// but a freed layer would be reused after a few more frees, so a worker still reading it after
// CleanPointer could go unseen.
const asanOptions = [
  'detect_leaks=0', // Node keeps its memory to the end by design
  'allocator_may_return_null=1', // an allocation too large to serve fails (null, bad_alloc), no abort
  'abort_on_error=1', // a report ends the process with SIGABRT, which a test sees as a crash
  'verify_asan_link_order=0', // preloaded into programs (Node, those the tests start) not linked with it
];
const ubsanOptions = [
  'halt_on_error=1', // the first report ends the run
  'abort_on_error=1',
  'print_stacktrace=1',
];
const env = {
  ...process.env,
  VATCORE_BINARY_DIR: bin,
  LD_PRELOAD: preload.join(' '),
  ASAN_OPTIONS: asanOptions.join(':'),
  UBSAN_OPTIONS: ubsanOptions.join(':'),
};
const args = ['--test', '--test-concurrency=2', ...(process.argv.length > 2 ? process.argv.slice(2) : [path.join(root, 'test')])];
const r = spawnSync(process.execPath, args, { stdio: 'inherit', cwd: root, env });
process.exit(r.status ?? 1);
