'use strict';
// Prusa SL1 and SL1S print files: a zip archive of `config.ini` (what the printer reads),
// `prusaslicer.ini` (the slicer settings, for re-import), one 8-bit greyscale PNG a layer named
// `<jobDir>NNNNN.png`, and thumbnails `thumbnail/thumbnail<W>x<H>.png`.
//
// The writer keeps memory bounded: the layer entries go into a scratch file beside the output as
// they come, and `finish` writes the archive with `config.ini` first (its totals are known only
// then), copying the layer entries byte for byte. The reader walks the central directory with
// every offset checked against the file, inflates each member with a size limit and checks its
// CRC-32, as the printer does before it prints.
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { promisify } = require('node:util');
const { crc32 } = require('../crc32');
const { SIGNATURE, pngBytes } = require('../png-chunk');
const { previewAt } = require('./preview');
const { checkLayerSize, checkNextLayer } = require('./binary');

const deflateRaw = promisify(zlib.deflateRaw);
const deflate = promisify(zlib.deflate);

const LOCAL = 0x04034b50;
const CENTRAL = 0x02014b50;
const END = 0x06054b50;
const LOCAL_SIZE = 30;
const CENTRAL_SIZE = 46;
const END_SIZE = 22;
const MAX_COMMENT = 0xffff;
// Entries an archive without zip64 holds, less config.ini, prusaslicer.ini and two thumbnails.
const MAX_LAYERS = 0xffff - 4;
const MAX_SIDE = 65535;
const MAX_PIXELS = 2 ** 31;
const MAX_PREVIEW_SIDE = 4096;
// Text members are a few kilobytes; more is not an SL1 archive.
const MAX_TEXT = 1 << 20;
// What a PNG member may hold beyond its pixels at four bytes each: chunk headers, filter bytes,
// the zlib framing of stored blocks.
const PNG_SLACK = 1 << 16;
const THUMBNAILS = [[400, 400], [800, 480]];
const THUMBNAIL_DIR = 'thumbnail/';
// Bytes copied at a time from the scratch file into the archive.
const COPY_CHUNK = 1 << 20;

// ---------------------------------------------------------------------------------------------
// PNG


// The PNG bytes of an image of `channels` 8-bit samples a pixel (1 grey, 4 RGBA), rows unfiltered,
// deflated off the main thread. Layers are mostly black with long runs of one level: run-length
// matches at level 1 make them as small as full deflate, several times as fast.
async function encodePng(width, height, channels, pixels) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = channels === 1 ? 0 : 6;
  const stride = width * channels;
  const raw = Buffer.allocUnsafe(height * (stride + 1));
  for (let y = 0; y < height; y++) {
    raw[y * (stride + 1)] = 0;
    raw.set(pixels.subarray(y * stride, (y + 1) * stride), y * (stride + 1) + 1);
  }
  const data = await deflate(raw, { level: 1, strategy: zlib.constants.Z_RLE });
  return pngBytes(header, data);
}

// Colour types read: samples a pixel, and the bit depths allowed.
const COLOUR_TYPES = {
  0: { samples: 1, depths: [1, 2, 4, 8], what: 'grey' },
  2: { samples: 3, depths: [8], what: 'RGB' },
  4: { samples: 2, depths: [8], what: 'grey with alpha' },
  6: { samples: 4, depths: [8], what: 'RGBA' },
};

// The header fields of the PNG in `png`, checked: { width, height, depth, colour }. `fail(what)`
// throws the caller's one-line error.
function pngHeader(png, fail) {
  if (png.length < 33 || !png.subarray(0, 8).equals(SIGNATURE)) fail('is not a PNG image');
  if (png.readUInt32BE(8) !== 13 || png.toString('latin1', 12, 16) !== 'IHDR') fail('has no PNG header chunk first');
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const [depth, colour, compression, filter, interlace] = png.subarray(24, 29);
  if (width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE || width * height > MAX_PIXELS) {
    fail(`is a PNG of ${width} x ${height} pixels; it must be 1 to ${MAX_SIDE} a side`);
  }
  const type = COLOUR_TYPES[colour];
  if (!type || !type.depths.includes(depth)) fail(`is a PNG of colour type ${colour}, depth ${depth}; it must be 1/2/4/8-bit grey or 8-bit RGB, grey with alpha or RGBA`);
  if (compression !== 0 || filter !== 0 || interlace !== 0) fail('is an interlaced or unknown-method PNG; it must be plain');
  return {
    width, height, depth, colour, samples: type.samples,
  };
}

