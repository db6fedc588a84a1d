'use strict';
// The ChiTu board container shared by CBDDLP and CTB (versions 2 and 3): a 112-byte header,
// two RLE15 previews, the print parameters, the slicer information with the machine name, the
// layer table, then the layer data. All little-endian; every section is reached through an
// absolute offset. The writer streams layers and patches the header and the layer table at
// finish; the reader checks every offset and length against the file size before it reads.
const fs = require('node:fs');
const { callAddon, requireAddon } = require('../../native/call');

const MAGIC = { cbddlp: 0x12fd0019, ctb: 0x12fd0086 };
const ENCRYPTED_MAGIC = 0x12fd0107;

// Sections as [name, type] in file order; `reserved` fields are written as 0.
const HEADER = [
  ['magic', 'u32'], ['version', 'u32'], ['bedX', 'f32'], ['bedY', 'f32'], ['bedZ', 'f32'],
  ['reserved0', 'u32'], ['reserved1', 'u32'], ['totalHeight', 'f32'], ['layerHeight', 'f32'],
  ['exposure', 'f32'], ['bottomExposure', 'f32'], ['lightOffDelay', 'f32'], ['bottomLayerCount', 'u32'],
  ['resolutionX', 'u32'], ['resolutionY', 'u32'], ['largePreviewOffset', 'u32'], ['layerTableOffset', 'u32'],
  ['layerCount', 'u32'], ['smallPreviewOffset', 'u32'], ['printTime', 'u32'], ['projection', 'u32'],
  ['printParamsOffset', 'u32'], ['printParamsSize', 'u32'], ['levelSetCount', 'u32'], ['lightPwm', 'u16'],
  ['bottomLightPwm', 'u16'], ['encryptionKey', 'u32'], ['slicerInfoOffset', 'u32'], ['slicerInfoSize', 'u32'],
];
const PRINT_PARAMS = [
  ['bottomLiftHeight', 'f32'], ['bottomLiftSpeed', 'f32'], ['liftHeight', 'f32'], ['liftSpeed', 'f32'],
  ['retractSpeed', 'f32'], ['volumeMl', 'f32'], ['weightG', 'f32'], ['cost', 'f32'],
  ['bottomLightOffDelay', 'f32'], ['lightOffDelay', 'f32'], ['bottomLayerCount', 'u32'],
  ['reserved0', 'u32'], ['reserved1', 'u32'], ['reserved2', 'u32'], ['reserved3', 'u32'],
];
const SLICER_INFO = [
  ['bottomLiftHeight2', 'f32'], ['bottomLiftSpeed2', 'f32'], ['liftHeight2', 'f32'], ['liftSpeed2', 'f32'],
  ['retractHeight2', 'f32'], ['retractSpeed2', 'f32'], ['restTimeAfterLift', 'f32'],
  ['machineNameOffset', 'u32'], ['machineNameLength', 'u32'], ['antialiasFlag', 'u8'], ['reserved0', 'u16'],
  ['perLayerSettings', 'u8'], ['timestampMinutes', 'u32'], ['antialiasLevel', 'u32'], ['softwareVersion', 'u32'],
  ['restTimeAfterRetract', 'f32'], ['restTimeAfterLift2', 'f32'], ['transitionLayerCount', 'u32'],
  ['printParamsV4Offset', 'u32'], ['reserved1', 'u32'], ['reserved2', 'u32'],
];
const PREVIEW_HEADER = [
  ['width', 'u32'], ['height', 'u32'], ['dataOffset', 'u32'], ['dataLength', 'u32'],
  ['reserved0', 'u32'], ['reserved1', 'u32'], ['reserved2', 'u32'], ['reserved3', 'u32'],
];
const LAYER_RECORD = [
  ['z', 'f32'], ['exposure', 'f32'], ['lightOff', 'f32'], ['dataOffset', 'u32'], ['dataLength', 'u32'],
  ['pageNumber', 'u32'], ['tableSize', 'u32'], ['reserved0', 'u32'], ['reserved1', 'u32'],
];
// CTB v3: this record (the table record first) comes immediately before each layer's data.
const LAYER_EXTENDED = [
  ...LAYER_RECORD, ['totalSize', 'u32'], ['liftHeight', 'f32'], ['liftSpeed', 'f32'], ['liftHeight2', 'f32'],
  ['liftSpeed2', 'f32'], ['retractSpeed', 'f32'], ['retractHeight2', 'f32'], ['retractSpeed2', 'f32'],
  ['restTimeBeforeLift', 'f32'], ['restTimeAfterLift', 'f32'], ['restTimeAfterRetract', 'f32'], ['lightPwm', 'f32'],
];

