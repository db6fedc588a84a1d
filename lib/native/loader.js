'use strict';
// Finds the native parts of the package: the five addons and the layerpack program.
//
// Where they are looked for, in order:
//   build/bin/                      a local build (npm run build in a checkout, or the source
//                                   build of an install on a machine the prebuilt binaries
//                                   do not suit); the sanitized test run puts its own build
//                                   here instead, by naming it in VATCORE_BINARY_DIR
//   prebuilds/<platform>-<arch>/    the binaries shipped in the package
// The first file that exists and loads wins; one that exists but fails to load (built for
// another machine) is passed over, and its failure is kept for the message.
//
// The platform is this machine's, or the one VATCORE_PLATFORM names (<platform>-<arch>): what
// the package does on a platform it is not running on can then be tried here.
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.join(__dirname, '..', '..');
const TARGET = process.env.VATCORE_PLATFORM || `${process.platform}-${process.arch}`;
// The platforms the package ships prebuilt binaries for, and whether layerpack is among them
// (the Windows package holds the addons alone: no Qt 5 build for it).
const PREBUILT = { 'linux-x64': { layerpack: true }, 'linux-arm64': { layerpack: true }, 'win32-x64': { layerpack: false } };
const ADDONS = ['supportscan', 'minimascan', 'meshkit', 'rasterpack', 'slicekit'];
const LOCAL_BUILD = process.env.VATCORE_BINARY_DIR ? path.resolve(process.env.VATCORE_BINARY_DIR) : path.join(ROOT, 'build', 'bin');
const PLACES = [path.relative(ROOT, LOCAL_BUILD), path.join('prebuilds', TARGET)];

// In a checkout the fix is a build; in an installed package, a rebuild of the package (which
// takes the prebuilt binaries when they load, and builds from source otherwise).
function inCheckout() {
  return fs.existsSync(path.join(ROOT, 'test')) && fs.existsSync(path.join(ROOT, 'bench'));
}

function fixHint() {
  return inCheckout() ? 'run npm run build' : 'run npm rebuild vatcore (it builds from source where the prebuilt binaries do not load)';
}

// What a source build needs on `target`, as one phrase.
function sourceBuildNeeds(target = TARGET) {
  const compiler = target.startsWith('darwin-') ? 'a C++20 compiler (Xcode\'s command line tools)' : 'a C++20 compiler';
  return `CMake 3.20 or later, ${compiler} and Qt 5 (for layerpack)`;
}

// The command that builds the package from source: in a checkout, its build; in an installed
// package, npm's rebuild of it with the build-from-source setting (which the install step
// honours).
function sourceBuildCommand() {
  return inCheckout() ? 'npm run build' : 'npm rebuild vatcore --build-from-source';
}

// The one-line problem of a platform the package has no binaries for: neither a prebuilds
// folder of its own nor a local build. null on any other platform, where each missing addon
// is named on its own.
function platformProblem(target = TARGET) {
  if (PREBUILT[target] || fs.existsSync(path.join(ROOT, 'prebuilds', target))) return null;
  if (ADDONS.some((name) => fs.existsSync(path.join(LOCAL_BUILD, `${name}.node`)))) return null;
  return `the package has no prebuilt binaries for ${target} and none were built here; `
    + `a source build there needs ${sourceBuildNeeds(target)}: run ${sourceBuildCommand()}`;
}

const found = new Map();

// { addon, problem, fix, error }: the addon's exports object; or null, what is wrong, what to
// do about it, and both as one Error.
function findAddon(name) {
  if (found.has(name)) return found.get(name);
  const failures = [];
  let result = null;
  for (const place of PLACES) {
    const file = path.join(ROOT, place, `${name}.node`);
    if (!fs.existsSync(file)) continue;
    try {
      result = { addon: require(file), error: null };
      break;
    } catch (e) {
      failures.push(`${path.join(place, `${name}.node`)}: ${String(e.message).split('\n')[0]}`);
    }
  }
  if (!result && !failures.length) {
    const problem = platformProblem();
    if (problem) result = { addon: null, problem, fix: `run ${sourceBuildCommand()}`, error: new Error(`vatcore: ${problem}`) };
  }
  if (!result) {
    const where = PLACES.map((p) => path.join(p, `${name}.node`)).join(' or ');
    const detail = failures.length ? `; ${failures.join('; ')}` : '';
    const problem = `the ${name} addon is not available for ${TARGET} (no ${where} loads${detail})`;
    result = { addon: null, problem, fix: fixHint(), error: new Error(`vatcore: ${problem}; ${fixHint()}`) };
  }
  found.set(name, result);
  return result;
}

// The addon's exports object; throws the Error of findAddon when it is not available.
function loadAddon(name) {
  const { addon, error } = findAddon(name);
  if (!addon) throw error;
  return addon;
}

// The path of a native program (layerpack), or null when there is none.
function programPath(name) {
  for (const place of PLACES) {
    const file = path.join(ROOT, place, name);
    if (fs.existsSync(file)) return file;
  }
  return null;
}

// Whether the package for this platform ships without the program `name`, and none was built
// here: the outputs that need it are then left out of a run, and the rest is written.
function programNotShipped(name) {
  return PREBUILT[TARGET]?.[name] === false && !programPath(name);
}

// The one line for an output that is not written because the package lacks `name`.
function notShippedMessage(name, output) {
  return `${output} needs ${name}, which the vatcore package for ${TARGET} lacks: it is not written (every other output is)`;
}

function missingProgramMessage(name) {
  return `the ${name} program is not available for ${TARGET} (no ${PLACES.map((p) => path.join(p, name)).join(' or ')}); ${fixHint()}`;
}

// layerpack links Qt 5 Core and Gui. Qt Core comes with the Debian package libqt5core5a;
// everything else it needs at run time (Qt Gui and the libraries under it) comes with
// libqt5gui5, which also brings libqt5core5a.
const QT_CORE = 'libQt5Core.so.5';

// For a program that could not start because a shared library is missing (the dynamic
// loader's message on standard error), a one-line explanation naming the Debian package to
// install; null for any other failure.
function explainMissingLibrary(stderr) {
  const m = /error while loading shared libraries: ([^:\s]+)/.exec(stderr || '');
  if (!m) return null;
  const pkg = m[1] === QT_CORE ? 'libqt5core5a' : 'libqt5gui5';
  return `the layerpack program cannot start: ${m[1]} of the Qt 5 runtime is missing; `
    + `install the Debian package ${pkg}: sudo apt-get install -y ${pkg}`;
}

module.exports = {
  ADDONS, TARGET, PREBUILT, LOCAL_BUILD, findAddon, loadAddon, programPath, missingProgramMessage, explainMissingLibrary, inCheckout,
  sourceBuildNeeds, sourceBuildCommand, platformProblem, programNotShipped, notShippedMessage,
};
