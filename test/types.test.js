'use strict';
// The type declarations compile and describe the exports the way a host calls them; the
// examples of the README and of docs/ type-check under --strict; the named ES-module imports work.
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

// Every ```ts block of the README and of the pages under docs/, by file.
function markdownFiles(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) return markdownFiles(file);
    return entry.name.endsWith('.md') ? [file] : [];
  });
}

function tsExamples(file) {
  const text = fs.readFileSync(file, 'utf8');
  return [...text.matchAll(/^```ts\n([\s\S]*?)^```$/gm)].map((m) => m[1]);
}

test('every TypeScript example of the README and of docs/ compiles under tsc --strict, importing the package by name', () => {
  const docs = [path.join(root, 'README.md'), ...markdownFiles(path.join(root, 'docs'))];
  const examples = new Map(docs.map((file) => [path.relative(root, file), tsExamples(file)]));
  // The README shows every addon; each addon's page shows its own exports.
  const pages = ['README.md', ...['supportscan', 'minimascan', 'meshkit', 'rasterpack', 'slicekit'].map((a) => `docs/api/${a}.md`)];
  for (const page of pages) {
    assert.ok((examples.get(page) ?? []).length >= 1, `no example in ${page}`);
  }
  assert.ok(examples.get('README.md').length >= 5, `only ${examples.get('README.md').length} examples in README.md`);
  // A scratch project beside the build, where 'vatcore' resolves to this package as it would
  // in an application's node_modules.
  const dir = path.join(root, 'build', 'readme-examples');
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(path.join(dir, 'node_modules'), { recursive: true });
  fs.symlinkSync(root, path.join(dir, 'node_modules', 'vatcore'), 'dir');
  const files = [...examples].flatMap(([page, codes]) => codes.map((code, i) => {
    // Named after the page, so a failure says which example it is.
    const file = path.join(dir, `${page.replace(/\.md$/, '').replace(/[\\/]/g, '-')}-${i + 1}.ts`);
    fs.writeFileSync(file, code);
    return file;
  }));
  assert.ok(files.length >= 20, `only ${files.length} examples found`);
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
  assert.equal(r.stdout, '4 4 3 8 4\n');
});
