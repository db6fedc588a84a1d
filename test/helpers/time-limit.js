'use strict';
// Time limits for tests that run child processes or long loops. Under the sanitizers
// (scripts/test-sanitized-host.js preloads the ASan runtime into Node, and every child inherits
// it) the same work takes 2-10 times as long, and much longer on a busy machine, so each limit
// is given for a plain run and scaled here when the ASan runtime is preloaded. A limit exists
// to end a hung child, not to measure speed: keep it a wide margin above the slowest plain run.
// `node --test test/` runs every .js file under test/, this one too: it defines no tests.
const SANITIZED = /libasan/.test(process.env.LD_PRELOAD || '');

// How much longer a run under the sanitizers may take than a plain one.
const SANITIZER_FACTOR = 10;

// `plainMs` in milliseconds, scaled when this process runs under the sanitizers.
function timeLimit(plainMs) {
  return SANITIZED ? plainMs * SANITIZER_FACTOR : plainMs;
}

module.exports = { SANITIZED, SANITIZER_FACTOR, timeLimit };
