'use strict';
// The four addons, each exactly its native exports object. An addon that has not been built
// is left out; one that is built but fails to load throws.
const fs = require('node:fs');
const path = require('node:path');

const dir = path.join(__dirname, 'build', 'bin');
const names = ['supportscan', 'minimascan', 'meshkit', 'rasterpack'];

for (const name of names) {
  const file = path.join(dir, `${name}.node`);
  if (fs.existsSync(file)) module.exports[name] = require(file);
}
