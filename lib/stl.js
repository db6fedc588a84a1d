'use strict';
// STL models: binary or ASCII triangle lists, read into one flat Float32Array of corners.
const fs = require('node:fs');

// Turns a read failure into a one-line message naming the file.
function readFailure(file, e) {
  if (e.code === 'ENOENT') return new Error(`cannot read ${file}: no such file`);
  if (e.code === 'EISDIR') return new Error(`cannot read ${file}: it is a folder`);
  if (e.code === 'EACCES') return new Error(`cannot read ${file}: permission denied`);
  return new Error(`cannot read ${file}: ${e.message}`);
}

// Parses the bytes of a binary STL (80-byte header, u32 count, 50 bytes per triangle).
function parseBinary(bytes, file) {
  const count = bytes.readUInt32LE(80);
  const expected = 84 + 50 * count;
  if (bytes.length < expected && expected > 4 * bytes.length) {
    throw new Error(`${file} is not an STL file (its header gives ${count} triangles, far too many for its ${bytes.length} bytes)`);
  }
  if (bytes.length < expected) {
    throw new Error(`${file} is a truncated STL: ${count} triangles need ${expected} bytes, the file has ${bytes.length}`);
  }
  const corners = new Float32Array(count * 9);
  for (let t = 0; t < count; t++) {
    const base = 84 + 50 * t + 12; // skip the stored normal: the corner order gives the facing
    for (let k = 0; k < 9; k++) corners[t * 9 + k] = bytes.readFloatLE(base + 4 * k);
  }
  return corners;
}

// Parses an ASCII STL ("solid … facet … vertex x y z … endsolid").
function parseAscii(text, file) {
  const values = [];
  const pattern = /vertex\s+(\S+)\s+(\S+)\s+(\S+)/g;
  let m;
  while ((m = pattern.exec(text)) !== null) {
    for (let k = 1; k <= 3; k++) {
      const v = Number(m[k]);
      if (!Number.isFinite(v)) throw new Error(`${file}: bad vertex coordinate "${m[k]}"`);
      values.push(v);
    }
  }
  if (values.length % 9 !== 0) throw new Error(`${file} is a truncated STL: a facet has fewer than 3 vertices`);
  if (!/endsolid/.test(text)) throw new Error(`${file} is a truncated STL: no "endsolid" line`);
  return Float32Array.from(values);
}

// Reads an STL file into { corners: Float32Array (x, y, z of three corners per triangle),
// triangleCount, format }. Throws an Error with a one-line message for a missing, unreadable,
// truncated or non-STL file, or one with no triangle or with coordinates that are not finite.
function readStl(file) {
  let bytes;
  try {
    bytes = fs.readFileSync(file);
  } catch (e) {
    throw readFailure(file, e);
  }
  if (bytes.length === 0) throw new Error(`${file} is empty`);
  let corners;
  let format;
  // A binary file whose size matches its count is binary even if its header starts with "solid".
  const head = bytes.subarray(0, Math.min(bytes.length, 512)).toString('latin1');
  // Bytes after the last triangle of a binary file are ignored.
  const binarySized = bytes.length >= 84 && bytes.length >= 84 + 50 * bytes.readUInt32LE(80);
  // Text: no control bytes other than tabs and line ends (names may hold bytes above 127).
  const textual = /^[\x09\x0a\x0d\x20-\x7e\x80-\xff]*$/.test(head);
  if (!binarySized && textual && !/^\s*solid\b/.test(head)) {
    throw new Error(`${file} is not an STL file (text that does not start with "solid")`);
  }
  if (!binarySized && textual) {
    format = 'ascii';
    corners = parseAscii(bytes.toString('latin1'), file);
  } else if (bytes.length >= 84) {
    format = 'binary';
    corners = parseBinary(bytes, file);
  } else {
    throw new Error(`${file} is not an STL file (${bytes.length} bytes, too short)`);
  }
  if (corners.length === 0) throw new Error(`${file} holds no triangles`);
  for (let i = 0; i < corners.length; i++) {
    if (!Number.isFinite(corners[i])) throw new Error(`${file}: a vertex coordinate is not a finite number`);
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

module.exports = { readStl, writeBinaryStl, bounds };