const TYPE_BYTES = { u8: 1, u16: 2, u32: 4, f32: 4 };
const sizeOf = (fields) => fields.reduce((n, [, type]) => n + TYPE_BYTES[type], 0);
const HEADER_BYTES = sizeOf(HEADER);                // 112
const PRINT_PARAMS_BYTES = sizeOf(PRINT_PARAMS);    // 60
const SLICER_INFO_BYTES = sizeOf(SLICER_INFO);      // 76
const PREVIEW_HEADER_BYTES = sizeOf(PREVIEW_HEADER); // 32
const RECORD_BYTES = sizeOf(LAYER_RECORD);          // 36
const EXTENDED_BYTES = sizeOf(LAYER_EXTENDED);      // 84

const PREVIEWS = [{ name: 'large', width: 400, height: 300 }, { name: 'small', width: 200, height: 125 }];
// ChiTuBox 1.6.3: the version classic v2/v3 files name.
const SOFTWARE_VERSION = 0x01060300;
const MAX_SIDE = 65535;
const MAX_PIXELS = 2 ** 31;
const MAX_LAYERS = 65535;
const MAX_LEVEL_SETS = 16;
const MAX_PREVIEW_SIDE = 4096;
const MAX_MACHINE_NAME = 1024;
// The longest run RLE15 codes: a run word holds n ≤ 0xFFE, for n + 1 pixels.
const MAX_PREVIEW_RUN = 0xfff;

// Packs `values` (name → number; absent → 0) as `fields`.
function pack(fields, values) {
  const buf = Buffer.alloc(sizeOf(fields));
  let at = 0;
  for (const [name, type] of fields) {
    const v = values[name] ?? 0;
    if (type === 'u8') buf.writeUInt8(v, at);
    else if (type === 'u16') buf.writeUInt16LE(v, at);
    else if (type === 'u32') buf.writeUInt32LE(v, at);
    else buf.writeFloatLE(v, at);
    at += TYPE_BYTES[type];
  }
  return buf;
}

// The inverse of pack: name → number.
function unpack(fields, buf) {
  const values = {};
  let at = 0;
  for (const [name, type] of fields) {
    if (type === 'u8') values[name] = buf.readUInt8(at);
    else if (type === 'u16') values[name] = buf.readUInt16LE(at);
    else if (type === 'u32') values[name] = buf.readUInt32LE(at);
    else values[name] = buf.readFloatLE(at);
    at += TYPE_BYTES[type];
  }
  return values;
}

// A float field as `info` shows it: the shortest decimal that reads back as the same f32.
function shown(type, v) {
  if (type !== 'f32' || !Number.isFinite(v)) return v;
  for (let digits = 1; digits <= 9; digits++) {
    const d = Number(v.toPrecision(digits));
    if (Math.fround(d) === v) return d;
  }
  return v;
}

// ---- previews -------------------------------------------------------------------------------

