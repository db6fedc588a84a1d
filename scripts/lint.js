#!/usr/bin/env node
// Checks the C++ sources against the house file names (snake_case), layout (.clang-format) and
// naming (.clang-tidy, identifier naming only), on the compile commands of the build in build/.
//   node scripts/lint.js          check; exits 1 on any difference or naming error
//   node scripts/lint.js --fix    rewrite the sources in the house layout (naming is not fixed)
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const fix = process.argv.includes('--fix');

function tool(name) {
  for (const candidate of [name, `${name}-14`]) {
    if (spawnSync(candidate, ['--version'], { stdio: 'ignore' }).status === 0) return candidate;
  }
  console.error(`vatcore lint: ${name} is missing; install the Debian package ${name}: sudo apt-get install -y ${name}`);
  process.exit(1);
}

const sources = spawnSync('git', ['ls-files', '*.cpp', '*.h'], { cwd: root, encoding: 'utf8' }).stdout
  .split('\n').filter(Boolean);

// File names: snake_case, folders included (`snake_case.cpp`/`.h`).
const misnamed = sources.filter((f) => !/^[a-z0-9_]+(\/[a-z0-9_]+)*\.(cpp|h)$/.test(f));
if (misnamed.length) {
  console.error(misnamed.join('\n'));
  console.error(`vatcore lint: ${misnamed.length} C++ files not named in snake_case`);
  process.exit(1);
}

// Layout.
const clangFormat = tool('clang-format');
const format = spawnSync(clangFormat, [fix ? '-i' : '--dry-run', '--Werror', '--style=file', ...sources],
  { cwd: root, encoding: 'utf8', maxBuffer: 1 << 26 });
if (format.status !== 0) {
  process.stderr.write(format.stderr.split('\n').slice(0, 40).join('\n') + '\n');
  console.error('vatcore lint: the layout differs from .clang-format (node scripts/lint.js --fix rewrites it)');
  process.exit(1);
}

// Naming, on every translation unit of the project that the build compiles.
const commands = path.join(root, 'build', 'compile_commands.json');
if (!fs.existsSync(commands)) {
  console.error('vatcore lint: build/compile_commands.json is missing; run npm run build first');
  process.exit(1);
}
const units = [...new Set(JSON.parse(fs.readFileSync(commands, 'utf8')).map((e) => e.file))]
  .filter((f) => f.startsWith(root + path.sep) && !f.includes(`${path.sep}node_modules${path.sep}`)).sort();
const clangTidy = tool('clang-tidy');
const jobs = os.availableParallelism ? os.availableParallelism() : os.cpus().length;
const chunks = Array.from({ length: jobs }, (_, k) => units.filter((_, i) => i % jobs === k));
const { spawn } = require('node:child_process');
Promise.all(chunks.filter((c) => c.length).map((chunk) => new Promise((resolve) => {
  const child = spawn(clangTidy, ['-p', path.join(root, 'build'), '--quiet', ...chunk], { cwd: root });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.resume();
  child.on('close', () => resolve(out));
}))).then((outputs) => {
  const errors = [...new Set(outputs.join('').split('\n').filter((l) => /error: /.test(l)))].sort();
  if (errors.length) {
    console.error(errors.map((l) => l.replace(root + path.sep, '')).join('\n'));
    console.error(`vatcore lint: ${errors.length} names break .clang-tidy's naming rules`);
    process.exit(1);
  }
  console.log(`vatcore lint: ${sources.length} files in the house layout, ${units.length} units named by the house rules`);
});
