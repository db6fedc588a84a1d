'use strict';
// The same whole calls from the host on each platform's prebuilt binaries: natively
// (prebuilds/linux-x64, else build/bin), under Wine (prebuilds/win32-x64 with Windows Node) and
// under qemu-user (prebuilds/linux-arm64 with arm64 Node), in one run, as ratios against the
// native time. The calls: minimascan's AnalyseSlice over the 3840 × 2400 sample layer (set up
// once, one layer more on the stack each call) and meshkit's QuickHull of 10^5 points on a
// sphere. Figures: medians of five rounds; what an emulator costs, not what the platform would.
//   node bench/cross-platform.bench.js            every platform whose binaries are there
//   node bench/cross-platform.bench.js --measure OUT.json   (run on one platform by the above)
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..');
const ROUNDS = 5;

async function measure(out) {
  const { minimascan, meshkit } = require('..');
  const { readLayerPng } = require('../lib/io/png');
  const { call, timePerCall } = require('./host-calls');

  const layer = readLayerPng(path.join(root, 'samples', 'layer.png'));
  minimascan.InitAnalyseSlice({ width: layer.width, height: layer.height, numLayer: 100000, needBuffer: false, miniPixelNumber: 10 });
  let index = 0;
  const scanMs = await timePerCall(() => call(minimascan.AnalyseSlice, layer.pixels, index++), 3, ROUNDS);
  minimascan.CleanPointer();

  // Points on a sphere (a golden-angle spiral), every one a hull vertex.
  const n = 100000;
  const points = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const z = 1 - (2 * i + 1) / n;
    const r = Math.sqrt(1 - z * z);
    const a = i * 2.399963229728653;
    points.set([r * Math.cos(a), r * Math.sin(a), z], 3 * i);
  }
  const hullMs = await timePerCall(() => call(meshkit.QuickHull, points.buffer.slice(0)), 1, ROUNDS);
  fs.writeFileSync(out, JSON.stringify({ platform: `${process.platform}-${process.arch}`, scanMs, hullMs }));
}

function compare() {
  const { runNode, stopWine, scratchDir } = require('../scripts/cross/hosts');
  const hasAddons = (dir) => fs.existsSync(path.join(dir, 'minimascan.node')) && fs.existsSync(path.join(dir, 'meshkit.node'));
  const prebuilt = (target) => path.join(root, 'prebuilds', target);
  const native = hasAddons(prebuilt('linux-x64')) ? prebuilt('linux-x64') : path.join(root, 'build', 'bin');
  const runs = [['linux-x64', native, 'native'], ['win32-x64', prebuilt('win32-x64'), 'Wine'],
    ['linux-arm64', prebuilt('linux-arm64'), 'qemu-user']];
  const rows = [];
  try {
    for (const [target, dir, how] of runs) {
      if (!hasAddons(dir)) {
        console.log(`${target}: no binaries in ${path.relative(root, dir)}; skipped`);
        continue;
      }
      const out = path.join(scratchDir(), `bench-${target}.json`);
      fs.rmSync(out, { force: true });
      const env = { ...process.env, VATCORE_BINARY_DIR: dir, VATCORE_CROSS_TARGET: target };
      const r = runNode(target, [path.relative(root, __filename), '--measure', out], { cwd: root, env });
      if (r.status !== 0 || !fs.existsSync(out)) {
        console.log(`${target}: failed (status ${r.status})\n${r.stderr.trim().split('\n').slice(-10).join('\n')}`);
        continue;
      }
      rows.push({ target, how, ...JSON.parse(fs.readFileSync(out, 'utf8')) });
    }
  } finally {
    stopWine();
  }
  const base = rows.find((row) => row.target === 'linux-x64');
  console.log('platform      run by      layer scan 3840 x 2400        QuickHull 10^5 points');
  for (const row of rows) {
    const ratio = (ms, baseMs) => (base ? `${(ms / baseMs).toFixed(2)} x native` : '');
    console.log(`${row.target.padEnd(13)} ${row.how.padEnd(11)} ${row.scanMs.toFixed(1).padStart(8)} ms ${ratio(row.scanMs, base && base.scanMs).padEnd(16)}`
      + `${row.hullMs.toFixed(1).padStart(8)} ms ${ratio(row.hullMs, base && base.hullMs)}`);
  }
}

const at = process.argv.indexOf('--measure');
if (at !== -1) {
  measure(process.argv[at + 1]).catch((e) => {
    console.error(e);
    process.exit(1);
  });
} else {
  compare();
}
