'use strict';
// slicekit's pre-print checks over a print's layers, bottom up: suction cups, resin traps, peel
// jumps and thin features (see PrintCheck in docs/api/slicekit.md).
const { callAddon } = require('../native/call');

class PrintChecks {
  // `options`: { width, height, x0, y0, x1, y1, cavities, thinWidth, thinMinPixels, peelFactor,
  // peelMinPixels, minTrapPixels, minCupPixels }; bad options throw at once.
  constructor(slicekit, options) {
    this.check = new slicekit.PrintCheck(options);
  }

  // Resolves to { layer (1-based), solid, peel, cups, traps, thin }: the findings that ended
  // with the layer below, and this layer's peel jump or null. Layers in order from 0; the plane
  // (a BigUint64Array or any view) is copied before this returns.
  async add(index, solidBits) {
    const [result] = await callAddon((...args) => this.check.add(...args), index, solidBits);
    return result;
  }

  // Resolves to { cups, traps, thin } that reach the last layer; add throws afterwards.
  async finish() {
    const [result] = await callAddon((...args) => this.check.finish(...args));
    return result;
  }

  close() { this.check.close(); }
}

module.exports = { PrintChecks };
