#!/usr/bin/env node
// The package's install step.
//   In a checkout of the repository: builds everything (addons, layerpack, tests, benchmarks).
//   In an installed package: keeps the prebuilt binaries when they load on this machine, and
//   only otherwise (or when asked: VATCORE_BUILD_FROM_SOURCE=1, or npm's build-from-source
//   setting) builds the addons and layerpack from the shipped sources into build/bin/.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  ADDONS, TARGET, PREBUILT, inCheckout, sourceBuildNeeds,
} = require('../lib/native/loader');

const root = path.resolve(__dirname, '..');

function fail(message) {
  console.error(`vatcore: ${message}`);
  process.exit(1);
}

function run(cmd, args) {
  const r = spawnSync(cmd, args, { stdio: 'inherit', cwd: root });
  if (r.error) fail(`cannot run ${cmd}: ${r.error.message}`);
  if (r.status !== 0) process.exit(r.status ?? 1);
}

// Whether every prebuilt addon loads, tried in a child process so that a binary this machine
// cannot load never takes the installer down with it. layerpack must be there too, except on
// a platform whose package ships without it.
function prebuiltLoads() {
  const dir = path.join(root, 'prebuilds', TARGET);
  const files = ADDONS.map((name) => path.join(dir, `${name}.node`));
  const layerpack = PREBUILT[TARGET]?.layerpack !== false;
  if (!files.every((f) => fs.existsSync(f)) || (layerpack && !fs.existsSync(path.join(dir, 'layerpack')))) return false;
  const r = spawnSync(process.execPath, ['-e', `for (const f of ${JSON.stringify(files)}) require(f);`],
    { stdio: ['ignore', 'ignore', 'pipe'], encoding: 'utf8' });
  if (r.status !== 0) console.error(`vatcore: the prebuilt binaries for ${TARGET} do not load here: ${r.stderr.trim().split('\n')[0]}`);
  return r.status === 0;
}

function have(cmd, args = ['--version']) {
  return spawnSync(cmd, args, { stdio: 'ignore' }).status === 0;
}

// The tools a source build needs, checked up front so that what is missing is named in one line
// with the way to install it: on Linux the Debian packages (Qt 5's asked of dpkg where it is
// there to ask); on macOS Xcode's command line tools and Homebrew's packages; elsewhere the
// tools alone.
function checkBuildPackages() {
  if (!TARGET.startsWith('linux-')) {
    const missing = ['cmake', 'c++', 'make'].filter((cmd) => !have(cmd));
    if (!missing.length) return;
    const how = TARGET.startsWith('darwin-')
      ? `: ${missing.some((cmd) => cmd !== 'cmake') ? 'xcode-select --install; ' : ''}brew install cmake qt@5`
      : '';
    fail(`building from source on ${TARGET} needs ${sourceBuildNeeds()}; missing: ${missing.join(', ')}${how}`);
  }
  const needed = [['cmake', 'cmake'], ['g++', 'g++'], ['make', 'make']];
  const missing = needed.filter(([cmd]) => !have(cmd)).map(([, pkg]) => pkg);
  if (have('dpkg-query', ['--version'])) {
    for (const pkg of ['qtbase5-dev']) {
      const r = spawnSync('dpkg-query', ['-W', '-f=${Status}', pkg], { encoding: 'utf8' });
      if (!/install ok installed/.test(r.stdout || '')) missing.push(pkg);
    }
  }
  if (missing.length) {
    fail(`building from source needs the Debian package${missing.length > 1 ? 's' : ''} ${missing.join(', ')}: `
      + `sudo apt-get install -y ${missing.join(' ')}`);
  }
}

function sourceBuild() {
  checkBuildPackages();
  const buildDir = path.join(root, 'build');
  const args = ['--log-level=WARNING', '-S', root, '-B', buildDir, '-DCMAKE_BUILD_TYPE=Release',
    '-DVATCORE_TESTS=OFF', '-DVATCORE_BENCH=OFF'];
  if (!fs.existsSync(path.join(buildDir, 'CMakeCache.txt')) && have('ninja')) args.push('-G', 'Ninja');
  console.error(`vatcore: building the addons and layerpack from source for ${TARGET} (a few minutes)`);
  run('cmake', args);
  const jobs = String(os.availableParallelism ? os.availableParallelism() : os.cpus().length);
  run('cmake', ['--build', buildDir, '--parallel', jobs]);
}

if (inCheckout()) {
  run(process.execPath, [path.join(__dirname, 'build.js')]);
} else if (process.env.VATCORE_BUILD_FROM_SOURCE === '1' || process.env.npm_config_build_from_source === 'true'
           || !prebuiltLoads()) {
  sourceBuild();
} else {
  console.error(`vatcore: the prebuilt binaries for ${TARGET} load here; nothing to build`);
}
