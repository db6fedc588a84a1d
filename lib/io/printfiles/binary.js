'use strict';
// Binary helpers of the print-file modules: a reader of positioned, bounds-checked reads, a
// writer that appends and patches, fixed NUL-padded text fields, and record layouts (named fields
// in file order, either byte order) that read, write and list a header.
const fs = require('node:fs');
const { causeOf, fileError } = require('../files');
const { openRegular } = require('../input');
const { callAddon } = require('../../native/call');

const plural = (n, one, many = `${one}s`) => `${n} ${n === 1 ? one : many}`;

// Reads a file with positioned reads only. Every read is checked against the file's size first,
// so an offset or a length taken from the file never reads past its end or allocates more than
// the file holds.
class FileReader {
  // Opens the regular file `file` (as the caller named it: messages start with this name).
  static open(file) {
    const { fd, size } = openRegular(file);
    return new FileReader(file, fd, size);
  }

  // Opens `file` and returns what `read(reader)` makes of it; the file is closed when `read`
  // throws (a reader that succeeds keeps it open for its layers).
  static openWith(file, read) {
    const r = FileReader.open(file);
    try {
      return read(r);
    } catch (e) {
      r.close();
      throw e;
    }
  }

  constructor(file, fd, size) {
    this.file = file;
    this.fd = fd;
    this.size = size;
  }

  // An Error whose one-line message is "FILE: `message`".
  error(message) {
    return new Error(`${this.file}: ${message}`);
  }

  // Throws the one-line message for field `what`, whose value is not what it `must` be.
  fail(what, value, must) {
    throw this.error(`${what} is ${value}, must be ${must}`);
  }

  // Throws unless `n` bytes at `pos` lie inside the file; `field` names them for the message.
  check(pos, n, field) {
    if (!Number.isSafeInteger(pos) || !Number.isSafeInteger(n) || pos < 0 || n < 0 || pos + n > this.size) {
      throw this.error(`${field} (offset ${pos}, ${plural(n, 'byte')}) runs past the end of the file (${plural(this.size, 'byte')})`);
    }
  }

  // The `n` bytes at `pos` as a new Buffer (checked first).
  at(pos, n, field) {
    this.check(pos, n, field);
    const bytes = Buffer.allocUnsafe(n);
    let got = 0;
    try {
      while (got < n) {
        const k = fs.readSync(this.fd, bytes, got, n - got, pos + got);
        if (k === 0) break;
        got += k;
      }
    } catch (e) {
      throw this.error(`cannot read ${field}: ${causeOf(e)}`);
    }
    if (got < n) throw this.error(`${field} (offset ${pos}, ${plural(n, 'byte')}) is cut short: the file shrank while it was read`);
    return bytes;
  }

  close() {
    if (this.fd === null) return;
    fs.closeSync(this.fd);
    this.fd = null;
  }
}

// Writes a new file front to back with positioned writes, keeping its size, and can rewrite bytes
// already written (the totals a header holds are known only at the end).
class FileWriter {
  // Creates (or empties) `file` for writing.
  static open(file) {
    let fd;
    try {
      fd = fs.openSync(file, 'w');
    } catch (e) {
      throw fileError('write', file, e);
    }
    return new FileWriter(file, fd);
  }

  constructor(file, fd) {
    this.file = file;
    this.fd = fd;
    this.size = 0;
  }

  // Writes `bytes` at the end; returns the offset they start at.
  append(bytes) {
    const pos = this.size;
    this.write(pos, bytes);
    this.size += bytes.length;
    return pos;
  }

  // Rewrites bytes already written at `pos`.
  patch(pos, bytes) {
    if (pos < 0 || pos + bytes.length > this.size) throw new RangeError(`patch of ${bytes.length} bytes at ${pos} outside the ${this.size} written`);
    this.write(pos, bytes);
  }

  write(pos, bytes) {
    let done = 0;
    try {
      while (done < bytes.length) done += fs.writeSync(this.fd, bytes, done, bytes.length - done, pos + done);
    } catch (e) {
      throw fileError('write', this.file, e);
    }
  }

  close() {
    if (this.fd === null) return;
    const fd = this.fd;
    this.fd = null;
    try {
      fs.closeSync(fd);
    } catch (e) {
      throw fileError('write', this.file, e);
    }
  }
}

// Text as a fixed field reads it: bytes up to the first NUL, and anything but printable ASCII
// shown as '?', so a header value always prints on one line.
function readFixedString(buf, pos, size) {
  const field = buf.subarray(pos, pos + size);
  const end = field.indexOf(0);
  return field.toString('latin1', 0, end < 0 ? field.length : end).replace(/[^\x20-\x7e]/g, '?');
}

// Writes `text` into the `size` bytes at `pos`, NUL-padded. Characters outside printable ASCII
// become '?' (printers show these fields with small fonts of their own). With `terminated` the
// text keeps at least one NUL after it (it is cut to size - 1 bytes); without, it may fill the field.
function writeFixedString(buf, pos, size, text, { terminated = true } = {}) {
  const ascii = String(text).replace(/[^\x20-\x7e]/g, '?').slice(0, terminated ? size - 1 : size);
  buf.fill(0, pos, pos + size);
  buf.write(ascii, pos, 'latin1');
}

// The shortest decimal that reads back as the same float32 (0.05, not 0.05000000074505806).
function shortFloat(value) {
  if (!Number.isFinite(value)) return value;
  for (let digits = 1; digits < 9; digits++) {
    const v = Number(value.toPrecision(digits));
    if (Math.fround(v) === value) return v;
  }
  return value;
}

