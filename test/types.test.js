'use strict';
// The type declarations compile and describe the exports the way a host calls them; the
// README's examples type-check under --strict; the named ES-module imports work.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..');
const tsc = require.resolve('typescript/bin/tsc');

test('index.d.ts type-checks against a host that calls every export', () => {
  const r = spawnSync(process.execPath, [tsc, '-p', path.join(__dirname, 'types')], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stdout + r.stderr);
});

test('every TypeScript example of the README compiles under tsc --strict, importing the package by name', () => {
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  const examples = [...readme.matchAll(/^```ts\n([\s\S]*?)^```$/gm)].map((m) => m[1]);
  assert.ok(examples.length >= 8, `only ${examples.length} examples found`);
  // A scratch project beside the build, where 'vatcore' resolves to this package as it would
  // in an application's node_modules.
  const dir = path.join(root, 'build', 'readme-examples');
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(path.join(dir, 'node_modules'), { recursive: true });
  fs.symlinkSync(root, path.join(dir, 'node_modules', 'vatcore'), 'dir');
  const files = examples.map((code, i) => {
    const file = path.join(dir, `example${i + 1}.ts`);
    fs.writeFileSync(file, code);
    return file;
  });
  fs.writeFileSync(path.join(dir, 'tsconfig.json'), JSON.stringify({
    compilerOptions: {
      strict: true, noEmit: true, target: 'ES2022', module: 'node16', moduleResolution: 'node16',
      types: ['node'], typeRoots: [path.join(root, 'node_modules', '@types')],
    },
    files: files.map((f) => path.basename(f)),
  }));
  const r = spawnSync(process.execPath, [tsc, '-p', dir], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stdout + r.stderr);
});

test('named ES-module imports are the addons that require returns', async () => {
  const esm = await import(pathToFileURL(path.join(root, 'index.js')).href);
  const cjs = require('..');
  assert.deepEqual(Object.keys(cjs), ['supportscan', 'minimascan', 'meshkit', 'rasterpack', 'slicekit']);
  for (const name of Object.keys(cjs)) assert.equal(esm[name], cjs[name], name);
  // As an application writes it, in a module of its own.
  const code = "import { supportscan, minimascan, meshkit, rasterpack, slicekit } from 'vatcore';\n"
    + 'console.log([supportscan, minimascan, meshkit, rasterpack, slicekit].map((a) => Object.keys(a).length).join(" "));';
  const dir = path.join(root, 'build', 'esm-app');
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(path.join(dir, 'node_modules'), { recursive: true });
  fs.symlinkSync(root, path.join(dir, 'node_modules', 'vatcore'), 'dir');
  fs.writeFileSync(path.join(dir, 'app.mjs'), code);
  const r = spawnSync(process.execPath, [path.join(dir, 'app.mjs')], { encoding: 'utf8' });
  assert.equal(r.stderr, '');
  assert.equal(r.stdout, '4 4 3 6 3\n');
});
