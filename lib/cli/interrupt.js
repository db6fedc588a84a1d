'use strict';
// What Ctrl-C (SIGINT) and SIGTERM do to `vatcore slice`. The first stops the run, which then
// removes what it has begun and ends with "interrupted; no output was left half-written". A
// second one, while the run is still cleaning up, ends the program at once, after removing the
// run's private folder and lock, with one line saying what was left. Once the outputs are all
// in place, the program ends at once saying that they are complete: nothing is left to undo.

const INTERRUPTED = 130;

// The one line for an interruption, `state` as below.
function interruptedMessage(state) {
  return state.complete
    ? `interrupted after the outputs were complete; they are in place in ${state.complete}`
    : 'interrupted; no output was left half-written';
}

// The signal handler. `state`: { requested (set here), complete (the output folder once every
// output is in place, else null) }; `abort()` stops the run; `abandon()` removes the private
// folders and locks of the runs under way at once and returns what it could not remove;
// `write(line)` and `exit(status)` as process.stderr.write and process.exit.
function interruptHandler(state, {
  abort, abandon, write, exit,
}) {
  return () => {
    const again = state.requested;
    state.requested = true;
    if (state.complete) {
      write(`vatcore: ${interruptedMessage(state)}\n`);
      exit(INTERRUPTED);
      return;
    }
    if (!again) {
      abort();
      return;
    }
    const left = abandon();
    write(left.length
      ? `vatcore: interrupted again while cleaning up; left ${left.join(', ')}: remove it by hand\n`
      : 'vatcore: interrupted again while cleaning up; the temporary files are removed, no output was left half-written\n');
    exit(INTERRUPTED);
  };
}

module.exports = { interruptHandler, interruptedMessage, INTERRUPTED };