const SCALARS = {
  u8: { size: 1, read: (b, p) => b.readUInt8(p), write: (b, v, p) => b.writeUInt8(v, p) },
  bool: { size: 1, read: (b, p) => b.readUInt8(p), write: (b, v, p) => b.writeUInt8(v ? 1 : 0, p) },
  u16: { size: 2, le: ['readUInt16LE', 'writeUInt16LE'], be: ['readUInt16BE', 'writeUInt16BE'] },
  u32: { size: 4, le: ['readUInt32LE', 'writeUInt32LE'], be: ['readUInt32BE', 'writeUInt32BE'] },
  i32: { size: 4, le: ['readInt32LE', 'writeInt32LE'], be: ['readInt32BE', 'writeInt32BE'] },
  f32: { size: 4, le: ['readFloatLE', 'writeFloatLE'], be: ['readFloatBE', 'writeFloatBE'] },
};

const toBuffer = (v) => (Buffer.isBuffer(v) ? v : Buffer.from(v.buffer, v.byteOffset, v.byteLength));

// Bytes as "07 00 44", for messages and listings.
const hexBytes = (bytes) => [...bytes].map((x) => x.toString(16).toUpperCase().padStart(2, '0')).join(' ');

// Short byte fields (magic numbers, delimiters) list as hex; long ones (images) by their size.
const bytesText = (bytes) => (bytes.length <= 16 ? hexBytes(bytes) : `${bytes.length} bytes`);

// One field of a layout: its name, type, offset, size and how it reads and writes.
function fieldOf(name, type, offset, littleEndian) {
  const sized = /^(char|tag|bytes)\[(\d+)\]$/.exec(type);
  if (sized) {
    const size = Number(sized[2]);
    if (sized[1] !== 'bytes') {
      const terminated = sized[1] === 'char';
      return { name, type, offset, size, text: true, read: (b, p) => readFixedString(b, p, size), write: (b, v, p) => writeFixedString(b, p, size, v ?? '', { terminated }) };
    }
    return {
      name, type, offset, size, bytes: true,
      read: (b, p) => b.subarray(p, p + size),
      write: (b, v, p) => (v ? toBuffer(v).copy(b, p, 0, size) : b.fill(0, p, p + size)),
    };
  }
  const scalar = SCALARS[type];
  if (!scalar) throw new TypeError(`unknown field type ${type} of ${name}`);
  if (scalar.read) return { name, type, offset, size: scalar.size, read: scalar.read, write: scalar.write };
  const [readName, writeName] = littleEndian ? scalar.le : scalar.be;
  const read = type === 'f32' ? (b, p) => shortFloat(b[readName](p)) : (b, p) => b[readName](p);
  return { name, type, offset, size: scalar.size, read, write: (b, v, p) => b[writeName](v ?? 0, p) };
}

// A fixed record: `fields` are [name, type] in file order, packed with no padding. Types: u8,
// bool, u16, u32, i32, f32 (in the layout's byte order), char[N] (NUL-padded text, at least one
// NUL), tag[N] (NUL-padded text that may fill the field, such as a version "V3.0"), bytes[N].
class Layout {
  constructor(fields, { littleEndian = false } = {}) {
    this.littleEndian = littleEndian;
    this.fields = [];
    this.byName = new Map();
    let offset = 0;
    for (const [name, type] of fields) {
      const field = fieldOf(name, type, offset, littleEndian);
      this.fields.push(field);
      this.byName.set(name, field);
      offset += field.size;
    }
    this.size = offset;
  }

  offsetOf(name) {
    const field = this.byName.get(name);
    if (!field) throw new TypeError(`no field ${name}`);
    return field.offset;
  }

  // The record's values { name: value } read from `buf` at `pos` (bytes fields as views of buf).
  read(buf, pos = 0) {
    const values = {};
    for (const f of this.fields) values[f.name] = f.read(buf, pos + f.offset);
    return values;
  }

  // A new Buffer of the record with `values` (fields left out are zero); throws on a name it does
  // not have, so a misspelt field never goes unwritten.
  write(values) {
    const buf = Buffer.alloc(this.size);
    for (const name of Object.keys(values)) {
      if (!this.byName.has(name)) throw new TypeError(`no field ${name}`);
    }
    for (const f of this.fields) f.write(buf, values[f.name], f.offset);
    return buf;
  }

  // [[name, value]] in file order, as a header listing shows them (bytes fields as hex or by
  // their size).
  entries(values) {
    return this.fields.map((f) => [f.name, f.bytes ? bytesText(values[f.name]) : values[f.name]]);
  }
}

// What every writer checks of the layers it is given: each layer's image is the printer's
// width × height, and layers come in order, each once, no more than the job's count. `file`
// names the file in the message.
function checkLayerSize(file, layer, width, height) {
  if (layer.grey && layer.grey.length !== width * height) {
    throw new Error(`${file}: layer ${layer.index} has ${layer.grey.length} pixels, not ${width} × ${height}`);
  }
}
function checkNextLayer(file, index, next, count) {
  if (index !== next) throw new Error(`${file}: layer ${index} added out of order (expected layer ${next})`);
  if (index >= count) throw new Error(`${file}: layer ${index} is past the ${count} layers of the job`);
}

// The layer data of `layer` (its grey image checked) in rasterpack's layer codec `codec`.
async function encodeGrey(file, rasterpack, codec, layer, width, height) {
  checkLayerSize(file, layer, width, height);
  const [data] = await callAddon(rasterpack.EncodeLayer, codec, layer.grey, width, height);
  return data;
}

module.exports = {
  FileReader, FileWriter, Layout, readFixedString, writeFixedString, shortFloat, hexBytes, plural, checkLayerSize, checkNextLayer, encodeGrey,
};
