'use strict';
// Output files and folders: the cause of a failed file operation in words, folders made one
// parent at a time, and outputs written as new files and renamed into place.
const fs = require('node:fs');
const path = require('node:path');

const CAUSES = {
  EACCES: 'permission denied',
  EPERM: 'operation not permitted',
  EROFS: 'read-only file system',
  ENOSPC: 'no space left on device',
  EDQUOT: 'disk quota exceeded',
  EIO: 'input/output error',
  ENOENT: 'no such file or folder',
  ENOTDIR: 'a file is in the way',
  EEXIST: 'a file is in the way',
  EISDIR: 'it is a folder',
  ENOTEMPTY: 'a folder that is not empty is in the way',
  ELOOP: 'a link is in the way',
  ENAMETOOLONG: 'the name is too long',
  EMFILE: 'too many open files',
  EFBIG: 'the file is too large',
};

// The cause of a file-system error in a few words.
const causeOf = (e) => CAUSES[e && e.code] || (e && e.message) || String(e);

// An Error whose one-line message is "cannot <action> <file>: <cause>".
function fileError(action, file, e) {
  const error = new Error(`cannot ${action} ${file}: ${causeOf(e)}`);
  error.code = e && e.code;
  return error;
}

// Makes the folder `dir` and its missing parents with one plain mkdir each, so that a folder that
// cannot be made (under /proc, on a read-only mount, behind a file) fails at once with its own
// cause. Throws a one-line Error. (Whether a file can be written in it shows when the run takes
// the folder's lock.)
function makeFolder(dir) {
  const target = path.resolve(dir);
  const fail = (cause) => { throw new Error(`cannot write to the output folder ${target}: ${cause}`); };
  let at = path.parse(target).root;
  for (const part of path.relative(at, target).split(path.sep).filter(Boolean)) {
    at = path.join(at, part);
    try {
      fs.mkdirSync(at);
    } catch (e) {
      if (e.code !== 'EEXIST') fail(causeOf(e));
      let isFolder = false;
      try { isFolder = fs.statSync(at).isDirectory(); } catch (s) { fail(causeOf(s)); }
      if (!isFolder) fail(`a file is in the way (${at})`);
    }
  }
  return target;
}

// Writes `bytes` to the new file `file` (in a run's private folder: made here, never opened
// through a link or over a file already there; the caller renames it into place).
function writeFile(file, bytes) {
  try {
    fs.writeFileSync(file, bytes, { flag: 'wx' });
  } catch (e) {
    throw fileError('write', file, e);
  }
}

// Renames `from` to `to` (both on one file system: a run's private folder is in its output folder).
function renameInto(from, to) {
  try {
    fs.renameSync(from, to);
  } catch (e) {
    throw fileError('rename into place', to, e);
  }
}

module.exports = { causeOf, fileError, makeFolder, writeFile, renameInto };
