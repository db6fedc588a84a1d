'use strict';
// How the command ends: its exit statuses, and the handler that turns any failure into one
// line on standard error, never a stack trace.
const { interruptedMessage } = require('./interrupt');

// Exit statuses: 0 done, 1 failed, 2 a usage error (options, arguments), 130 interrupted.
const EXIT = { failed: 1, usage: 2, interrupted: 130 };

// Interruptions of `vatcore slice`: `requested` is set once SIGINT or SIGTERM has asked the run
// to stop (whatever error the run then ends with, a child process that got the same Ctrl-C, the
// program was interrupted); `complete` is the output folder once every output is in place.
const interruption = { requested: false, complete: null };

// Any failure ends the program with one line on standard error, never a stack trace.
const fail = (e) => {
  const interrupted = interruption.requested || (e && e.name === 'Interrupted');
  const message = interrupted ? interruptedMessage(interruption) : (e && e.message ? e.message : String(e)).split('\n')[0];
  process.stderr.write(`vatcore: ${message}\n`);
  process.exit(interrupted ? EXIT.interrupted : EXIT.failed);
};

module.exports = { EXIT, interruption, fail };