// Undoes the filters of the rows of `raw` in place: `rowBytes` bytes a row after its filter
// byte, `bpp` bytes a pixel (at least 1).
function unfilter(raw, height, rowBytes, bpp, fail) {
  const stride = rowBytes + 1;
  for (let y = 0; y < height; y++) {
    const at = y * stride + 1;
    const up = at - stride;
    const filter = raw[at - 1];
    if (filter === 0) continue;
    if (filter > 4) fail(`has filter ${filter} on row ${y}; it must be 0 to 4`);
    for (let i = 0; i < rowBytes; i++) {
      const a = i >= bpp ? raw[at + i - bpp] : 0;
      const b = y > 0 ? raw[up + i] : 0;
      let v;
      if (filter === 1) v = a;
      else if (filter === 2) v = b;
      else if (filter === 3) v = (a + b) >> 1;
      else {
        const c = i >= bpp && y > 0 ? raw[up + i - bpp] : 0;
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      raw[at + i] = (raw[at + i] + v) & 0xff;
    }
  }
}

// Decodes a PNG (as COLOUR_TYPES allows) into `want` 8-bit samples a pixel: 1 grey (colour
// turned grey with the ITU-R 601 weights, alpha dropped, low depths scaled to 0..255) or 4 RGBA.
// Checks every chunk's CRC and that the image data holds exactly the image.
// { width, height, pixels: Buffer }.
function decodePng(png, want, fail, expect = null) {
  const h = pngHeader(png, fail);
  if (expect && (h.width !== expect.width || h.height !== expect.height)) {
    fail(`is ${h.width} x ${h.height} pixels; every layer must be ${expect.width} x ${expect.height}`);
  }
  const idat = [];
  let at = 8;
  let ended = false;
  while (!ended) {
    if (at + 12 > png.length) fail('ends before its IEND chunk');
    const length = png.readUInt32BE(at);
    if (length > png.length - at - 12) fail(`has a chunk of ${length} bytes past its end`);
    const type = png.toString('latin1', at + 4, at + 8);
    if (png.readUInt32BE(at + 8 + length) !== crc32(png.subarray(at + 4, at + 8 + length))) fail(`has a bad CRC in its ${JSON.stringify(type)} chunk`);
    if (type === 'IDAT') idat.push(png.subarray(at + 8, at + 8 + length));
    else if (type === 'IEND') ended = true;
    else if (type === 'PLTE' || (type !== 'IHDR' && !(png[at + 4] & 0x20))) fail(`has a critical ${JSON.stringify(type)} chunk it must not have`);
    at += 12 + length;
  }
  const rowBytes = Math.ceil((h.width * h.samples * h.depth) / 8);
  const expected = h.height * (rowBytes + 1);
  let raw;
  try {
    raw = zlib.inflateSync(Buffer.concat(idat), { maxOutputLength: expected });
  } catch (e) {
    fail(e.code === 'ERR_BUFFER_TOO_LARGE' ? 'has more image data than its size' : `has damaged image data (${e.message})`);
  }
  if (raw.length !== expected) fail(`has ${raw.length} bytes of image data; its size needs ${expected}`);
  unfilter(raw, h.height, rowBytes, Math.max(1, (h.samples * h.depth) >> 3), fail);
  const count = h.width * h.height;
  const pixels = Buffer.alloc(count * want);
  const { samples, depth } = h;
  if (samples === 1 && depth === 8 && want === 1) {
    // The layers as written: the rows as they are.
    for (let y = 0; y < h.height; y++) pixels.set(raw.subarray(y * (rowBytes + 1) + 1, (y + 1) * (rowBytes + 1)), y * h.width);
    return { width: h.width, height: h.height, pixels };
  }
  for (let y = 0, o = 0; y < h.height; y++) {
    const row = y * (rowBytes + 1) + 1;
    for (let x = 0; x < h.width; x++, o += want) {
      let r; let g; let b; let a = 255;
      if (depth < 8) {
        const bit = x * depth;
        const v = (raw[row + (bit >> 3)] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
        r = g = b = Math.round((v * 255) / ((1 << depth) - 1));
      } else {
        const p = row + x * samples;
        if (samples <= 2) {
          r = g = b = raw[p];
          if (samples === 2) a = raw[p + 1];
        } else {
          r = raw[p]; g = raw[p + 1]; b = raw[p + 2];
          if (samples === 4) a = raw[p + 3];
        }
      }
      if (want === 1) pixels[o] = samples >= 3 ? Math.floor((r * 299 + g * 587 + b * 114) / 1000) : r;
      else { pixels[o] = r; pixels[o + 1] = g; pixels[o + 2] = b; pixels[o + 3] = a; }
    }
  }
  return { width: h.width, height: h.height, pixels };
}

// ---------------------------------------------------------------------------------------------
// config.ini and prusaslicer.ini

// A number as the settings files write it: shortest form, no exponent.
function num(v) {
  const n = Number(v);
  if (!Number.isFinite(n)) return '0';
  const s = String(n);
  return /e/i.test(s) ? n.toFixed(12).replace(/\.?0+$/, '') : s;
}

// Settings text: one "key = value" a line in key order, LF endings; values on one line.
function iniText(values) {
  return Object.keys(values).sort().map((k) => `${k} = ${String(values[k]).replace(/[\r\n]+/g, ' ')}\n`).join('');
}

// The lines of settings text as [key, value] in file order (lines without " = " left out).
function iniEntries(text) {
  const out = [];
  for (const line of text.split('\n')) {
    const m = /^\s*([^=#;\s][^=]*?)\s*=\s?(.*?)\r?$/.exec(line);
    if (m) out.push([m[1], m[2]]);
  }
  return out;
}

const two = (n) => String(n).padStart(2, '0');
const timestamp = (d) => `${d.getUTCFullYear()}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())} at ${two(d.getUTCHours())}:${two(d.getUTCMinutes())}:${two(d.getUTCSeconds())} UTC`;

// The prefix of the layer names: the model's name without characters a zip name or the printer's
// file list trips on, never a prefix of the thumbnails' folder (every PNG it starts is a layer).
function jobDirOf(modelName) {
  let dir = String(modelName ?? '').replace(/[\u0000-\u001f\u007f/\\:*?"<>|]/g, '_').slice(0, 100);
  if (dir === '') dir = 'print';
  if (THUMBNAIL_DIR.startsWith(dir)) dir += '_';
  return dir;
}

// The screen as the slicer's settings describe it: pixels and millimetres along the bed's x
// and y; a portrait screen's image is the bed turned a quarter.
function displayOf(printer) {
  const { width, height } = printer;
  const pitchX = printer.pitchX ?? printer.pitch;
  const pitchY = printer.pitchY ?? printer.pitch;
  const portrait = printer.orientation === 'portrait';
  return {
    display_orientation: portrait ? 'portrait' : 'landscape',
    display_pixels_x: portrait ? height : width,
    display_pixels_y: portrait ? width : height,
    display_width: num(+((portrait ? height * pitchY : width * pitchX).toFixed(6))),
    display_height: num(+((portrait ? width * pitchX : height * pitchY).toFixed(6))),
    display_mirror_x: printer.mirrorX ? 1 : 0,
    display_mirror_y: printer.mirrorY ? 1 : 0,
  };
}

// ---------------------------------------------------------------------------------------------
// Zip

// DOS date and time (2-second steps) of `d`, in UTC so that a file does not depend on the zone.
function dosTime(d) {
  const year = Math.min(2107, Math.max(1980, d.getUTCFullYear()));
  return {
    time: (d.getUTCHours() << 11) | (d.getUTCMinutes() << 5) | (d.getUTCSeconds() >> 1),
    date: ((year - 1980) << 9) | ((d.getUTCMonth() + 1) << 5) | d.getUTCDate(),
  };
}

// A deflated zip entry of `data` named `name`: { name, local: Buffer (header and data), crc,
// packed, size }. `offset` is filled in where the entry lands.
async function zipEntry(name, data, when) {
  const packed = await deflateRaw(data, { level: 6 });
  const nameBytes = Buffer.from(name, 'utf8');
  const crc = crc32(data);
  const head = Buffer.alloc(LOCAL_SIZE);
  head.writeUInt32LE(LOCAL, 0);
  head.writeUInt16LE(20, 4); // version needed: deflate
  head.writeUInt16LE(/[^\x20-\x7e]/.test(name) ? 0x800 : 0, 6); // UTF-8 names flagged
  head.writeUInt16LE(8, 8);
  head.writeUInt16LE(when.time, 10);
  head.writeUInt16LE(when.date, 12);
  head.writeUInt32LE(crc, 14);
  head.writeUInt32LE(packed.length, 18);
  head.writeUInt32LE(data.length, 22);
  head.writeUInt16LE(nameBytes.length, 26);
  head.writeUInt16LE(0, 28);
  return {
    name, nameBytes, crc, packed: packed.length, size: data.length, local: Buffer.concat([head, nameBytes, packed]),
  };
}

function centralRecord(e, when) {
  const rec = Buffer.alloc(CENTRAL_SIZE);
  rec.writeUInt32LE(CENTRAL, 0);
  rec.writeUInt16LE(20, 4); // made by: MS-DOS, 2.0
  rec.writeUInt16LE(20, 6);
  rec.writeUInt16LE(/[^\x20-\x7e]/.test(e.name) ? 0x800 : 0, 8);
  rec.writeUInt16LE(8, 10);
  rec.writeUInt16LE(when.time, 12);
  rec.writeUInt16LE(when.date, 14);
  rec.writeUInt32LE(e.crc, 16);
  rec.writeUInt32LE(e.packed, 20);
  rec.writeUInt32LE(e.size, 24);
  rec.writeUInt16LE(e.nameBytes.length, 28);
  rec.writeUInt32LE(e.offset, 42);
  return Buffer.concat([rec, e.nameBytes]);
}

function writeAll(fd, buf, pos) {
  for (let done = 0; done < buf.length;) done += fs.writeSync(fd, buf, done, buf.length - done, pos + done);
}

class Sl1Writer {
  constructor(file, job) {
    const { printer } = job;
    if (!printer?.model) throw new Error(`${file}: the printer profile names no SL1 printer model ("model": "SL1" or "SL1S"); the printer refuses a file without one`);
    if (!(job.layerCount >= 1 && job.layerCount <= MAX_LAYERS)) throw new Error(`${file}: an SL1 archive holds 1 to ${MAX_LAYERS} layers, not ${job.layerCount}`);
    this.file = file;
    this.job = job;
    this.jobDir = jobDirOf(job.modelName);
    this.when = dosTime(job.createdAt ?? new Date());
    this.entries = [];
    this.scratchOffset = 0;
    this.slow = 0;
    this.areaFill = printer.areaFill ?? 50;
    this.scratchFile = path.join(path.dirname(file), `.${path.basename(file)}.layers`);
    this.fd = fs.openSync(file, 'w');
    this.scratch = fs.openSync(this.scratchFile, 'w+');
  }

  async encode(rasterpack, layer) {
    const { width, height } = this.job.printer;
    checkLayerSize(this.file, layer, width, height);
    const name = `${this.jobDir}${String(layer.index).padStart(5, '0')}.png`;
    return zipEntry(name, await encodePng(width, height, 1, layer.grey), this.when);
  }

  async add(index, payload, layer) {
    checkNextLayer(this.file, index, this.entries.length, this.job.layerCount);
    writeAll(this.scratch, payload.local, this.scratchOffset);
    this.entries.push({ ...payload, local: null, offset: this.scratchOffset });
    this.scratchOffset += payload.local.length;
    const { width, height } = this.job.printer;
    if (layer && (layer.lit * 100) / (width * height) > this.areaFill) this.slow++;
  }

  // The values of config.ini.
  config(totals) {
    const { job } = this;
    const s = job.settings;
    return {
      action: 'print',
      expTime: num(s.exposure),
      expTimeFirst: num(s.bottomExposure),
      expUserProfile: job.printer.tiltProfile ?? 0,
      fileCreationTimestamp: timestamp(job.createdAt ?? new Date()),
      hollow: 0,
      jobDir: this.jobDir,
      layerHeight: num(job.layerHeight),
      materialName: job.material?.name ?? '',
      numFade: s.bottomLayers,
      numFast: this.entries.length - this.slow,
      numSlow: this.slow,
      printProfile: `${num(job.layerHeight)} mm layers`,
      printTime: (totals.printTimeS ?? 0).toFixed(6),
      printerModel: job.printer.model,
      printerProfile: job.printer.name ?? '',
      printerVariant: 'default',
      prusaSlicerVersion: `${job.software ?? 'vatcore'}-${job.softwareVersion ?? ''}`,
      usedMaterial: (totals.volumeMl ?? 0).toFixed(6),
    };
  }

  // The values of prusaslicer.ini: what a slicer needs to take the archive back (the screen,
  // its orientation and mirroring, the layers and the exposures), no supports or pad (the
  // layers hold whatever was built).
  slicerConfig() {
    const { job } = this;
    const s = job.settings;
    return {
      ...displayOf(job.printer),
      area_fill: this.areaFill,
      bed_shape: job.printer.bedShape ?? `0x0,${displayOf(job.printer).display_width}x0,${displayOf(job.printer).display_width}x${displayOf(job.printer).display_height},0x${displayOf(job.printer).display_height}`,
      exposure_time: num(s.exposure),
      faded_layers: s.bottomLayers,
      gamma_correction: job.antialias > 1 ? 1 : 0,
      initial_exposure_time: num(s.bottomExposure),
      initial_layer_height: num(job.layerHeight),
      layer_height: num(job.layerHeight),
      material_density: num(job.material?.densityGPerMl ?? 1),
      max_print_height: num(job.printer.buildHeight ?? 150),
      output_filename_format: `[input_filename_base]${job.printer.extension ?? '.sl1'}`,
      pad_enable: 0,
      printer_model: job.printer.model,
      printer_settings_id: job.printer.name ?? '',
      printer_technology: 'SLA',
      printer_variant: 'default',
      sla_material_settings_id: job.material?.name ?? '',
      sla_print_settings_id: `${num(job.layerHeight)} mm layers`,
      supports_enable: 0,
    };
  }

  async finish(totals = {}) {
    if (this.entries.length !== this.job.layerCount) throw new Error(`${this.file}: ${this.entries.length} of ${this.job.layerCount} layers were added`);
    const head = [
      await zipEntry('config.ini', Buffer.from(iniText(this.config(totals))), this.when),
      await zipEntry('prusaslicer.ini', Buffer.from(iniText(this.slicerConfig())), this.when),
    ];
    const tail = [];
    if (this.job.preview) {
      for (const [w, h] of THUMBNAILS) {
        const png = await encodePng(w, h, 4, previewAt(this.job.preview, w, h));
        tail.push(await zipEntry(`${THUMBNAIL_DIR}thumbnail${w}x${h}.png`, png, this.when));
      }
    }
    let pos = 0;
    for (const e of head) {
      e.offset = pos;
      writeAll(this.fd, e.local, pos);
      pos += e.local.length;
    }
    const base = pos;
    const buf = Buffer.allocUnsafe(COPY_CHUNK);
    for (let at = 0; at < this.scratchOffset;) {
      const n = fs.readSync(this.scratch, buf, 0, Math.min(COPY_CHUNK, this.scratchOffset - at), at);
      if (n <= 0) throw new Error(`${this.file}: the layers' scratch file ended early`);
      writeAll(this.fd, buf.subarray(0, n), base + at);
      at += n;
    }
    pos += this.scratchOffset;
    for (const e of this.entries) e.offset += base;
    for (const e of tail) {
      e.offset = pos;
      writeAll(this.fd, e.local, pos);
      pos += e.local.length;
    }
    const all = [...head, ...this.entries, ...tail];
    const central = Buffer.concat(all.map((e) => centralRecord(e, this.when)));
    if (pos + central.length > 0xffffffff) throw new Error(`${this.file}: the archive would pass 4 GiB, more than a zip without zip64 holds`);
    const end = Buffer.alloc(END_SIZE);
    end.writeUInt32LE(END, 0);
    end.writeUInt16LE(all.length, 8);
    end.writeUInt16LE(all.length, 10);
    end.writeUInt32LE(central.length, 12);
    end.writeUInt32LE(pos, 16);
    writeAll(this.fd, Buffer.concat([central, end]), pos);
    this.close();
  }

  async abort() {
    this.close();
  }

  close() {
    if (this.fd !== null) fs.closeSync(this.fd);
    if (this.scratch !== null) fs.closeSync(this.scratch);
    this.fd = null;
    this.scratch = null;
    fs.rmSync(this.scratchFile, { force: true });
  }
}

// ---------------------------------------------------------------------------------------------
// Reader

class Sl1Reader {
  constructor(file) {
    this.file = file;
    this.fd = fs.openSync(file, 'r');
    try {
      this.size = fs.fstatSync(this.fd).size;
      this.readDirectory();
      this.readConfig();
      this.findLayers();
      this.readPreviews();
      this.checkMembers();
    } catch (e) {
      this.close();
      throw e;
    }
  }

  fail(what) {
    throw new Error(`${this.file}: ${what}`);
  }

  at(pos, n, what) {
    if (pos < 0 || n < 0 || pos + n > this.size) this.fail(`${what} (${n} bytes at ${pos}) runs past the end of the file (${this.size} bytes)`);
    const buf = Buffer.alloc(n);
    let done = 0;
    while (done < n) {
      const got = fs.readSync(this.fd, buf, done, n - done, pos + done);
      if (got <= 0) this.fail(`${what} could not be read at ${pos + done}`);
      done += got;
    }
    return buf;
  }

  // The end record and every central directory entry, checked: this.members, name → entry.
  readDirectory() {
    if (this.size < END_SIZE) this.fail(`is ${this.size} bytes, too short for a zip archive (an SL1 file is one)`);
    const tailLength = Math.min(this.size, END_SIZE + MAX_COMMENT);
    const tail = this.at(this.size - tailLength, tailLength, 'the end of the archive');
    let end = -1;
    for (let i = tailLength - END_SIZE; i >= 0; i--) {
      if (tail.readUInt32LE(i) === END && i + END_SIZE + tail.readUInt16LE(i + 20) === tailLength) { end = i; break; }
    }
    if (end < 0) this.fail('has no zip end record; it is not a zip archive (an SL1 file is one)');
    const endPos = this.size - tailLength + end;
    const [disk, cdDisk, onDisk, count] = [0, 2, 4, 6].map((o) => tail.readUInt16LE(end + 4 + o));
    const cdSize = tail.readUInt32LE(end + 12);
    const cdPos = tail.readUInt32LE(end + 16);
    if (disk !== 0 || cdDisk !== 0 || onDisk !== count) this.fail('is a zip split over several disks; it must be one file');
    if (count === 0xffff || cdSize === 0xffffffff || cdPos === 0xffffffff) this.fail('is a zip64 archive; an SL1 file must be a plain zip');
    if (cdPos + cdSize > endPos) this.fail(`has its central directory (${cdSize} bytes at ${cdPos}) past its end record at ${endPos}`);
    if (count * CENTRAL_SIZE > cdSize) this.fail(`claims ${count} entries, more than its central directory of ${cdSize} bytes holds`);
    const cd = this.at(cdPos, cdSize, 'the central directory');
    this.members = new Map();
    this.order = [];
    let p = 0;
    for (let k = 0; k < count; k++) {
      if (p + CENTRAL_SIZE > cdSize || cd.readUInt32LE(p) !== CENTRAL) this.fail(`central directory entry ${k} at ${cdPos + p} is damaged (no signature)`);
      const flags = cd.readUInt16LE(p + 8);
      const method = cd.readUInt16LE(p + 10);
      const crc = cd.readUInt32LE(p + 16);
      const packed = cd.readUInt32LE(p + 20);
      const size = cd.readUInt32LE(p + 24);
      const nameLength = cd.readUInt16LE(p + 28);
      const skip = cd.readUInt16LE(p + 30) + cd.readUInt16LE(p + 32);
      const local = cd.readUInt32LE(p + 42);
      if (p + CENTRAL_SIZE + nameLength + skip > cdSize) this.fail(`central directory entry ${k} runs past the directory`);
      const name = cd.toString(flags & 0x800 ? 'utf8' : 'latin1', p + CENTRAL_SIZE, p + CENTRAL_SIZE + nameLength);
      p += CENTRAL_SIZE + nameLength + skip;
      const what = `entry ${JSON.stringify(name)}`;
      if (flags & 0x41) this.fail(`${what} is encrypted; SL1 entries must not be`);
      if (method !== 0 && method !== 8) this.fail(`${what} is packed by method ${method}; it must be stored (0) or deflated (8)`);
      if (method === 0 && packed !== size) this.fail(`${what} is stored with ${packed} bytes packed but ${size} bytes long`);
      if (local + LOCAL_SIZE > cdPos) this.fail(`${what} has its local header at ${local}, past the archive's data (${cdPos} bytes)`);
      if (this.members.has(name)) this.fail(`${what} is in the archive twice`);
      const entry = {
        name, method, crc, packed, size, local,
      };
      this.members.set(name, entry);
      this.order.push(entry);
    }
  }

  // Where the packed data of `entry` starts, from its local header, checked against the archive.
  dataStart(entry) {
    if (entry.start !== undefined) return entry.start;
    const what = `entry ${JSON.stringify(entry.name)}`;
    const head = this.at(entry.local, LOCAL_SIZE, `the local header of ${what}`);
    if (head.readUInt32LE(0) !== LOCAL) this.fail(`${what} has no local header at ${entry.local}`);
    const start = entry.local + LOCAL_SIZE + head.readUInt16LE(26) + head.readUInt16LE(28);
    if (start + entry.packed > this.size) this.fail(`${what} has ${entry.packed} packed bytes at ${start}, past the end of the file (${this.size} bytes)`);
    entry.start = start;
    return start;
  }

  // The bytes of member `entry`, inflated (at most `limit` bytes) and checked against its CRC.
  member(entry, limit) {
    const what = `entry ${JSON.stringify(entry.name)}`;
    if (entry.size > limit) this.fail(`${what} is ${entry.size} bytes unpacked, more than the ${limit} it may hold`);
    const packed = this.at(this.dataStart(entry), entry.packed, what);
    let data = packed;
    if (entry.method === 8) {
      try {
        data = zlib.inflateRawSync(packed, { maxOutputLength: Math.max(1, entry.size) });
      } catch (e) {
        this.fail(e.code === 'ERR_BUFFER_TOO_LARGE' ? `${what} inflates past the ${entry.size} bytes it claims` : `${what} does not inflate (${e.message})`);
      }
    }
    if (data.length !== entry.size) this.fail(`${what} is ${data.length} bytes unpacked; the archive says ${entry.size}`);
    if (crc32(data) !== entry.crc) this.fail(`${what} fails its CRC-32 check (the archive is damaged)`);
    return data;
  }

  readConfig() {
    const entry = this.members.get('config.ini');
    if (!entry) this.fail('has no config.ini; it is not an SL1 archive');
    this.header = iniEntries(this.member(entry, MAX_TEXT).toString('utf8'));
    this.config = Object.fromEntries(this.header);
    const need = ['jobDir', 'expTime', 'expTimeFirst', 'layerHeight', 'numFade', 'printerModel'];
    for (const key of need) if (!(key in this.config)) this.fail(`config.ini has no ${key}`);
    const number = (key, min, max) => {
      const v = Number(this.config[key]);
      if (this.config[key] === '' || !Number.isFinite(v) || v < min || v > max) this.fail(`config.ini ${key} is ${JSON.stringify(this.config[key])}; it must be a number from ${min} to ${max}`);
      return v;
    };
    this.settings = {
      exposure: number('expTime', 0, 1e6),
      bottomExposure: number('expTimeFirst', 0, 1e6),
      bottomLayers: number('numFade', 0, MAX_LAYERS),
      layerHeight: number('layerHeight', 0, 1000),
      printerModel: this.config.printerModel,
      materialName: this.config.materialName ?? '',
    };
    if (this.config.jobDir === '') this.fail('config.ini jobDir is empty; it must name the layers');
  }

  // The layers: every PNG whose name starts with jobDir, in the order of their sorted names (the
  // order the printer prints them); the image size from the first.
  findLayers() {
    const dir = this.config.jobDir;
    this.layers = this.order.filter((e) => e.name.startsWith(dir) && /\.png$/i.test(e.name)).sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    if (this.layers.length === 0) this.fail(`has no layer images (PNG entries named ${JSON.stringify(dir)}…)`);
    if (this.layers.length > MAX_LAYERS) this.fail(`has ${this.layers.length} layers, more than ${MAX_LAYERS}`);
    const first = this.layers[0];
    const what = `layer 0 (${JSON.stringify(first.name)})`;
    // The first few kilobytes hold the PNG header.
    const packed = this.at(this.dataStart(first), Math.min(first.packed, 4096), what);
    let head = packed;
    if (first.method === 8) {
      try {
        head = zlib.inflateRawSync(packed, { finishFlush: zlib.constants.Z_SYNC_FLUSH, maxOutputLength: 1 << 24 });
      } catch (e) {
        if (e.code !== 'ERR_BUFFER_TOO_LARGE') this.fail(`${what} does not inflate (${e.message})`);
        head = Buffer.alloc(0);
      }
    }
    const h = pngHeader(head.subarray(0, 33), (w) => this.fail(`${what} ${w}`));
    this.width = h.width;
    this.height = h.height;
    this.pngLimit = this.width * this.height * 4 + this.height * 4 + PNG_SLACK;
  }

  readPreviews() {
    this.previews = [];
    for (const e of this.order) {
      const m = /^thumbnail\/thumbnail(\d+)x(\d+)\.png$/.exec(e.name);
      if (!m || e.name.startsWith(this.config.jobDir)) continue;
      const fail = (w) => this.fail(`preview ${JSON.stringify(e.name)} ${w}`);
      const [w, h] = [Number(m[1]), Number(m[2])];
      if (!(w >= 1 && h >= 1 && w <= MAX_PREVIEW_SIDE && h <= MAX_PREVIEW_SIDE)) fail(`is ${w} x ${h}; a preview may be at most ${MAX_PREVIEW_SIDE} a side`);
      const png = decodePng(this.member(e, w * h * 4 + h * 4 + PNG_SLACK), 4, fail, { width: w, height: h });
      this.previews.push({
        name: `${w}x${h}`, width: w, height: h, rgba: png.pixels,
      });
    }
  }

  // Every member's CRC, as the printer checks them before it prints: one member in memory at a
  // time.
  checkMembers() {
    for (const e of this.order) {
      if (e.name === 'config.ini' || e.name.startsWith(THUMBNAIL_DIR)) continue;
      this.member(e, /\.png$/i.test(e.name) ? this.pngLimit : MAX_TEXT * 16);
    }
  }

  get layerCount() {
    return this.layers.length;
  }

  async layer(i) {
    if (!Number.isInteger(i) || i < 0 || i >= this.layers.length) throw new Error(`${this.file}: there is no layer ${i} (it has ${this.layers.length})`);
    const e = this.layers[i];
    const fail = (w) => this.fail(`layer ${i} (${JSON.stringify(e.name)}) ${w}`);
    const png = decodePng(this.member(e, this.pngLimit), 1, fail, this);
    return new Uint8Array(png.pixels.buffer, png.pixels.byteOffset, png.pixels.length);
  }

  close() {
    if (this.fd !== null) fs.closeSync(this.fd);
    this.fd = null;
  }
}

// ---------------------------------------------------------------------------------------------

module.exports = {
  id: 'sl1',
  title: 'Prusa SL1 / SL1S',
  extensions: ['.sl1', '.sl1s'],
  versions: [1],
  defaultVersion: 1,
  greyLevels: () => 256,
  needsWords: false,
  // A zip whose first entry is config.ini, as every SL1 writer puts it.
  sniff(head, size) {
    return size >= LOCAL_SIZE + END_SIZE && head.length >= LOCAL_SIZE + 10 && head.readUInt32LE(0) === LOCAL
      && head.readUInt16LE(26) === 10 && head.toString('latin1', LOCAL_SIZE, LOCAL_SIZE + 10) === 'config.ini';
  },
  async create(file, job) {
    return new Sl1Writer(file, job);
  },
  async open(file) {
    const reader = new Sl1Reader(file);
    return {
      format: 'sl1',
      version: 1,
      width: reader.width,
      height: reader.height,
      layerCount: reader.layerCount,
      header: reader.header,
      settings: reader.settings,
      previews: reader.previews,
      entries: reader.order.map((e) => e.name),
      layer: (i) => reader.layer(i),
      close: () => reader.close(),
    };
  },
  // For the tests and the benchmarks.
  decodePng,
  encodePng,
  iniEntries,
};
