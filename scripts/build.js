#!/usr/bin/env node
// Configures (once) and builds the CMake project.
//   node scripts/build.js             release build in build/ (addons, layerpack, tests, benchmarks)
//   node scripts/build.js --sanitize  C++ tests, addons and layerpack with ASan and UBSan, in build-sanitize/
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const sanitize = process.argv.includes('--sanitize');
const buildDir = path.join(root, sanitize ? 'build-sanitize' : 'build');

// ccache, where installed, compiles through a cache that build/, build-prebuild/ and any other
// folder of the same sources share: CCACHE_BASEDIR (the repository, unless set) makes the
// compile commands of two build folders alike where they differ only in where they are.
const env = { ...process.env, CCACHE_BASEDIR: process.env.CCACHE_BASEDIR || root };

function run(cmd, args) {
  const r = spawnSync(cmd, args, { stdio: 'inherit', cwd: root, env });
  if (r.error) {
    console.error(`vatcore build: cannot run ${cmd}: ${r.error.message}`);
    process.exit(1);
  }
  if (r.status !== 0) process.exit(r.status ?? 1);
}

function have(cmd) {
  return spawnSync(cmd, ['--version'], { stdio: 'ignore' }).status === 0;
}

// Configure every time (quick once cached): a subsystem folder that appeared since the last
// build is picked up.
{
  const args = ['-S', root, '-B', buildDir];
  const fresh = !fs.existsSync(path.join(buildDir, 'CMakeCache.txt'));
  if (fresh && have('ninja')) args.push('-G', 'Ninja');
  if (fresh && have('ccache')) args.push('-DCMAKE_CXX_COMPILER_LAUNCHER=ccache', '-DCMAKE_C_COMPILER_LAUNCHER=ccache');
  if (sanitize) {
    args.push('-DCMAKE_BUILD_TYPE=RelWithDebInfo', '-DVATCORE_SANITIZE=ON', '-DVATCORE_ADDONS=ON',
              '-DVATCORE_BENCH=OFF');
  } else {
    args.push('-DCMAKE_BUILD_TYPE=Release', '-DCMAKE_EXPORT_COMPILE_COMMANDS=ON');
  }
  run('cmake', ['--log-level=WARNING', ...args]);
}
run('cmake', ['--build', buildDir, '--parallel', '2']);
