#!/usr/bin/env node
// Run inside an application that has installed the vatcore tarball: loads the package as the
// application would (require and named ES-module imports) and calls one export of every addon.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const call = (fn, ...args) => new Promise((resolve, reject) => {
  fn(...args, (...results) => (results[0] instanceof Error ? reject(results[0]) : resolve(results)));
});

async function main() {
  const vatcore = require('vatcore');
  assert.deepEqual(Object.keys(vatcore), ['supportscan', 'minimascan', 'meshkit', 'rasterpack', 'slicekit']);
  const esm = await import('vatcore');
  for (const name of Object.keys(vatcore)) assert.equal(esm[name], vatcore[name], `import { ${name} }`);
  const { supportscan, minimascan, meshkit, rasterpack, slicekit } = esm;

  // Where the addons came from: the package's local build, or its prebuilt binaries.
  const root = path.dirname(require.resolve('vatcore/package.json'));
  const from = fs.existsSync(path.join(root, 'build', 'bin', 'rasterpack.node')) ? 'a source build' : 'the prebuilt binaries';

  const lit = new Uint32Array(6).fill(0xffffffff).buffer;
  const [chitu] = await call(rasterpack.PixelToChituColums, lit, 2, 3, 0, 0, 2, 3);
  assert.deepEqual([...chitu], [0x01, 0x82, 0x01, 0x82]);

  const [hull] = await call(meshkit.QuickHull, new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1]).buffer);
  assert.equal(hull.length, 12 * 4);

  const options = { width: 2, height: 3, numLayer: 1, needBuffer: false };
  supportscan.InitAnalyseSlice({ ...options, addSupport: true, supportStrength: 30, growthStrength: 10,
    strengthTransmited: 1, firstSupportMinStrength: 2, numberOfSamplePerSupport: 10, islandSupportMultiplier: 1.5,
    islandStrengthSupport: 2, smallRadius: 5, bigRadius: 10, strengthOfPlatePixel: 1 });
  const [support] = await call(supportscan.AnalyseSlice, lit, 0);
  assert.equal(support.layer.pixelCount, 6);
  supportscan.CleanPointer();

  minimascan.InitAnalyseSlice({ ...options, miniPixelNumber: 1 });
  const [islands] = await call(minimascan.AnalyseSlice, lit, 0);
  assert.equal(islands.layer.groupCount, 1);
  minimascan.CleanPointer();

  const box = new Float32Array([0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1]);
  const slicer = new slicekit.Slicer(box.buffer, { centreX: 0, centreY: 0, zMin: 0, pitch: 0.1, width: 40, height: 40, layerHeight: 0.5 });
  assert.equal(slicer.check.closed, true);
  const [layer] = await call(slicer.slice.bind(slicer), 0, new ArrayBuffer(40 * 40));
  assert.ok(layer.solid > 0);
  slicer.close();

  console.log(`vatcore loads from ${from}; every addon answers`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
