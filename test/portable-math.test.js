'use strict';
// The cores and layerpack compute the same bits on every platform: no call of a C runtime's
// transcendental function (they round differently on Linux x64, Linux arm64 and Windows), only
// vatcore::pmath (addons/common/include/vatcore/portable_math.h).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.join(__dirname, '..');
const FUNCTIONS = ['sin', 'cos', 'tan', 'asin', 'acos', 'atan', 'atan2', 'sinh', 'cosh', 'tanh', 'asinh', 'acosh', 'atanh',
  'hypot', 'pow', 'exp', 'exp2', 'expm1', 'log', 'log2', 'log10', 'log1p', 'cbrt', 'erf', 'erfc', 'tgamma', 'lgamma', 'sincos'];
// A call, qualified or not, of one of them or of its float or long double form; not a member
// call (x.log()) nor part of a longer name.
const CALL = new RegExp(`(?<![\\w.>])(?:std::)?(?:${FUNCTIONS.join('|')})[fl]?\\s*\\(`);

function sources(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sources(p));
    else if (/\.(cpp|h|hpp)$/.test(entry.name)) out.push(p);
  }
  return out;
}

test('no core calls a C runtime transcendental function', () => {
  const dirs = [
    ...fs.readdirSync(path.join(ROOT, 'addons')).map((a) => path.join(ROOT, 'addons', a, 'src')),
    path.join(ROOT, 'addons', 'common', 'include'),
    path.join(ROOT, 'addons', 'common', 'scan'),
    path.join(ROOT, 'tools', 'layerpack', 'src'),
  ].filter((d) => fs.existsSync(d));
  const found = [];
  for (const file of dirs.flatMap(sources)) {
    if (path.basename(file).startsWith('portable_math')) continue;
    fs.readFileSync(file, 'utf8').split('\n').forEach((line, i) => {
      const code = line.replace(/\/\/.*$/, '').replace(/"(?:[^"\\]|\\.)*"/g, '""');
      if (CALL.test(code)) found.push(`${path.relative(ROOT, file)}:${i + 1}: ${line.trim()}`);
    });
  }
  assert.deepEqual(found, [], `calls that round differently per platform; use vatcore::pmath:\n${found.join('\n')}`);
});

test('the scan recognises the calls it is for', () => {
  const hits = ['std::sin(a)', 'cos (x)', 'std::powf(b, 8)', 'y = hypot(a, b);', 'std::atan2(y, x)'];
  const misses = ['pmath::Sin(a)', 'x.log(1)', 'p->exp(2)', 'cosine(x)', 'std::sqrt(v)', 'Hypot(a, b)', 'sinTable(k)'];
  for (const h of hits) assert.ok(CALL.test(h), h);
  for (const m of misses) assert.ok(!CALL.test(m), m);
});
