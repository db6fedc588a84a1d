#!/usr/bin/env node
// Writes samples/sample.stl, the model `npm run demo` slices: a base plate with a hole, a column
// with an overhanging arm, a thin pillar and a floating block. Deterministic.
'use strict';
const path = require('node:path');
const { sampleModel } = require('../test/fixtures/shapes');
const { writeBinaryStl } = require('../lib/io/stl');

const out = process.argv[2] || path.join(__dirname, '..', 'samples', 'sample.stl');
writeBinaryStl(out, sampleModel(), 'vatcore sample model');
console.log(`wrote ${out}`);