// The preview scaled into w × h RGBA by area average, aspect kept, letterboxed on black.
function previewAt(preview, w, h) {
  const out = Buffer.alloc(w * h * 4);
  for (let i = 3; i < out.length; i += 4) out[i] = 255;
  if (!preview || !preview.width || !preview.height) return out;
  const { width: sw, height: sh, rgba } = preview;
  const scale = Math.min(w / sw, h / sh);
  const dw = Math.max(1, Math.round(sw * scale));
  const dh = Math.max(1, Math.round(sh * scale));
  const ox = Math.floor((w - dw) / 2);
  const oy = Math.floor((h - dh) / 2);
  for (let y = 0; y < dh; y++) {
    const y0 = Math.floor((y * sh) / dh);
    const y1 = Math.max(y0 + 1, Math.floor(((y + 1) * sh) / dh));
    for (let x = 0; x < dw; x++) {
      const x0 = Math.floor((x * sw) / dw);
      const x1 = Math.max(x0 + 1, Math.floor(((x + 1) * sw) / dw));
      const sum = [0, 0, 0, 0];
      for (let sy = y0; sy < y1; sy++) {
        for (let sx = x0; sx < x1; sx++) {
          for (let c = 0; c < 4; c++) sum[c] += rgba[(sy * sw + sx) * 4 + c];
        }
      }
      const n = (y1 - y0) * (x1 - x0);
      const o = ((oy + y) * w + ox + x) * 4;
      for (let c = 0; c < 3; c++) out[o + c] = Math.round(sum[c] / n);
      out[o + 3] = 255;
    }
  }
  return out;
}

// An RGBA pixel as the RLE15 colour word: 5 bits a channel, the green's sixth bit left free
// for the run flag.
const colourWord = (rgba, i) => ((rgba[i] >> 3) << 11) | ((rgba[i + 1] >> 3) << 6) | (rgba[i + 2] >> 3);
const expand5 = (v) => (v << 3) | (v >> 2);

// RLE15 of a w × h RGBA image, row-major, runs crossing rows.
function encodePreview(rgba, w, h) {
  const words = [];
  const total = w * h;
  for (let i = 0; i < total;) {
    const colour = colourWord(rgba, i * 4);
    let n = 1;
    while (i + n < total && n < MAX_PREVIEW_RUN && colourWord(rgba, (i + n) * 4) === colour) n++;
    if (n === 1) words.push(colour);
    else words.push(colour | 0x20, 0x3000 | (n - 1));
    i += n;
  }
  const buf = Buffer.alloc(words.length * 2);
  words.forEach((v, k) => buf.writeUInt16LE(v, k * 2));
  return buf;
}

// RLE15 data back to RGBA; `fail(what)` throws for a stream that does not cover w × h exactly.
function decodePreview(data, w, h, fail) {
  const total = w * h;
  const out = Buffer.alloc(total * 4);
  if (data.length % 2) fail(`an even byte count (has ${data.length})`);
  let p = 0;
  for (let at = 0; at < data.length; at += 2) {
    const v = data.readUInt16LE(at);
    let n = 1;
    if (v & 0x20) {
      if (at + 2 >= data.length) fail(`a run word after the flagged pixel at byte ${at}`);
      const run = data.readUInt16LE(at + 2);
      if ((run & 0xf000) !== 0x3000) fail(`a run word 0x3nnn at byte ${at + 2} (has 0x${run.toString(16)})`);
      n = (run & 0xfff) + 1;
      at += 2;
    }
    if (p + n > total) fail(`${total} pixels (runs past the end at byte ${at})`);
    const r = expand5(v >> 11), g = expand5((v >> 6) & 0x1f), b = expand5(v & 0x1f);
    for (const end = p + n; p < end; p++) {
      out[p * 4] = r;
      out[p * 4 + 1] = g;
      out[p * 4 + 2] = b;
      out[p * 4 + 3] = 255;
    }
  }
  if (p !== total) fail(`${total} pixels (ends after ${p})`);
  return out;
}

// ---- writer ---------------------------------------------------------------------------------

// The level sets a CBDDLP file keeps for `antialias` grey levels: 1, 2, 4 or 8.
function levelSetsFor(antialias) {
  return [8, 4, 2].find((n) => antialias >= n) ?? 1;
}

// Absolute Z of layer i (0-based), to the micrometre so sums of decimal heights stay exact.
const layerZ = (i, layerHeight) => Math.round((i + 1) * layerHeight * 1e6) / 1e6;

class ChituWriter {
  constructor(kind, file, job) {
    const { printer, settings } = job;
    this.kind = kind;
    this.file = file;
    this.job = job;
    this.version = job.version;
    this.W = printer.width;
    this.H = printer.height;
    this.sets = kind === 'cbddlp' ? levelSetsFor(job.antialias) : 1;
    this.settings = settings;
    this.records = new Array(job.layerCount * this.sets);
    this.next = 0;
    this.fd = fs.openSync(file, 'w');
    this.pos = 0;
    try {
      this.writeHead();
    } catch (e) {
      this.close();
      throw e;
    }
  }

