'use strict';
// CBDDLP (ChiTu boards, magic 0x12FD0019), version 2: 1-bit RLE layers, one complete image per
// anti-aliasing level set (1, 2, 4 or 8 sets; a pixel's grey is the count of sets it is lit in).
// The container is shared with CTB in chitu-file.js.
const { ChituWriter, ChituReader, sniff, levelSetsFor } = require('./chitu-file');

module.exports = {
  id: 'cbddlp',
  title: 'ChiTu CBDDLP',
  extensions: ['.cbddlp'],
  versions: [2],
  defaultVersion: 2,
  // Dark plus one grey a level set.
  greyLevels: (version, antialias) => levelSetsFor(antialias) + 1,
  needsWords: true,
  levelSets: levelSetsFor,
  sniff: (head, size) => sniff('cbddlp', head, size),
  async create(file, job) {
    if (job.version !== 2) throw new Error(`CBDDLP version ${job.version} is not written (versions: 2)`);
    return new ChituWriter('cbddlp', file, job);
  },
  // `options.rasterpack` stands in for the native addon's layer decoder.
  async open(file, options = {}) {
    return new ChituReader('cbddlp', file, options.rasterpack);
  },
};
