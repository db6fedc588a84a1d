'use strict';
// The five addons, each exactly its native exports object. Each is loaded from a local build
// (build/bin/) or else from the prebuilt binaries of the package (prebuilds/<platform>-<arch>/);
// an addon found nowhere throws an Error naming it and the fix.
const { loadAddon } = require('./lib/native/loader');

// Assigned one by one under their own names, so Node's ES-module loader sees the named exports.
exports.supportscan = loadAddon('supportscan');
exports.minimascan = loadAddon('minimascan');
exports.meshkit = loadAddon('meshkit');
exports.rasterpack = loadAddon('rasterpack');
exports.slicekit = loadAddon('slicekit');