  // Everything before the layer data has a size known at the start; the layer table is
  // written as zeros here and patched at finish, so layers stream.
  writeHead() {
    const { job } = this;
    const { printer } = job;
    const previews = PREVIEWS.map((p) => encodePreview(previewAt(job.preview, p.width, p.height), p.width, p.height));
    const name = Buffer.from(printer.machineName ?? printer.name ?? '', 'utf8');
    this.layout = { largePreviewOffset: HEADER_BYTES };
    this.layout.smallPreviewOffset = this.layout.largePreviewOffset + PREVIEW_HEADER_BYTES + previews[0].length;
    this.layout.printParamsOffset = this.layout.smallPreviewOffset + PREVIEW_HEADER_BYTES + previews[1].length;
    this.layout.slicerInfoOffset = this.layout.printParamsOffset + PRINT_PARAMS_BYTES;
    this.layout.machineNameOffset = this.layout.slicerInfoOffset + SLICER_INFO_BYTES;
    this.layout.layerTableOffset = this.layout.machineNameOffset + name.length;
    this.machineName = name;

    this.write(this.headerBytes({}));
    PREVIEWS.forEach((p, k) => {
      const offset = this.layout[`${p.name}PreviewOffset`];
      this.write(pack(PREVIEW_HEADER, { width: p.width, height: p.height, dataOffset: offset + PREVIEW_HEADER_BYTES, dataLength: previews[k].length }));
      this.write(previews[k]);
    });
    this.write(this.printParamsBytes({}));
    this.write(this.slicerInfoBytes());
    this.write(name);
    this.write(Buffer.alloc(this.records.length * RECORD_BYTES));
  }

  write(buf) {
    fs.writeSync(this.fd, buf, 0, buf.length, this.pos);
    this.pos += buf.length;
  }

  patch(pos, buf) {
    fs.writeSync(this.fd, buf, 0, buf.length, pos);
  }

  headerBytes(totals) {
    const { printer, settings, layerCount, layerHeight } = this.job;
    return pack(HEADER, {
      magic: MAGIC[this.kind],
      version: this.version,
      bedX: printer.width * (printer.pitchX ?? printer.pitch),
      bedY: printer.height * (printer.pitchY ?? printer.pitch),
      bedZ: printer.buildHeight,
      totalHeight: layerZ(layerCount - 1, layerHeight),
      layerHeight,
      exposure: settings.exposure,
      bottomExposure: settings.bottomExposure,
      lightOffDelay: settings.lightOff,
      bottomLayerCount: settings.bottomLayers,
      resolutionX: this.W,
      resolutionY: this.H,
      largePreviewOffset: this.layout.largePreviewOffset,
      layerTableOffset: this.layout.layerTableOffset,
      layerCount,
      smallPreviewOffset: this.layout.smallPreviewOffset,
      printTime: Math.max(0, Math.round(totals.printTimeS ?? 0)),
      projection: 1,
      printParamsOffset: this.layout.printParamsOffset,
      printParamsSize: PRINT_PARAMS_BYTES,
      levelSetCount: this.sets,
      lightPwm: settings.lightPwm,
      bottomLightPwm: settings.lightPwm,
      encryptionKey: 0,
      slicerInfoOffset: this.layout.slicerInfoOffset,
      slicerInfoSize: SLICER_INFO_BYTES,
    });
  }

  printParamsBytes(totals) {
    const s = this.settings;
    const volumeMl = totals.volumeMl ?? 0;
    const costPerMl = totals.costPerMl ?? this.job.material?.costPerMl ?? 0;
    return pack(PRINT_PARAMS, {
      bottomLiftHeight: s.bottomLiftHeight,
      bottomLiftSpeed: s.bottomLiftSpeed,
      liftHeight: s.liftHeight,
      liftSpeed: s.liftSpeed,
      retractSpeed: s.retractSpeed,
      volumeMl,
      weightG: totals.weightG ?? 0,
      cost: volumeMl * costPerMl,
      bottomLightOffDelay: s.bottomLightOff,
      lightOffDelay: s.lightOff,
      bottomLayerCount: s.bottomLayers,
    });
  }

