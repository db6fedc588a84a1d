'use strict';
// Whether the tests may start child processes. The cross-platform run (scripts/cross/test.js)
// runs each test file under another platform's Node emulated on this machine and names that
// platform in VATCORE_CROSS_TARGET: there a child cannot be relied on (under qemu-user an arm64
// Node cannot start an arm64 program, and under Wine a child's pipes are unreliable), so the
// tests that run one are skipped with the reason below. Everywhere else children are started.
// `node --test test/` runs every .js file under test/, this one too: it defines no tests.
const HERE = `${process.platform}-${process.arch}`;
const CROSS_TARGET = process.env.VATCORE_CROSS_TARGET || '';

// The platforms whose Node runs here under an emulator, and what runs it.
const EMULATED = { 'win32-x64': 'Wine', 'linux-arm64': 'qemu-user' };

if (CROSS_TARGET && CROSS_TARGET !== HERE) {
  // The runner started the wrong Node: the binaries under test would not be the target's.
  throw new Error(`VATCORE_CROSS_TARGET is ${CROSS_TARGET}, but this Node runs on ${HERE}`);
}

function canSpawnChildren() {
  return !(CROSS_TARGET in EMULATED);
}

// For node:test's skip option: false where children run, else why the test is skipped.
const SKIP_CHILDREN = canSpawnChildren() ? false : `starts a child process, which a run under ${EMULATED[CROSS_TARGET]} cannot rely on`;

module.exports = { canSpawnChildren, SKIP_CHILDREN, CROSS_TARGET };
