'use strict';
// Which tests a cross-platform run can hold. scripts/cross/test.js runs the host tests under
// another platform's Node (Windows Node under Wine, arm64 Node under qemu's user-mode emulation)
// and names that platform in VATCORE_CROSS_TARGET. There a test cannot start a child process:
// the emulated Node cannot start another emulated program, and Wine's pipes to children are
// unreliable. Such tests are skipped there with SPAWN_SKIP as the reason; they run natively.
// `node --test test/` runs every .js file under test/, this one too: it defines no tests.

// True when a test may start a child process (of this Node or of another program).
function canSpawnChildren() {
  return !process.env.VATCORE_CROSS_TARGET;
}

// The `skip` option of a test that starts a child: false where it can, else the reason.
function skipUnlessSpawn() {
  return canSpawnChildren() ? false : `starts a child process, which the ${process.env.VATCORE_CROSS_TARGET} run cannot`;
}

module.exports = { canSpawnChildren, skipUnlessSpawn };
