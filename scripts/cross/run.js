#!/usr/bin/env node
// Runs another platform's Node here (Windows x64 under Wine, Linux arm64 under qemu) in the
// current folder, passes on what it wrote to standard output and error, and exits with its
// status:
//   node scripts/cross/run.js TARGET [node arguments ...]
'use strict';
const { TARGETS, runNode, stopWine } = require('./hosts');

const [target, ...args] = process.argv.slice(2);
if (!TARGETS.includes(target)) {
  console.error(`vatcore cross: give a target first, one of ${TARGETS.join(', ')}`);
  process.exit(2);
}
let r;
try {
  r = runNode(target, args);
} finally {
  if (target === 'win32-x64') stopWine();
}
process.stdout.write(r.stdout);
process.stderr.write(r.stderr);
if (r.error) console.error(`vatcore cross: ${target} Node did not finish: ${r.error.message}`);
process.exit(r.status ?? 1);
