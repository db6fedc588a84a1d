#!/usr/bin/env node
// Builds the release binaries that the package ships: the five addons and layerpack, without
// tests or benchmarks, with libstdc++ and libgcc linked in and symbols stripped, into
// prebuilds/<platform>-<arch>/. Checks that each one needs no C++ runtime of the machine.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { ADDONS, TARGET } = require('../lib/native/loader');

const root = path.resolve(__dirname, '..');
const buildDir = path.join(root, 'build-prebuild');
const outDir = path.join(root, 'prebuilds', TARGET);

function run(cmd, args, options = {}) {
  const r = spawnSync(cmd, args, { stdio: 'inherit', cwd: root, ...options });
  if (r.error) {
    console.error(`vatcore prebuild: cannot run ${cmd}: ${r.error.message}`);
    process.exit(1);
  }
  if (r.status !== 0) process.exit(r.status ?? 1);
  return r;
}

const configure = ['--log-level=WARNING', '-S', root, '-B', buildDir, '-DCMAKE_BUILD_TYPE=Release',
  '-DVATCORE_TESTS=OFF', '-DVATCORE_BENCH=OFF', '-DVATCORE_STATIC_RUNTIME=ON', '-DCMAKE_EXE_LINKER_FLAGS=-s',
  '-DCMAKE_MODULE_LINKER_FLAGS=-s'];
if (!fs.existsSync(path.join(buildDir, 'CMakeCache.txt'))
    && spawnSync('ninja', ['--version'], { stdio: 'ignore' }).status === 0) configure.push('-G', 'Ninja');
run('cmake', configure);
const jobs = String(os.availableParallelism ? os.availableParallelism() : os.cpus().length);
run('cmake', ['--build', buildDir, '--parallel', jobs, '--target',
  ...ADDONS.map((name) => `${name}_addon`), 'layerpack']);

fs.rmSync(outDir, { recursive: true, force: true });
fs.mkdirSync(outDir, { recursive: true });
for (const file of [...ADDONS.map((name) => `${name}.node`), 'layerpack']) {
  const target = path.join(outDir, file);
  fs.copyFileSync(path.join(buildDir, 'bin', file), target);
  fs.chmodSync(target, 0o755);
  // Nothing of the C++ runtime may be needed from the machine (layerpack's Qt libraries bring
  // their own; what the file itself names is what counts).
  const needed = spawnSync('readelf', ['-d', target], { encoding: 'utf8' }).stdout || '';
  if (/NEEDED.*\[(libstdc\+\+|libgcc_s)/.test(needed)) {
    console.error(`vatcore prebuild: ${file} still needs the machine's C++ runtime:\n${needed}`);
    process.exit(1);
  }
  console.log(`prebuilds/${TARGET}/${file}  ${(fs.statSync(target).size / 1024).toFixed(0)} kB`);
}
