'use strict';
// The package as an application installs it: where the addons are loaded from, and what the
// install step says when it has to build from source on a machine that cannot.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..');
const built = require('../lib/native/loader').LOCAL_BUILD;
// Children load their own copy of the package, from its own folders.
const childEnv = { ...process.env };
delete childEnv.VATCORE_BINARY_DIR;
const target = `${process.platform}-${process.arch}`;
const ADDONS = ['supportscan', 'minimascan', 'meshkit', 'rasterpack', 'slicekit'];

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-package-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

// An installed copy of the package: no tests or benchmarks, the addons in `places`.
function installedCopy(name, places) {
  const copy = path.join(dir, name);
  fs.cpSync(path.join(root, 'lib'), path.join(copy, 'lib'), { recursive: true });
  fs.cpSync(path.join(root, 'scripts'), path.join(copy, 'scripts'), { recursive: true });
  fs.copyFileSync(path.join(root, 'index.js'), path.join(copy, 'index.js'));
  for (const [place, files] of Object.entries(places)) {
    fs.mkdirSync(path.join(copy, place), { recursive: true });
    for (const [file, content] of Object.entries(files)) {
      if (content === 'built') fs.copyFileSync(path.join(built, file), path.join(copy, place, file));
      else fs.writeFileSync(path.join(copy, place, file), content);
    }
  }
  return copy;
}

const allBuilt = Object.fromEntries(ADDONS.map((a) => [`${a}.node`, 'built']));

// Loads the copy in a child process; returns the addon files it loaded, relative to the copy.
function loadedFiles(copy) {
  const r = spawnSync(process.execPath, ['-e', `const v = require(${JSON.stringify(copy)});
    if (Object.keys(v).join() !== 'supportscan,minimascan,meshkit,rasterpack,slicekit') throw new Error('exports');
    console.log(Object.keys(require.cache).filter((k) => k.endsWith('.node')).map((k) => require('path').relative(${JSON.stringify(copy)}, k)).join(' '));`],
  { encoding: 'utf8', env: childEnv });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout.trim().split(' ');
}

test('the addons load from a local build first, then from the prebuilt binaries', () => {
  const prebuilt = installedCopy('prebuilt', { [`prebuilds/${target}`]: allBuilt });
  assert.deepEqual(loadedFiles(prebuilt), ADDONS.map((a) => `prebuilds/${target}/${a}.node`));

  const both = installedCopy('both', { 'build/bin': allBuilt, [`prebuilds/${target}`]: allBuilt });
  assert.deepEqual(loadedFiles(both), ADDONS.map((a) => `build/bin/${a}.node`));

  // A local build that does not load here (made for another machine) is passed over.
  const broken = installedCopy('broken', { 'build/bin': { 'rasterpack.node': 'not an ELF file' }, [`prebuilds/${target}`]: allBuilt });
  assert.deepEqual(loadedFiles(broken), ADDONS.map((a) => `prebuilds/${target}/${a}.node`));
});

test('an addon found nowhere makes the package throw an Error naming it, its load failures and the fix', () => {
  const partial = installedCopy('partial', {
    'build/bin': { 'meshkit.node': 'garbage' },
    [`prebuilds/${target}`]: { 'supportscan.node': 'built', 'minimascan.node': 'built', 'rasterpack.node': 'built' },
  });
  const r = spawnSync(process.execPath, ['-e', `require(${JSON.stringify(partial)})`], { encoding: 'utf8', env: childEnv });
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, new RegExp(`Error: vatcore: the meshkit addon is not available for ${target} \\(no build/bin/meshkit.node `
    + `or prebuilds/${target}/meshkit.node loads; build/bin/meshkit.node: .*\\); run npm rebuild vatcore`));
});

test('a source build on a machine without the build tools names the Debian packages in one line', () => {
  const bare = installedCopy('bare', {});
  // A PATH holding node alone: no cmake, no compiler, no make, no dpkg to ask.
  const bin = path.join(dir, 'bare-bin');
  fs.mkdirSync(bin);
  fs.symlinkSync(process.execPath, path.join(bin, 'node'));
  const r = spawnSync(process.execPath, [path.join(bare, 'scripts', 'install.js')],
    { encoding: 'utf8', env: { ...childEnv, PATH: bin } });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, 'vatcore: building from source needs the Debian packages cmake, g++, make: '
    + 'sudo apt-get install -y cmake g++ make\n');
});

test('on a platform the package has no binaries for, loading and installing name the platform, the needs and the command', () => {
  const needs = 'CMake 3.20 or later, a C++20 compiler (Xcode\'s command line tools) and Qt 5 (for layerpack)';
  const bare = installedCopy('other-platform', {});
  for (const [platform, need] of [['darwin-arm64', needs], ['freebsd-x64', needs.replace(' (Xcode\'s command line tools)', '')]]) {
    const r = spawnSync(process.execPath, ['-e', `require(${JSON.stringify(bare)})`],
      { encoding: 'utf8', env: { ...childEnv, VATCORE_PLATFORM: platform } });
    assert.notEqual(r.status, 0);
    assert.ok(r.stderr.includes(`Error: vatcore: the package has no prebuilt binaries for ${platform} and none were built here; `
      + `a source build there needs ${need}: run npm rebuild vatcore --build-from-source\n`), r.stderr);
  }

  // The install step's source build there: the missing tools and how macOS gets them, no Debian hint.
  const bin = path.join(dir, 'bare-bin-darwin');
  fs.mkdirSync(bin);
  fs.symlinkSync(process.execPath, path.join(bin, 'node'));
  const r = spawnSync(process.execPath, [path.join(bare, 'scripts', 'install.js')],
    { encoding: 'utf8', env: { ...childEnv, PATH: bin, VATCORE_PLATFORM: 'darwin-arm64' } });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, `vatcore: building from source on darwin-arm64 needs ${needs}; missing: cmake, c++, make: `
    + 'xcode-select --install; brew install cmake qt@5\n');
});

test('the install step keeps prebuilt binaries without layerpack only where the package ships none', () => {
  // The addons of this machine stand in for each platform's; no layerpack beside them.
  for (const [platform, builds] of [['win32-x64', false], ['linux-x64', true]]) {
    const copy = installedCopy(`no-layerpack-${platform}`, { [`prebuilds/${platform}`]: allBuilt });
    const r = spawnSync(process.execPath, [path.join(copy, 'scripts', 'install.js')],
      { encoding: 'utf8', env: { ...childEnv, VATCORE_PLATFORM: platform, PATH: path.join(dir, 'bare-bin-darwin') } });
    if (builds) assert.match(r.stderr, /^vatcore: building from source needs the Debian packages/, platform);
    else assert.equal(r.stderr, `vatcore: the prebuilt binaries for ${platform} load here; nothing to build\n`);
    assert.equal(r.status, builds ? 1 : 0, platform);
  }
});
