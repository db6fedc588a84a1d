'use strict';
// STL models: binary or ASCII triangle lists, read into one flat Float32Array of corners.
const fs = require('node:fs');
const { readFileInChunks, yieldTo, prefix } = require('./input');
const { writeFile } = require('./files');

// The largest model file read: 1 GiB. A binary STL of that size holds 21.4 million triangles,
// whose corners (36 bytes each) take 773 MB in one Float32Array, well inside what one array can
// hold (4 GiB) and what the mesh repair indexes (2^32 corners); the mesh stage and the slicer
// each take a copy of them.
const MAX_MODEL_BYTES = 2 ** 30;

// Triangles parsed between two looks at the event loop, so that Ctrl-C is seen while a large
// model is parsed.
const TRIANGLES_PER_TURN = 1 << 18;
// Text parsed between two looks at the event loop.
const TEXT_PER_TURN = 4 * 1024 * 1024;

const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

// Parses the bytes of a binary STL (80-byte header, u32 count, 50 bytes per triangle).
async function parseBinary(bytes, file, signal) {
  const count = bytes.readUInt32LE(80);
  const expected = 84 + 50 * count;
  if (bytes.length < expected && expected > 4 * bytes.length) {
    throw new Error(`${file} is not an STL file (its header gives ${count} triangles, far too many for its ${bytes.length} bytes)`);
  }
  if (bytes.length < expected) {
    throw new Error(`${file} is a truncated STL: ${count} triangles need ${expected} bytes, the file has ${bytes.length}`);
  }
  const corners = new Float32Array(count * 9);
  // A triangle's corners start at byte 96 + 50 t, after the header, the count and its stored
  // normal (the corner order gives the facing): 4-byte aligned for even t, 2 past it for odd
  // t. Each block of triangles is copied twice into aligned scratch memory, once as it is and
  // once moved by 2 bytes, and the floats are taken from the copy where they are aligned.
  const scratchBytes = 50 * TRIANGLES_PER_TURN + 8;
  const scratch = [new ArrayBuffer(scratchBytes), new ArrayBuffer(scratchBytes)];
  const scratchBytesView = scratch.map((b) => new Uint8Array(b));
  const scratchFloats = scratch.map((b) => new Float32Array(b));
  for (let first = 0; first < count; first += TRIANGLES_PER_TURN) {
    if (first > 0) await yieldTo(signal);
    const last = Math.min(count, first + TRIANGLES_PER_TURN);
    const from = 96 + 50 * first;
    const to = Math.min(bytes.length, 96 + 50 * last);
    if (!littleEndian) {
      for (let t = first; t < last; t++) {
        for (let k = 0; k < 9; k++) corners[t * 9 + k] = bytes.readFloatLE(96 + 50 * t + 4 * k);
      }
      continue;
    }
    scratchBytesView[0].set(bytes.subarray(from, to), 0);
    scratchBytesView[1].set(bytes.subarray(from, to), 2);
    for (let t = first; t < last; t++) {
      // Byte offset of the corners in the block, and in the copy moved by 2 where t is odd.
      const odd = (t - first) & 1;
      const f = (50 * (t - first) + 2 * odd) >> 2;
      const floats = scratchFloats[odd];
      const o = t * 9;
      for (let k = 0; k < 9; k++) corners[o + k] = floats[f + k];
    }
  }
  return corners;
}

// Growing storage of 32-bit floats.
class FloatList {
  constructor() {
    this.values = new Float32Array(1024);
    this.length = 0;
  }

  push(v) {
    if (this.length === this.values.length) {
      const grown = new Float32Array(this.values.length * 2);
      grown.set(this.values);
      this.values = grown;
    }
    this.values[this.length++] = v;
  }

  array() { return this.values.slice(0, this.length); }
}

// Parses an ASCII STL ("solid … facet … vertex x y z … endsolid"), a few megabytes of text at a
// time; a "vertex" statement cut by the end of a piece is parsed with the next one.
async function parseAscii(bytes, file, signal) {
  const values = new FloatList();
  const pattern = /vertex\s+(\S+)\s+(\S+)\s+(\S+)/g;
  let carry = '';
  let endsolid = false;
  for (let at = 0; at < bytes.length; at += TEXT_PER_TURN) {
    if (at > 0) await yieldTo(signal);
    const end = Math.min(bytes.length, at + TEXT_PER_TURN);
    let text = carry + bytes.toString('latin1', at, end);
    carry = '';
    if (end < bytes.length) {
      // The last "vertex" and what follows it may go on in the next piece (a statement is never
      // kilobytes long); so may a word that "endsolid" or "vertex" starts.
      const lastVertex = text.lastIndexOf('vertex');
      const cut = lastVertex >= text.length - 4096 ? lastVertex : Math.max(0, text.length - 8);
      carry = text.slice(cut);
      text = text.slice(0, cut);
    }
    if (!endsolid && /endsolid/.test(text)) endsolid = true;
    pattern.lastIndex = 0;
    let m;
    while ((m = pattern.exec(text)) !== null) {
      for (let k = 1; k <= 3; k++) {
        const v = Number(m[k]);
        if (!Number.isFinite(v)) throw new Error(`${file}: bad vertex coordinate "${prefix(m[k])}"`);
        values.push(v);
      }
    }
  }
  if (values.length % 9 !== 0) throw new Error(`${file} is a truncated STL: a facet has fewer than 3 vertices`);
  if (!endsolid) throw new Error(`${file} is a truncated STL: no "endsolid" line`);
  return values.array();
}

// The first control byte (other than tab and line ends) of `head` and its line, or null.
function controlByte(head) {
  const m = /[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]/.exec(head);
  if (!m) return null;
  const line = head.slice(0, m.index).split('\n').length;
  return { byte: m[0].charCodeAt(0), line };
}

