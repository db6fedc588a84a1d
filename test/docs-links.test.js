'use strict';
// The documentation's relative links: every `[text](path)` and `[text](path#anchor)` in the
// pages below names a file or folder that exists, and every `#anchor` into a Markdown page names
// one of its headings, by GitHub's slugs. External links (a scheme such as https: or mailto:) are
// not followed; links inside code (fenced blocks, `spans`) are not links.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..');

// The pages checked: the front pages and every Markdown page under docs/.
function pages() {
  const found = ['README.md', 'CONTRIBUTING.md', 'bench/README.md', 'tools/layerpack/README.md'];
  const walk = (dir) => {
    if (!fs.existsSync(path.join(root, dir))) return;
    for (const e of fs.readdirSync(path.join(root, dir), { withFileTypes: true })) {
      const rel = `${dir}/${e.name}`;
      if (e.isDirectory()) walk(rel);
      else if (e.name.endsWith('.md')) found.push(rel);
    }
  };
  walk('docs');
  return found;
}

// The lines of `markdown` with its fenced code blocks blank (so a line number still points at
// the page).
function linesOutsideFences(markdown) {
  let fence = null;
  return markdown.split('\n').map((line) => {
    const marker = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (fence) {
      if (marker && marker[1][0] === fence[0] && marker[1].length >= fence.length && line.trim() === marker[1]) fence = null;
      return '';
    }
    if (marker) {
      fence = marker[1];
      return '';
    }
    return line;
  });
}

// The lines of `markdown` without its code: fenced blocks blank, inline code spans blanked.
const linesOutsideCode = (markdown) => linesOutsideFences(markdown).map((line) => line.replace(/(`+)[^`]*?\1/g, (span) => ' '.repeat(span.length)));

// The link targets of `markdown` (images included): [{ target, line }], external ones left out.
function relativeLinks(markdown) {
  const links = [];
  linesOutsideCode(markdown).forEach((text, i) => {
    for (const m of text.matchAll(/\]\(\s*(?:<([^>]+)>|([^)\s]+))(?:\s+"[^"]*")?\s*\)/g)) {
      const target = m[1] ?? m[2];
      if (!/^[a-z][a-z0-9+.-]*:/i.test(target)) links.push({ target, line: i + 1 });
    }
  });
  return links;
}

// GitHub's anchor of a heading: its text without markup, lower-case, punctuation other than
// '-' and '_' dropped, each space a '-'.
function slug(heading) {
  return heading
    .replace(/`/g, '')
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s_-]/gu, '')
    .replace(/ /g, '-');
}

// The anchors of a Markdown page: one per heading outside code, a repeated slug numbered as
// GitHub numbers it (`name`, `name-1`, `name-2`, …).
function anchors(markdown) {
  const seen = new Map();
  const out = new Set();
  for (const line of linesOutsideFences(markdown)) {
    const h = /^ {0,3}#{1,6}\s+(.*?)\s*#*\s*$/.exec(line);
    if (!h) continue;
    const base = slug(h[1]);
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    out.add(n === 0 ? base : `${base}-${n}`);
  }
  return out;
}

// The broken links of the page `page` (relative to the root): one text each.
function brokenLinks(page) {
  const text = fs.readFileSync(path.join(root, page), 'utf8');
  const broken = [];
  for (const { target, line } of relativeLinks(text)) {
    const hash = target.indexOf('#');
    const file = decodeURIComponent(hash === -1 ? target : target.slice(0, hash));
    const anchor = hash === -1 ? null : decodeURIComponent(target.slice(hash + 1));
    const resolved = file === '' ? path.join(root, page) : path.join(root, path.dirname(page), file);
    if (!fs.existsSync(resolved)) {
      broken.push(`${page}:${line}: ${target}: no such file`);
    } else if (anchor !== null && resolved.endsWith('.md') && !anchors(fs.readFileSync(resolved, 'utf8')).has(anchor)) {
      broken.push(`${page}:${line}: ${target}: no heading with this anchor`);
    }
  }
  return broken;
}

test('slug: GitHub heading anchors', () => {
  const cases = [
    ['The layer file', 'the-layer-file'],
    ['"parameter.cfg"', 'parametercfg'],
    ['`vatcore slice <model> [options]`', 'vatcore-slice-model-options'],
    ['`InitAnalyseSlice(options)` → `undefined`', 'initanalysesliceoptions--undefined'],
    ['Standard output and exit status', 'standard-output-and-exit-status'],
    ['snake_case and kebab-case', 'snake_case-and-kebab-case'],
    ['A [linked](other.md) heading', 'a-linked-heading'],
    ['Größe: 3 × 4', 'größe-3--4'],
  ];
  for (const [heading, expected] of cases) assert.equal(slug(heading), expected, heading);
});

test('anchors: repeated headings are numbered, headings inside code are none', () => {
  const page = '# Top\n## Tests\ntext\n## Tests\n```sh\n# not a heading\n```\n### Tests ###\n';
  assert.deepEqual([...anchors(page)], ['top', 'tests', 'tests-1', 'tests-2']);
});

test('relativeLinks: links outside code, external ones left out', () => {
  const page = [
    'See [the command](docs/cli.md#exit-status) and ![a picture](docs/report.png "title").',
    'Also [outside](https://example.com/x.md), [mail](mailto:a@b.c) and [here](#top).',
    'Not `[in a span](missing.md)`, nor:',
    '```',
    '[in a block](missing.md)',
    '```',
    '[spaced](<docs/a b.md>)',
  ].join('\n');
  assert.deepEqual(relativeLinks(page), [
    { target: 'docs/cli.md#exit-status', line: 1 },
    { target: 'docs/report.png', line: 1 },
    { target: '#top', line: 2 },
    { target: 'docs/a b.md', line: 7 },
  ]);
});

test('every relative link of the documentation resolves', () => {
  const checked = pages().filter((p) => fs.existsSync(path.join(root, p)));
  assert.ok(checked.includes('README.md') && checked.some((p) => p.startsWith('docs/')), checked.join(', '));
  const broken = checked.flatMap(brokenLinks);
  assert.deepEqual(broken, []);
});
