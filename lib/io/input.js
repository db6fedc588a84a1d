'use strict';
// Input files: opened without blocking and refused unless they are regular files, read within a
// size limit, and JSON parsed only when its nesting is shallow enough for JSON.parse to recurse.
const fs = require('node:fs');
const { causeOf } = require('./files');
const { Interrupted } = require('../native/call');

// Opening a FIFO for reading with O_NONBLOCK returns at once (a plain open waits for a writer),
// so every kind of path reaches the fstat check below.
const OPEN_FLAGS = fs.constants.O_RDONLY | (fs.constants.O_NONBLOCK ?? 0);

// What a path that is not a regular file is, in a few words.
function kindOf(stat) {
  if (stat.isDirectory()) return 'it is a folder';
  if (stat.isFIFO()) return 'it is a FIFO (named pipe), not a regular file';
  if (stat.isCharacterDevice() || stat.isBlockDevice()) return 'it is a device, not a regular file';
  if (stat.isSocket()) return 'it is a socket, not a regular file';
  return 'it is not a regular file';
}

// Bytes as people read them: "1 GiB", "64 KiB", "20.5 MiB".
function byteText(n) {
  for (const [unit, size] of [['GiB', 2 ** 30], ['MiB', 2 ** 20], ['KiB', 2 ** 10]]) {
    if (n >= size) return `${Number((n / size).toPrecision(3))} ${unit}`;
  }
  return `${n} bytes`;
}

// Opens `file` for reading; returns { fd, size }. Throws a one-line Error for a path that cannot
// be opened, that is not a regular file (a folder, FIFO, device or socket: refused before any
// byte is read), or whose size is above `limit` bytes (`what` names the input for the message).
function openRegular(file, { limit = Infinity, what = 'an input file' } = {}) {
  let fd;
  try {
    fd = fs.openSync(file, OPEN_FLAGS);
  } catch (e) {
    throw new Error(`cannot read ${file}: ${e.code === 'ENOENT' ? 'no such file' : causeOf(e)}`);
  }
  try {
    const stat = fs.fstatSync(fd);
    if (!stat.isFile()) throw new Error(`cannot read ${file}: ${kindOf(stat)}`);
    if (stat.size > limit) {
      throw new Error(`${file} is ${stat.size} bytes (${byteText(stat.size)}), more than the ${byteText(limit)} ${what} may have`);
    }
    return { fd, size: stat.size };
  } catch (e) {
    fs.closeSync(fd);
    throw e;
  }
}

// Reads up to `size` bytes from `fd` at the start into one Buffer (fewer when the file shrank).
function readAllSync(fd, size, file) {
  const bytes = Buffer.allocUnsafe(size);
  let got = 0;
  try {
    while (got < size) {
      const n = fs.readSync(fd, bytes, got, size - got, got);
      if (n === 0) break;
      got += n;
    }
  } catch (e) {
    throw new Error(`cannot read ${file}: ${causeOf(e)}`);
  }
  return got === size ? bytes : bytes.subarray(0, got);
}

// The whole of a small regular file `file` (at most `limit` bytes), read at once.
function readSmallFile(file, options) {
  const { fd, size } = openRegular(file, options);
  try {
    return readAllSync(fd, size, file);
  } finally {
    fs.closeSync(fd);
  }
}

const CHUNK = 8 * 1024 * 1024;

// The whole of regular file `file` (at most `limit` bytes), read in chunks without blocking the
// event loop, so that a signal handler runs between two chunks; rejects with Interrupted once
// `signal` is aborted.
async function readFileInChunks(file, { limit, what, signal } = {}) {
  const { fd, size } = openRegular(file, { limit, what });
  const readChunk = (bytes, at) => new Promise((resolve, reject) => {
    fs.read(fd, bytes, at, Math.min(CHUNK, size - at), at, (e, count) => (e ? reject(e) : resolve(count)));
  });
  try {
    const bytes = Buffer.allocUnsafe(size);
    let got = 0;
    while (got < size) {
      if (signal?.aborted) throw new Interrupted();
      let n;
      try {
        n = await readChunk(bytes, got);
      } catch (e) {
        throw new Error(`cannot read ${file}: ${causeOf(e)}`);
      }
      if (n === 0) break;
      got += n;
    }
    if (signal?.aborted) throw new Interrupted();
    return got === size ? bytes : bytes.subarray(0, got);
  } finally {
    fs.closeSync(fd);
  }
}

// Lets pending signal handlers and timers run; rejects with Interrupted once `signal` is aborted.
async function yieldTo(signal) {
  await new Promise((resolve) => { setImmediate(resolve); });
  if (signal?.aborted) throw new Interrupted();
}

// The deepest nesting of arrays and objects in JSON `text`, counting only brackets outside
// strings; stops counting past `bound`.
function jsonDepth(text, bound) {
  let depth = 0;
  let deepest = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === 0x5c) i++; // a backslash escapes the next character
      else if (c === 0x22) inString = false;
    } else if (c === 0x22) {
      inString = true;
    } else if (c === 0x5b || c === 0x7b) {
      depth++;
      if (depth > deepest) deepest = depth;
      if (deepest > bound) return deepest;
    } else if (c === 0x5d || c === 0x7d) {
      depth--;
    }
  }
  return deepest;
}

// Parses JSON `text` read from `file`; throws a one-line Error when it nests arrays or objects
// deeper than `maxDepth` (`expected` says what the file should hold) or is not JSON.
function parseJson(text, file, maxDepth, expected) {
  if (jsonDepth(text, maxDepth) > maxDepth) {
    throw new Error(`${file} nests arrays or objects more than ${maxDepth} deep${expected ? `; it must hold ${expected}` : ''}`);
  }
  try {
    return JSON.parse(text);
  } catch (e) {
    throw new Error(`${file} is not JSON: ${e.message.split('\n')[0]}`);
  }
}

// At most `length` characters of `text`, with "…" when cut.
const prefix = (text, length = 40) => (text.length > length ? `${text.slice(0, length)}…` : text);

// A value from an input file as a message may quote it: JSON, at most 40 characters.
function quote(value) {
  let text;
  try {
    text = typeof value === 'string' ? JSON.stringify(prefix(value, 41)) : JSON.stringify(value);
  } catch {
    text = undefined;
  }
  return prefix(text === undefined ? typeof value : text);
}

module.exports = {
  openRegular, readSmallFile, readFileInChunks, yieldTo, parseJson, jsonDepth, quote, prefix, byteText,
};