// Reads an STL file into { corners: Float32Array (x, y, z of three corners per triangle),
// triangleCount, format }, in chunks and parsed a part at a time, so that `signal` (an
// AbortSignal: the read then rejects with Interrupted) and signal handlers are heard throughout.
// Rejects with an Error with a one-line message for a missing, unreadable, truncated or non-STL
// file, one that is not a regular file or is larger than MAX_MODEL_BYTES, or one with no
// triangle or with coordinates that are not finite.
async function readStl(file, { signal } = {}) {
  const bytes = await readFileInChunks(file, { limit: MAX_MODEL_BYTES, what: 'a model', signal });
  if (bytes.length === 0) throw new Error(`${file} is empty`);
  let corners;
  let format;
  // A binary file whose size matches its count is binary even if its header starts with "solid".
  const head = bytes.subarray(0, Math.min(bytes.length, 512)).toString('latin1');
  // Bytes after the last triangle of a binary file are ignored.
  const binarySized = bytes.length >= 84 && bytes.length >= 84 + 50 * bytes.readUInt32LE(80);
  // Text: no control bytes other than tabs and line ends (names may hold bytes above 127).
  const control = controlByte(head);
  const textual = control === null;
  const solid = /^\s*solid\b/.test(head);
  if (!binarySized && textual && !solid) {
    throw new Error(`${file} is not an STL file (text that does not start with "solid")`);
  }
  // Text that starts with "solid" and holds a control byte, in a file whose first 84 bytes read
  // as a binary header give far too many triangles: an ASCII STL with a stray byte.
  if (!binarySized && solid && !textual && (bytes.length < 84 || 84 + 50 * bytes.readUInt32LE(80) > 4 * bytes.length)) {
    throw new Error(`${file} is an ASCII STL with a control byte (0x${control.byte.toString(16).padStart(2, '0')}) on line ${control.line}: `
      + 'remove it or export the model again');
  }
  if (!binarySized && textual) {
    format = 'ascii';
    corners = await parseAscii(bytes, file, signal);
  } else if (bytes.length >= 84) {
    format = 'binary';
    corners = await parseBinary(bytes, file, signal);
  } else {
    throw new Error(`${file} is not an STL file (${bytes.length} bytes, too short)`);
  }
  if (corners.length === 0) throw new Error(`${file} holds no triangles`);
  for (let first = 0; first < corners.length; first += 9 * TRIANGLES_PER_TURN) {
    if (first > 0) await yieldTo(signal);
    const last = Math.min(corners.length, first + 9 * TRIANGLES_PER_TURN);
    for (let i = first; i < last; i++) {
      if (!Number.isFinite(corners[i])) throw new Error(`${file}: a vertex coordinate is not a finite number`);
    }
  }
  return { corners, triangleCount: corners.length / 9, format };
}

// Writes `corners` (9 floats per triangle) as a binary STL file; normals are left zero.
function writeBinaryStl(file, corners, header = 'vatcore') {
  const count = corners.length / 9;
  const bytes = Buffer.alloc(84 + 50 * count);
  bytes.write(header.slice(0, 80), 0, 'latin1');
  bytes.writeUInt32LE(count, 80);
  for (let t = 0; t < count; t++) {
    for (let k = 0; k < 9; k++) bytes.writeFloatLE(corners[t * 9 + k], 84 + 50 * t + 12 + 4 * k);
  }
  fs.writeFileSync(file, bytes);
}

// The bytes of a binary STL of `corners` (9 floats per triangle): `header` (latin1, cut to 80
// bytes, zero-padded), the triangle count, then per triangle its unit normal from the corners'
// cross product (0, 0, 0 for a triangle with no area), its corners and a zero attribute word.
function stlBytes(corners, header = 'vatcore') {
  const count = Math.floor(corners.length / 9);
  const bytes = Buffer.alloc(84 + 50 * count);
  bytes.write(header.slice(0, 80), 0, 'latin1');
  bytes.writeUInt32LE(count, 80);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
  for (let t = 0; t < count; t++) {
    const c = t * 9;
    const ux = corners[c + 3] - corners[c]; const uy = corners[c + 4] - corners[c + 1]; const uz = corners[c + 5] - corners[c + 2];
    const vx = corners[c + 6] - corners[c]; const vy = corners[c + 7] - corners[c + 1]; const vz = corners[c + 8] - corners[c + 2];
    const nx = uy * vz - uz * vy; const ny = uz * vx - ux * vz; const nz = ux * vy - uy * vx;
    const length = Math.hypot(nx, ny, nz);
    const at = 84 + 50 * t;
    if (length > 0 && Number.isFinite(length)) {
      view.setFloat32(at, nx / length, true);
      view.setFloat32(at + 4, ny / length, true);
      view.setFloat32(at + 8, nz / length, true);
    }
    for (let k = 0; k < 9; k++) view.setFloat32(at + 12 + 4 * k, corners[c + k], true);
  }
  return bytes;
}

// Writes `corners` as the binary STL of stlBytes into the new file `file` (see files.writeFile).
function writeStl(file, corners, header = 'vatcore') {
  writeFile(file, stlBytes(corners, header));
}

// Bounding box { min: [x, y, z], max: [x, y, z] } of the corners.
function bounds(corners) {
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < corners.length; i += 3) {
    for (let a = 0; a < 3; a++) {
      const v = corners[i + a];
      if (v < min[a]) min[a] = v;
      if (v > max[a]) max[a] = v;
    }
  }
  return { min, max };
}

module.exports = {
  readStl, writeBinaryStl, stlBytes, writeStl, bounds, MAX_MODEL_BYTES,
};