  slicerInfoBytes() {
    const ctb = this.kind === 'ctb';
    const antialiased = this.job.antialias > 1;
    return pack(SLICER_INFO, {
      machineNameOffset: this.layout.machineNameOffset,
      machineNameLength: this.machineName.length,
      antialiasFlag: ctb ? (antialiased ? 0x0f : 0x07) : (antialiased ? 8 : 0),
      perLayerSettings: ctb && this.version >= 3 ? 0x20 : 0,
      timestampMinutes: Math.max(0, Math.floor(this.job.createdAt.getTime() / 60000)),
      antialiasLevel: ctb ? this.job.antialias : this.sets,
      softwareVersion: SOFTWARE_VERSION,
    });
  }

  // The layer's values for the table: bottom layers take the bottom exposure and light-off.
  layerValues(index) {
    const s = this.settings;
    const bottom = index < s.bottomLayers;
    return {
      z: layerZ(index, this.job.layerHeight),
      exposure: bottom ? s.bottomExposure : s.exposure,
      lightOff: bottom ? s.bottomLightOff : s.lightOff,
      tableSize: this.version >= 3 && this.kind === 'ctb' ? EXTENDED_BYTES : RECORD_BYTES,
    };
  }

  async encode(rasterpack, layer) {
    if (layer.grey && layer.grey.length !== this.W * this.H) {
      throw new Error(`layer ${layer.index} has ${layer.grey.length} pixels, not ${this.W} × ${this.H}`);
    }
    if (this.kind === 'ctb') {
      const [data] = await callAddon(rasterpack.EncodeLayer, 'ctb', layer.grey, this.W, this.H);
      return { chunks: [data] };
    }
    const words = layer.words ?? greyWords(layer.grey);
    const [bytes, starts, lengths] = await callAddon(rasterpack.PixelToChituV2Colums, words, this.W, this.H, 0, 0,
      this.W, this.H, this.sets, true);
    const chunks = [];
    for (let k = 0; k < this.sets; k++) {
      const start = starts.readUInt32LE(k * 4);
      chunks.push(bytes.subarray(start, start + lengths.readUInt32LE(k * 4)));
    }
    return { chunks };
  }

  async add(index, payload) {
    if (index !== this.next) throw new Error(`layer ${index} added out of order (expected layer ${this.next})`);
    if (index >= this.job.layerCount) throw new Error(`layer ${index} is past the ${this.job.layerCount} layers of the job`);
    const values = this.layerValues(index);
    payload.chunks.forEach((data, set) => {
      const record = { ...values, dataLength: data.length };
      if (values.tableSize === EXTENDED_BYTES) {
        record.dataOffset = this.pos + EXTENDED_BYTES;
        const bottom = index < this.settings.bottomLayers;
        this.write(pack(LAYER_EXTENDED, {
          ...record,
          totalSize: EXTENDED_BYTES + data.length,
          liftHeight: bottom ? this.settings.bottomLiftHeight : this.settings.liftHeight,
          liftSpeed: bottom ? this.settings.bottomLiftSpeed : this.settings.liftSpeed,
          retractSpeed: this.settings.retractSpeed,
          lightPwm: this.settings.lightPwm,
        }));
      } else {
        record.dataOffset = this.pos;
      }
      if (this.pos + data.length > 0xffffffff) throw new Error(`${this.file}: layer data passes 4 GiB, which a ${this.kind.toUpperCase()} file cannot address`);
      this.write(data);
      this.records[set * this.job.layerCount + index] = record;
    });
    this.next++;
  }

  async finish(totals = {}) {
    if (this.next !== this.job.layerCount) throw new Error(`${this.file}: finished after ${this.next} of ${this.job.layerCount} layers`);
    this.patch(this.layout.layerTableOffset, Buffer.concat(this.records.map((r) => pack(LAYER_RECORD, r))));
    this.patch(this.layout.printParamsOffset, this.printParamsBytes(totals));
    this.patch(0, this.headerBytes(totals));
    this.close();
  }

  async abort() {
    this.close();
  }

