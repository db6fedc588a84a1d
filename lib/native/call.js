'use strict';
// Calling the addons from the host: one way to wait for an asynchronous export, one check
// that an addon is there, one way to time a stage.
const { findAddon } = require('./loader');

// Calls the asynchronous export `fn` with `args` and a callback; resolves with the callback's
// positional results (an array), or rejects with the one Error the addon delivers instead, or
// with the Error the export throws at a bad call.
function callAddon(fn, ...args) {
  return new Promise((resolve, reject) => {
    fn(...args, (...results) => (results[0] instanceof Error ? reject(results[0]) : resolve(results)));
  });
}

// The exports object of addon `name`; throws one Error saying what is wrong and what to do
// when it is not available.
function requireAddon(name) {
  const { addon, problem, fix } = findAddon(name);
  if (!addon) throw new Error(`${problem}; ${fix}`);
  return addon;
}

// Adds the duration of `work()` (a promise or a value) in milliseconds to `ms[name]`, whether
// it succeeds or fails; resolves or rejects as the work does.
async function timed(ms, name, work) {
  const start = process.hrtime.bigint();
  try {
    return await work();
  } finally {
    ms[name] = (ms[name] || 0) + Number(process.hrtime.bigint() - start) / 1e6;
  }
}

// Thrown when a run is interrupted (SIGINT, SIGTERM).
class Interrupted extends Error {
  constructor() {
    super('interrupted');
    this.name = 'Interrupted';
  }
}

// Throws Interrupted once `signal` (an AbortSignal, or none) has been aborted.
const stopIfInterrupted = (signal) => { if (signal?.aborted) throw new Interrupted(); };

module.exports = {
  callAddon, requireAddon, timed, Interrupted, stopIfInterrupted,
};
