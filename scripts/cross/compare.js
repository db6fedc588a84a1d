#!/usr/bin/env node
'use strict';
// Compares the result hashes written by scripts/cross/results.js on several platforms against the
// first file's: names every call whose hash differs, or that one side lacks, and exits 1 when
// there is any; 0 when every file agrees with the first.
//
//   node scripts/cross/compare.js A.json B.json ...
const fs = require('node:fs');

function load(file) {
  let data;
  try {
    data = JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (e) {
    throw new Error(`${file}: ${e.message}`);
  }
  if (!data || typeof data.results !== 'object' || data.results === null) throw new Error(`${file}: no results`);
  return { file, platform: data.platform || file, results: data.results };
}

// The differences between `base` and `other`: [{ name, problem }] in the base's call order,
// then the calls only `other` has.
function differences(base, other) {
  const out = [];
  for (const [name, hash] of Object.entries(base.results)) {
    if (!(name in other.results)) out.push({ name, problem: `missing on ${other.platform}` });
    else if (other.results[name] !== hash) out.push({ name, problem: `differs on ${other.platform}` });
  }
  for (const name of Object.keys(other.results)) {
    if (!(name in base.results)) out.push({ name, problem: `missing on ${base.platform}` });
  }
  return out;
}

function main(files) {
  if (files.length < 2) {
    process.stderr.write('usage: node scripts/cross/compare.js A.json B.json ...\n');
    return 2;
  }
  const [base, ...others] = files.map(load);
  let failed = false;
  for (const other of others) {
    const diff = differences(base, other);
    const total = Object.keys(base.results).length;
    if (!diff.length) {
      console.log(`${other.platform}: all ${total} results as on ${base.platform}`);
      continue;
    }
    failed = true;
    console.log(`${other.platform}: ${diff.length} of ${total} results not as on ${base.platform}`);
    for (const d of diff) console.log(`  ${d.name}: ${d.problem}`);
  }
  return failed ? 1 : 0;
}

if (require.main === module) {
  try {
    process.exitCode = main(process.argv.slice(2));
  } catch (e) {
    process.stderr.write(`compare: ${e.message}\n`);
    process.exitCode = 2;
  }
}

module.exports = { differences };