  close() {
    if (this.fd !== null) fs.closeSync(this.fd);
    this.fd = null;
  }
}

// Layer pixel words from grey bytes: alpha 255, the grey in each colour byte.
function greyWords(grey) {
  const words = new Uint32Array(grey.length);
  for (let i = 0; i < grey.length; i++) words[i] = (0xff000000 | (grey[i] * 0x010101)) >>> 0;
  return words.buffer;
}

// ---- reader ---------------------------------------------------------------------------------

// Positioned reads of one file, each checked against its size first.
class BoundedReader {
  constructor(file) {
    this.file = file;
    this.fd = fs.openSync(file, 'r');
    try {
      const stat = fs.fstatSync(this.fd);
      if (!stat.isFile()) throw new Error(`${file}: not a regular file`);
      this.size = stat.size;
    } catch (e) {
      fs.closeSync(this.fd);
      throw e;
    }
  }

  fail(field, must) {
    throw new Error(`${this.file}: ${field} ${must}`);
  }

  // n bytes at pos; `field` names them in the error when they are not all inside the file.
  at(pos, n, field) {
    if (!(Number.isSafeInteger(pos) && Number.isSafeInteger(n) && pos >= 0 && n >= 0 && pos + n <= this.size)) {
      this.fail(field, `must lie inside the file of ${this.size} bytes (${n} bytes at offset ${pos})`);
    }
    const buf = Buffer.alloc(n);
    let done = 0;
    while (done < n) {
      const got = fs.readSync(this.fd, buf, done, n - done, pos + done);
      if (got === 0) this.fail(field, `must lie inside the file (it ended at ${pos + done})`);
      done += got;
    }
    return buf;
  }

  close() {
    if (this.fd !== null) fs.closeSync(this.fd);
    this.fd = null;
  }
}

// The first bytes of a file: is it this kind of ChiTu file?
function sniff(kind, head, size) {
  if (!head || head.length < 8 || size < HEADER_BYTES) return false;
  const magic = head.readUInt32LE(0);
  return magic === MAGIC[kind] || (kind === 'ctb' && magic === ENCRYPTED_MAGIC);
}

const hex = (v) => `0x${v.toString(16).toUpperCase().padStart(8, '0')}`;

// Opens `file` as `kind` ('cbddlp' or 'ctb') and checks its header and tables; `options.rasterpack`
// is the codec the layers are decoded with (the rasterpack addon by default).
async function openChitu(kind, file, options = {}) {
  const r = new BoundedReader(file);
  try {
    return readContainer(kind, r, options);
  } catch (e) {
    r.close();
    throw e;
  }
}

