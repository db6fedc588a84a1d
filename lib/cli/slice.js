'use strict';
// `vatcore slice`: runs the pipeline on the command's options, stopping on Ctrl-C or SIGTERM,
// and prints the summary's lines (and the summary as JSON with --json).
const path = require('node:path');
const { interruptHandler } = require('./interrupt');
const { sliceRequest } = require('./slice-options');
const { summaryLines } = require('./summary-lines');
const { progressMode } = require('./progress');
const { sliceModel, removePartials } = require('../pipeline');

// The signal handler of the run (`interruption` as in exit.js), installed for SIGINT and
// SIGTERM; returns the AbortController the run stops by.
function handleInterrupts(interruption) {
  const controller = new AbortController();
  const interrupt = interruptHandler(interruption, {
    abort: () => controller.abort(),
    abandon: removePartials,
    write: (line) => process.stderr.write(line),
    exit: (status) => process.exit(status),
  });
  process.on('SIGINT', interrupt);
  process.on('SIGTERM', interrupt);
  return controller;
}

// Slices `model` as the options of the command `slice` ask. `v8Flags`: the flags the layer
// image threads set again as they start.
async function runSlice(model, options, slice, { interruption, v8Flags }) {
  const controller = handleInterrupts(interruption);
  const human = options.json ? process.stderr : process.stdout;
  const summary = await sliceModel({
    ...sliceRequest(model, options, slice),
    signal: controller.signal,
    progressMode: progressMode(process.stderr, { quiet: options.quiet }),
    onWarning: (w) => process.stderr.write(`vatcore: warning: ${w}\n`),
    onComplete: (s) => { interruption.complete = path.dirname(s.outputs.summary); },
    v8Flags,
  });
  for (const line of summaryLines(summary)) human.write(`${line}\n`);
  if (options.json) process.stdout.write(JSON.stringify(summary, null, 2) + '\n');
}

module.exports = { runSlice };
