#!/usr/bin/env node
// Builds the release binaries that the package ships: the five addons (and layerpack where the
// target has Qt 5), without tests or benchmarks, with the C++ runtime linked in and symbols
// stripped, into prebuilds/<platform>-<arch>/. Checks that each one needs no C++ runtime of the
// machine it runs on.
//   node scripts/prebuild.js                  this machine's platform
//   node scripts/prebuild.js --target T ...   linux-x64, linux-arm64 or win32-x64 (cross-compiled)
//   node scripts/prebuild.js --all            all three
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { ADDONS, TARGET } = require('../lib/native/loader');

const root = path.resolve(__dirname, '..');

// What each target builds with. A cross target names its CMake toolchain file.
const TARGETS = {
  'linux-x64': { toolchain: null, layerpack: true, format: 'elf' },
  'linux-arm64': { toolchain: 'linux-arm64', layerpack: true, format: 'elf' },
  'win32-x64': { toolchain: 'win32-x64', layerpack: false, format: 'pe' },
};

function fail(message) {
  console.error(`vatcore prebuild: ${message}`);
  process.exit(1);
}

// Compiled through ccache where it is installed (as scripts/build.js does): build-prebuild/
// compiles the objects build/ compiled already.
const env = { ...process.env, CCACHE_BASEDIR: process.env.CCACHE_BASEDIR || root };
const ccache = spawnSync('ccache', ['--version'], { stdio: 'ignore' }).status === 0;

function run(cmd, args, options = {}) {
  const r = spawnSync(cmd, args, { stdio: 'inherit', cwd: root, env, ...options });
  if (r.error) fail(`cannot run ${cmd}: ${r.error.message}`);
  if (r.status !== 0) process.exit(r.status ?? 1);
  return r;
}

function parseTargets(argv) {
  if (argv.includes('--all')) return Object.keys(TARGETS);
  const targets = [];
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--target' && i + 1 < argv.length) targets.push(argv[++i]);
    else fail(`unknown argument ${argv[i]}; use --target ${Object.keys(TARGETS).join('|')} or --all`);
  }
  for (const t of targets) if (!TARGETS[t]) fail(`unknown target ${t}; one of ${Object.keys(TARGETS).join(', ')}`);
  return targets.length ? targets : [TARGET];
}

// The libraries a binary names that a machine of its platform may lack: the C++ runtime.
function runtimeProblem(file, format) {
  if (format === 'elf') {
    const needed = spawnSync('readelf', ['-d', file], { encoding: 'utf8' }).stdout || '';
    return /NEEDED.*\[(libstdc\+\+|libgcc_s)/.test(needed) ? needed : null;
  }
  const dump = spawnSync('x86_64-w64-mingw32-objdump', ['-p', file], { encoding: 'utf8' }).stdout || '';
  const dlls = [...dump.matchAll(/DLL Name: (\S+)/g)].map((m) => m[1]);
  const foreign = dlls.filter((d) => /^(libstdc\+\+|libgcc|libwinpthread)/i.test(d));
  return foreign.length ? `it imports ${foreign.join(', ')} (all DLLs: ${dlls.join(', ')})` : null;
}

function build(target) {
  const config = TARGETS[target];
  const buildDir = path.join(root, target === TARGET && !config.toolchain ? 'build-prebuild' : `build-prebuild-${target}`);
  const outDir = path.join(root, 'prebuilds', target);
  const configure = ['--log-level=WARNING', '-S', root, '-B', buildDir, '-DCMAKE_BUILD_TYPE=Release',
    '-DVATCORE_TESTS=OFF', '-DVATCORE_BENCH=OFF', '-DVATCORE_STATIC_RUNTIME=ON', '-DCMAKE_EXE_LINKER_FLAGS=-s',
    '-DCMAKE_MODULE_LINKER_FLAGS=-s', `-DVATCORE_LAYERPACK=${config.layerpack ? 'ON' : 'OFF'}`];
  if (config.toolchain) configure.push(`-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'toolchains', `${config.toolchain}.cmake`)}`);
  const fresh = !fs.existsSync(path.join(buildDir, 'CMakeCache.txt'));
  if (fresh && spawnSync('ninja', ['--version'], { stdio: 'ignore' }).status === 0) configure.push('-G', 'Ninja');
  if (fresh && ccache) configure.push('-DCMAKE_CXX_COMPILER_LAUNCHER=ccache', '-DCMAKE_C_COMPILER_LAUNCHER=ccache');
  run('cmake', configure);
  const jobs = String(os.availableParallelism ? os.availableParallelism() : os.cpus().length);
  const files = [...ADDONS.map((name) => `${name}.node`), ...(config.layerpack ? ['layerpack'] : [])];
  run('cmake', ['--build', buildDir, '--parallel', jobs, '--target',
    ...ADDONS.map((name) => `${name}_addon`), ...(config.layerpack ? ['layerpack'] : [])]);

  fs.rmSync(outDir, { recursive: true, force: true });
  fs.mkdirSync(outDir, { recursive: true });
  for (const file of files) {
    const dest = path.join(outDir, file);
    fs.copyFileSync(path.join(buildDir, 'bin', file), dest);
    fs.chmodSync(dest, 0o755);
    // Nothing of the C++ runtime may be needed from the machine (layerpack's Qt libraries bring
    // their own; what the file itself names is what counts).
    const problem = runtimeProblem(dest, config.format);
    if (problem) fail(`${file} for ${target} still needs the machine's C++ runtime: ${problem}`);
    console.log(`prebuilds/${target}/${file}  ${(fs.statSync(dest).size / 1024).toFixed(0)} kB`);
  }
}

for (const target of parseTargets(process.argv.slice(2))) build(target);