function readContainer(kind, r, options) {
  const title = kind.toUpperCase();
  if (r.size < 8) r.fail('header', `must hold ${HEADER_BYTES} bytes (the file has ${r.size})`);
  const lead = r.at(0, 8, 'header');
  const magic = lead.readUInt32LE(0);
  if (magic === ENCRYPTED_MAGIC) r.fail('magic', `is ${hex(magic)}, an encrypted CTB: vatcore does not read encrypted CTB`);
  if (magic !== MAGIC[kind]) r.fail('magic', `must be ${hex(MAGIC[kind])} for ${title} (is ${hex(magic)})`);
  if (r.size < HEADER_BYTES) r.fail('header', `must hold ${HEADER_BYTES} bytes (the file has ${r.size})`);
  const h = unpack(HEADER, r.at(0, HEADER_BYTES, 'header'));
  const versions = kind === 'ctb' ? [2, 3] : [1, 2];
  if (!versions.includes(h.version)) r.fail('version', `must be ${versions.join(' or ')} (is ${h.version})`);
  if (h.encryptionKey !== 0) r.fail('encryption key', `is ${hex(h.encryptionKey)}, an encrypted CTB: vatcore does not read encrypted CTB`);
  const W = h.resolutionX, H = h.resolutionY;
  if (W < 1 || H < 1 || W > MAX_SIDE || H > MAX_SIDE || W * H > MAX_PIXELS) {
    r.fail('resolution', `must be 1 to ${MAX_SIDE} pixels a side and at most 2^31 pixels (is ${W} × ${H})`);
  }
  const sets = h.levelSetCount;
  if (kind === 'ctb' ? sets !== 1 : sets < 1 || sets > MAX_LEVEL_SETS) {
    r.fail('level set count', `must be ${kind === 'ctb' ? '1' : `1 to ${MAX_LEVEL_SETS}`} (is ${sets})`);
  }
  if (h.layerCount < 1 || h.layerCount > MAX_LAYERS) r.fail('layer count', `must be 1 to ${MAX_LAYERS} (is ${h.layerCount})`);

  const header = HEADER.map(([name, type]) => [name, name === 'magic' ? hex(h.magic) : shown(type, h[name])]);
  const previews = [];
  for (const p of PREVIEWS) {
    const offset = h[`${p.name}PreviewOffset`];
    if (offset === 0) continue;
    previews.push(readPreview(r, p.name, offset));
  }

  let params = null;
  if (h.printParamsOffset !== 0) {
    if (h.printParamsSize < PRINT_PARAMS_BYTES) r.fail('print parameters size', `must be at least ${PRINT_PARAMS_BYTES} (is ${h.printParamsSize})`);
    params = unpack(PRINT_PARAMS, r.at(h.printParamsOffset, PRINT_PARAMS_BYTES, 'print parameters'));
    for (const [name, type] of PRINT_PARAMS) header.push([`printParams.${name}`, shown(type, params[name])]);
  } else if (h.version >= 2) {
    r.fail('print parameters offset', `must not be 0 in a version ${h.version} file`);
  }

  let machineName = '';
  if (h.slicerInfoOffset !== 0) {
    if (h.slicerInfoSize < SLICER_INFO_BYTES) r.fail('slicer info size', `must be at least ${SLICER_INFO_BYTES} (is ${h.slicerInfoSize})`);
    const info = unpack(SLICER_INFO, r.at(h.slicerInfoOffset, SLICER_INFO_BYTES, 'slicer info'));
    for (const [name, type] of SLICER_INFO) header.push([`slicerInfo.${name}`, name === 'softwareVersion' ? hex(info[name]) : shown(type, info[name])]);
    if (info.machineNameLength > MAX_MACHINE_NAME) r.fail('machine name length', `must be at most ${MAX_MACHINE_NAME} (is ${info.machineNameLength})`);
    machineName = r.at(info.machineNameOffset, info.machineNameLength, 'machine name').toString('utf8');
    header.push(['machineName', machineName]);
  }

  const records = readLayerTable(r, kind, h);
  const lift = params ?? {};
  return {
    format: kind,
    version: h.version,
    width: W,
    height: H,
    layerCount: h.layerCount,
    levelSets: sets,
    machineName,
    header,
    settings: {
      exposure: shown('f32', h.exposure),
      bottomExposure: shown('f32', h.bottomExposure),
      bottomLayers: h.bottomLayerCount,
      layerHeight: shown('f32', h.layerHeight),
      lightOff: shown('f32', h.lightOffDelay),
      bottomLightOff: shown('f32', lift.bottomLightOffDelay ?? h.lightOffDelay),
      liftHeight: shown('f32', lift.liftHeight ?? 0),
      liftSpeed: shown('f32', lift.liftSpeed ?? 0),
      bottomLiftHeight: shown('f32', lift.bottomLiftHeight ?? 0),
      bottomLiftSpeed: shown('f32', lift.bottomLiftSpeed ?? 0),
      retractSpeed: shown('f32', lift.retractSpeed ?? 0),
      lightPwm: h.lightPwm,
      bottomLightPwm: h.bottomLightPwm,
      printTimeS: h.printTime,
      volumeMl: shown('f32', lift.volumeMl ?? 0),
      weightG: shown('f32', lift.weightG ?? 0),
    },
    previews,
    layers: records.slice(0, h.layerCount).map((rec) => ({ z: shown('f32', rec.z), exposure: shown('f32', rec.exposure), lightOff: shown('f32', rec.lightOff) })),
    async layer(i) {
      if (!Number.isInteger(i) || i < 0 || i >= h.layerCount) throw new Error(`${r.file}: layer ${i} must be 0 to ${h.layerCount - 1}`);
      if (r.fd === null) throw new Error(`${r.file}: the reader is closed`);
      const streams = [];
      for (let set = 0; set < sets; set++) {
        const rec = records[set * h.layerCount + i];
        streams.push(r.at(rec.position, rec.dataLength, `layer ${i}${sets > 1 ? ` set ${set}` : ''} data`));
      }
      const codec = options.rasterpack ?? requireAddon('rasterpack');
      const data = streams.length === 1 ? streams[0] : Buffer.concat(streams);
      try {
        const [grey] = await callAddon(codec.DecodeLayer, kind === 'ctb' ? 'ctb' : 'rle1', data, W, H, sets);
        return new Uint8Array(grey.buffer, grey.byteOffset, grey.length);
      } catch (e) {
        throw new Error(`${r.file}: layer ${i} data must be a complete ${kind === 'ctb' ? 'RLE7' : 'RLE1'} image of ${W} × ${H}: ${String(e.message).split('\n')[0]}`);
      }
    },
    close() { r.close(); },
  };
}

