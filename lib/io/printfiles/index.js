'use strict';
// The print-file formats vatcore writes and reads, by the id a printer profile names in its
// "format", and the one a file holds, told by its first bytes.
const { FileReader } = require('./binary');

// One line a format, in alphabetical order of the module.
const MODULES = [
  require('./goo'),
  require('./photons'),
  require('./pwmx'),
];

const FORMATS = Object.freeze(Object.fromEntries(MODULES.map((m) => [m.id, m])));

// Bytes a module's sniff() sees at most.
const HEAD_BYTES = 64;

// The module of format `id`; throws a one-line Error naming the known ids.
function formatById(id) {
  if (!Object.prototype.hasOwnProperty.call(FORMATS, id)) {
    throw new Error(`unknown print file format "${id}" (known: ${Object.keys(FORMATS).join(', ')})`);
  }
  return FORMATS[id];
}

// The module that reads `file`, told by its first 64 bytes and its size; throws a one-line Error
// for a file that cannot be read or that no module claims.
async function sniffFile(file) {
  const reader = FileReader.open(file);
  let head;
  try {
    head = reader.at(0, Math.min(HEAD_BYTES, reader.size), 'start');
  } finally {
    reader.close();
  }
  const found = MODULES.find((m) => m.sniff(head, reader.size));
  if (!found) {
    const known = MODULES.map((m) => `${m.title} ${m.extensions.join(' ')}`).join(', ');
    throw new Error(`${file} is not a print file vatcore reads (${known})`);
  }
  return found;
}

module.exports = { FORMATS, formatById, sniffFile };
