'use strict';
// The value parsers of the command's options: each takes the text given on the command line
// and returns the value, or throws commander's InvalidArgumentError with the one-line reason.
const { InvalidArgumentError } = require('commander');
const { OPTIONAL_STAGES } = require('../pipeline');
const { PRINTERS } = require('../pipeline/printers');
const { ANTIALIAS_LEVELS } = require('../native/slicer');
const { parseFormats } = require('../io/formats');

// A decimal number as people write it (no hexadecimal, no "Infinity", nothing after it).
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;
const decimal = (what, v) => {
  const n = Number(v);
  if (!DECIMAL.test(String(v).trim()) || !Number.isFinite(n)) throw new InvalidArgumentError(`${what} must be a number, not "${v}".`);
  return n;
};
const positive = (what) => (v) => {
  const n = decimal(what, v);
  if (n <= 0) throw new InvalidArgumentError(`${what} must be a number above 0, not ${v}.`);
  return n;
};
const within = (what, min, max, unit = '') => (v) => {
  const n = decimal(what, v);
  if (n < min || n > max) throw new InvalidArgumentError(`${what} must be ${min} to ${max}${unit}, not ${v}.`);
  return n;
};
const whole = (what, min, max) => (v) => {
  const n = decimal(what, v);
  if (!Number.isInteger(n) || n < min || n > max) throw new InvalidArgumentError(`${what} must be a whole number from ${min} to ${max}, not ${v}.`);
  return n;
};
const numbers = (what, count) => (v) => {
  const parts = String(v).split(',');
  if (parts.length !== count) throw new InvalidArgumentError(`${what} takes ${count} numbers separated by commas, not "${v}".`);
  return parts.map((p) => decimal(what, p));
};
const stages = (v) => {
  const names = v.split(',').map((s) => s.trim()).filter(Boolean);
  for (const n of names) if (!OPTIONAL_STAGES[n]) throw new InvalidArgumentError(`stages are ${Object.keys(OPTIONAL_STAGES).join(', ')}.`);
  return new Set(names);
};
const antialiasLevels = (v) => {
  const n = Number(v);
  if (!/^\s*\d+\s*$/.test(v) || !ANTIALIAS_LEVELS.includes(n)) throw new InvalidArgumentError(`the grey levels are ${ANTIALIAS_LEVELS.join(', ')}.`);
  return n;
};
const formatList = (v) => {
  try {
    return parseFormats(v);
  } catch (e) {
    throw new InvalidArgumentError(`${e.message}.`);
  }
};
// An output folder: any name but the empty one (which would mean the current folder unasked).
const folderName = (v) => {
  if (v === '') throw new InvalidArgumentError('the output folder must be named (use . for the current folder).');
  return v;
};
const printerName = (v) => {
  if (!Object.prototype.hasOwnProperty.call(PRINTERS, v)) throw new InvalidArgumentError(`unknown printer "${v}" (known: ${Object.keys(PRINTERS).join(', ')}).`);
  return v;
};

module.exports = {
  decimal, positive, within, whole, numbers, stages, antialiasLevels, formatList, folderName, printerName,
};