function readPreview(r, name, offset) {
  const p = unpack(PREVIEW_HEADER, r.at(offset, PREVIEW_HEADER_BYTES, `${name} preview header`));
  if (p.width < 1 || p.height < 1 || p.width > MAX_PREVIEW_SIDE || p.height > MAX_PREVIEW_SIDE) {
    r.fail(`${name} preview size`, `must be 1 to ${MAX_PREVIEW_SIDE} a side (is ${p.width} × ${p.height})`);
  }
  // A run word codes at most 4095 pixels in 4 bytes: a shorter stream cannot cover the image.
  if (p.dataLength * (MAX_PREVIEW_RUN / 4) < p.width * p.height) {
    r.fail(`${name} preview data length`, `must be enough for ${p.width} × ${p.height} pixels (is ${p.dataLength})`);
  }
  const data = r.at(p.dataOffset, p.dataLength, `${name} preview data`);
  const rgba = decodePreview(data, p.width, p.height, (must) => r.fail(`${name} preview data`, `must hold ${must}`));
  return { name, width: p.width, height: p.height, rgba };
}

// The table's records, each with its data checked to lie inside the file (and, in CTB v3, the
// extended record before the data to repeat the table's record).
function readLayerTable(r, kind, h) {
  const count = h.layerCount * h.levelSetCount;
  const table = r.at(h.layerTableOffset, count * RECORD_BYTES, 'layer table');
  const records = [];
  for (let k = 0; k < count; k++) {
    const rec = unpack(LAYER_RECORD, table.subarray(k * RECORD_BYTES, (k + 1) * RECORD_BYTES));
    const what = `layer ${k % h.layerCount}${h.levelSetCount > 1 ? ` set ${Math.floor(k / h.layerCount)}` : ''}`;
    rec.position = rec.pageNumber * 2 ** 32 + rec.dataOffset;
    if (rec.position + rec.dataLength > r.size) {
      r.fail(`${what} data`, `must lie inside the file of ${r.size} bytes (${rec.dataLength} bytes at offset ${rec.position})`);
    }
    if (rec.dataLength === 0) r.fail(`${what} data length`, 'must not be 0');
    // An RLE1 byte codes at most 127 pixels: a shorter stream cannot cover the image.
    if (kind === 'cbddlp' && rec.dataLength * 127 < h.resolutionX * h.resolutionY) {
      r.fail(`${what} data length`, `must be enough for ${h.resolutionX} × ${h.resolutionY} pixels (is ${rec.dataLength})`);
    }
    if (kind === 'ctb' && h.version >= 3) {
      const ext = unpack(LAYER_EXTENDED, r.at(rec.position - EXTENDED_BYTES, EXTENDED_BYTES, `${what} extended record`));
      if (ext.totalSize !== EXTENDED_BYTES + rec.dataLength) {
        r.fail(`${what} extended record size`, `must be ${EXTENDED_BYTES + rec.dataLength} (is ${ext.totalSize})`);
      }
    }
    records.push(rec);
  }
  return records;
}

module.exports = {
  MAGIC, levelSetsFor, ChituWriter, openChitu, sniff, previewAt, encodePreview, decodePreview,
};
