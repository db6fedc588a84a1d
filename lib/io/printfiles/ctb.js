'use strict';
// CTB (ChiTu boards, magic 0x12FD0086), versions 2 and 3, unencrypted: 7-bit grey RLE layers;
// version 3 puts an 84-byte record of the layer's moves before each layer's data. The
// container is shared with CBDDLP in chitu-file.js.
const { ChituWriter, ChituReader, sniff } = require('./chitu-file');

module.exports = {
  id: 'ctb',
  title: 'ChiTu CTB',
  extensions: ['.ctb'],
  versions: [2, 3],
  defaultVersion: 3,
  greyLevels: (version, antialias) => (antialias > 1 ? 128 : 2),
  needsWords: false,
  sniff: (head, size) => sniff('ctb', head, size),
  async create(file, job) {
    if (job.version !== 2 && job.version !== 3) throw new Error(`CTB version ${job.version} is not written (versions: 2, 3)`);
    return new ChituWriter('ctb', file, job);
  },
  // `options.rasterpack` stands in for the native addon's layer decoder.
  async open(file, options = {}) {
    return new ChituReader('ctb', file, options.rasterpack);
  },
};
