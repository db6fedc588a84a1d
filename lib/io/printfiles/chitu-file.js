'use strict';
// The ChiTu board container shared by CBDDLP and CTB (versions 2 and 3): a 112-byte header,
// two RLE15 previews, the print parameters, the slicer information with the machine name, the
// layer table, then the layer data. All little-endian; every section is reached through an
// absolute offset. The writer streams layers and patches the header, the previews and the layer
// table at finish; the reader checks every offset and length against the file size before it
// reads.
const { callAddon } = require('../../native/call');
const { findAddon } = require('../../native/loader');
const {
  FileReader, FileWriter, Layout, checkLayerSize, checkNextLayer, encodeGrey,
} = require('./binary');
const { previewAt, encodeRle15, decodeRle15 } = require('./preview');

const MAGIC = { cbddlp: 0x12fd0019, ctb: 0x12fd0086 };
const ENCRYPTED_MAGIC = 0x12fd0107;

// Sections as [name, type] in file order (names as the format's tables have them);
// reserved fields are written as 0.
const le = (fields) => new Layout(fields, { littleEndian: true });
const HEADER = le([
  ['magic', 'u32'], ['version', 'u32'], ['bed_x', 'f32'], ['bed_y', 'f32'], ['bed_z', 'f32'],
  ['reserved_1', 'u32'], ['reserved_2', 'u32'], ['total_height', 'f32'], ['layer_height', 'f32'],
  ['exposure', 'f32'], ['bottom_exposure', 'f32'], ['light_off_delay', 'f32'], ['bottom_layer_count', 'u32'],
  ['resolution_x', 'u32'], ['resolution_y', 'u32'], ['large_preview_offset', 'u32'], ['layer_table_offset', 'u32'],
  ['layer_count', 'u32'], ['small_preview_offset', 'u32'], ['print_time', 'u32'], ['projection', 'u32'],
  ['print_params_offset', 'u32'], ['print_params_size', 'u32'], ['level_set_count', 'u32'], ['light_pwm', 'u16'],
  ['bottom_light_pwm', 'u16'], ['encryption_key', 'u32'], ['slicer_info_offset', 'u32'], ['slicer_info_size', 'u32'],
]);
const PRINT_PARAMS = le([
  ['bottom_lift_height', 'f32'], ['bottom_lift_speed', 'f32'], ['lift_height', 'f32'], ['lift_speed', 'f32'],
  ['retract_speed', 'f32'], ['volume', 'f32'], ['weight', 'f32'], ['cost', 'f32'],
  ['bottom_light_off_delay', 'f32'], ['light_off_delay', 'f32'], ['bottom_layer_count', 'u32'],
  ['reserved_1', 'u32'], ['reserved_2', 'u32'], ['reserved_3', 'u32'], ['reserved_4', 'u32'],
]);
const SLICER_INFO = le([
  ['bottom_lift_height_2', 'f32'], ['bottom_lift_speed_2', 'f32'], ['lift_height_2', 'f32'], ['lift_speed_2', 'f32'],
  ['retract_height_2', 'f32'], ['retract_speed_2', 'f32'], ['rest_time_after_lift', 'f32'],
  ['machine_name_offset', 'u32'], ['machine_name_length', 'u32'], ['aa_flag', 'u8'], ['reserved_1', 'u16'],
  ['per_layer_settings', 'u8'], ['timestamp_minutes', 'u32'], ['antialias_level', 'u32'], ['software_version', 'u32'],
  ['rest_time_after_retract', 'f32'], ['rest_time_after_lift_2', 'f32'], ['transition_layer_count', 'u32'],
  ['print_params_v4_offset', 'u32'], ['reserved_2', 'u32'], ['reserved_3', 'u32'],
]);
const PREVIEW_HEADER = le([
  ['width', 'u32'], ['height', 'u32'], ['data_offset', 'u32'], ['data_length', 'u32'],
  ['reserved_1', 'u32'], ['reserved_2', 'u32'], ['reserved_3', 'u32'], ['reserved_4', 'u32'],
]);
const RECORD_FIELDS = [
  ['z', 'f32'], ['exposure', 'f32'], ['light_off', 'f32'], ['data_offset', 'u32'], ['data_length', 'u32'],
  ['page_number', 'u32'], ['table_size', 'u32'], ['reserved_1', 'u32'], ['reserved_2', 'u32'],
];
const LAYER_RECORD = le(RECORD_FIELDS);
// CTB v3: this record (the table's record first) comes immediately before each layer's data.
const LAYER_EXTENDED = le([
  ...RECORD_FIELDS, ['total_size', 'u32'], ['lift_height', 'f32'], ['lift_speed', 'f32'], ['lift_height_2', 'f32'],
  ['lift_speed_2', 'f32'], ['retract_speed', 'f32'], ['retract_height_2', 'f32'], ['retract_speed_2', 'f32'],
  ['rest_time_before_lift', 'f32'], ['rest_time_after_lift', 'f32'], ['rest_time_after_retract', 'f32'], ['light_pwm', 'f32'],
]);

const PREVIEWS = [{ name: 'large', width: 400, height: 300 }, { name: 'small', width: 200, height: 125 }];
// ChiTuBox 1.6.3: the version classic v2/v3 files name.
const SOFTWARE_VERSION = 0x01060300;
const MAX_SIDE = 65535;
const MAX_PIXELS = 2 ** 31;
const MAX_LAYERS = 65535;
const MAX_LEVEL_SETS = 16;
const MAX_PREVIEW_SIDE = 4096;
const MAX_MACHINE_NAME = 1024;
// The most pixels 4 bytes of RLE15 code (a pixel word and a run word).
const MAX_PREVIEW_RUN = 0xfff;

const hex = (v) => `0x${v.toString(16).toUpperCase().padStart(8, '0')}`;

// The level sets a CBDDLP file keeps for `antialias` grey levels: 1, 2, 4 or 8.
function levelSetsFor(antialias) {
  return [8, 4, 2].find((n) => antialias >= n) ?? 1;
}

// Absolute Z of layer i (0-based), to the micrometre so sums of decimal heights stay exact.
const layerZ = (i, layerHeight) => Math.round((i + 1) * layerHeight * 1e6) / 1e6;

// Writes a job's file: everything before the layer data at the start (the layer table as zeros),
// then each layer's data as it comes; the header, the previews, the print parameters and the
// layer table are patched in at finish, when the top view, the totals and every layer's place
// are known.
class ChituWriter {
  constructor(kind, file, job) {
    this.kind = kind;
    this.file = file;
    this.job = job;
    this.version = job.version;
    this.W = job.printer.width;
    this.H = job.printer.height;
    this.sets = kind === 'cbddlp' ? levelSetsFor(job.antialias) : 1;
    this.extended = kind === 'ctb' && this.version >= 3;
    this.settings = job.settings;
    this.records = new Array(job.layerCount * this.sets);
    this.next = 0;
    this.out = FileWriter.open(file);
    try {
      this.writeHead();
    } catch (e) {
      this.out.close();
      throw e;
    }
  }

  // The previews are coded again at finish (the top view is complete only once every layer is
  // sliced), so each has room for its longest code: one word a pixel.
  writeHead() {
    const { job, out } = this;
    // Printers show the name in a font of their own: printable ASCII only.
    const name = String(job.printer.machineName ?? job.printer.name ?? '').replace(/[^\x20-\x7e]/g, '?');
    this.machineName = Buffer.from(name.slice(0, MAX_MACHINE_NAME), 'latin1');
    const room = (p) => PREVIEW_HEADER.size + p.width * p.height * 2;
    const at = { large: HEADER.size };
    at.small = at.large + room(PREVIEWS[0]);
    at.printParams = at.small + room(PREVIEWS[1]);
    at.slicerInfo = at.printParams + PRINT_PARAMS.size;
    at.machineName = at.slicerInfo + SLICER_INFO.size;
    at.layerTable = at.machineName + this.machineName.length;
    this.at = at;

    out.append(this.headerBytes({}));
    out.append(Buffer.alloc(at.printParams - at.large));
    this.writePreviews();
    out.append(this.printParamsBytes({}));
    out.append(this.slicerInfoBytes());
    out.append(this.machineName);
    out.append(Buffer.alloc(this.records.length * LAYER_RECORD.size));
  }

  // Both previews of the job's preview as it is now, each in its room (zeros after its code).
  writePreviews() {
    for (const p of PREVIEWS) {
      const data = encodeRle15(previewAt(this.job.preview, p.width, p.height), p.width, p.height);
      const at = this.at[p.name];
      const room = Buffer.alloc(PREVIEW_HEADER.size + p.width * p.height * 2);
      PREVIEW_HEADER.write({ width: p.width, height: p.height, data_offset: at + PREVIEW_HEADER.size, data_length: data.length }).copy(room);
      data.copy(room, PREVIEW_HEADER.size);
      this.out.patch(at, room);
    }
  }

  headerBytes(totals) {
    const { printer, settings: s, layerCount, layerHeight } = this.job;
    return HEADER.write({
      magic: MAGIC[this.kind],
      version: this.version,
      bed_x: printer.width * (printer.pitchX ?? printer.pitch),
      bed_y: printer.height * (printer.pitchY ?? printer.pitch),
      bed_z: printer.buildHeight,
      total_height: layerZ(layerCount - 1, layerHeight),
      layer_height: layerHeight,
      exposure: s.exposure,
      bottom_exposure: s.bottomExposure,
      light_off_delay: s.lightOff,
      bottom_layer_count: s.bottomLayers,
      resolution_x: this.W,
      resolution_y: this.H,
      large_preview_offset: this.at.large,
      layer_table_offset: this.at.layerTable,
      layer_count: layerCount,
      small_preview_offset: this.at.small,
      print_time: Math.max(0, Math.round(totals.printTimeS ?? 0)),
      // LCD printers show the image mirrored; the layer images already are as the screen wants them.
      projection: 1,
      print_params_offset: this.at.printParams,
      print_params_size: PRINT_PARAMS.size,
      level_set_count: this.sets,
      light_pwm: s.lightPwm,
      bottom_light_pwm: s.lightPwm,
      encryption_key: 0,
      slicer_info_offset: this.at.slicerInfo,
      slicer_info_size: SLICER_INFO.size,
    });
  }

  printParamsBytes(totals) {
    const s = this.settings;
    const volume = totals.volumeMl ?? 0;
    const costPerMl = totals.costPerMl ?? this.job.material?.costPerMl ?? 0;
    return PRINT_PARAMS.write({
      bottom_lift_height: s.bottomLiftHeight,
      bottom_lift_speed: s.bottomLiftSpeed,
      lift_height: s.liftHeight,
      lift_speed: s.liftSpeed,
      retract_speed: s.retractSpeed,
      volume,
      weight: totals.weightG ?? 0,
      cost: volume * costPerMl,
      bottom_light_off_delay: s.bottomLightOff,
      light_off_delay: s.lightOff,
      bottom_layer_count: s.bottomLayers,
    });
  }

  slicerInfoBytes() {
    const ctb = this.kind === 'ctb';
    const antialiased = this.job.antialias > 1;
    return SLICER_INFO.write({
      machine_name_offset: this.at.machineName,
      machine_name_length: this.machineName.length,
      aa_flag: ctb ? (antialiased ? 0x0f : 0x07) : (antialiased ? 8 : 0),
      // The printer follows the per-layer records of version 3 (the value vendor files carry).
      per_layer_settings: this.extended ? 0x20 : 0,
      timestamp_minutes: Math.max(0, Math.floor(this.job.createdAt.getTime() / 60000)),
      antialias_level: ctb ? this.job.antialias : this.sets,
      software_version: SOFTWARE_VERSION,
    });
  }

  // Layer `index`'s record: bottom layers take the bottom exposure and light-off.
  record(index, dataOffset, dataLength) {
    const s = this.settings;
    const bottom = index < s.bottomLayers;
    return {
      z: layerZ(index, this.job.layerHeight),
      exposure: bottom ? s.bottomExposure : s.exposure,
      light_off: bottom ? s.bottomLightOff : s.lightOff,
      data_offset: dataOffset,
      data_length: dataLength,
      table_size: this.extended ? LAYER_EXTENDED.size : LAYER_RECORD.size,
    };
  }

  // CTB: one RLE7 stream. CBDDLP: one RLE1 stream a level set, set 0 first.
  async encode(rasterpack, layer) {
    if (this.kind === 'ctb') return [await encodeGrey(this.file, rasterpack, 'ctb', layer, this.W, this.H)];
    checkLayerSize(this.file, layer, this.W, this.H);
    const words = layer.words ?? greyWords(layer.grey);
    const [bytes, starts, lengths] = await callAddon(rasterpack.PixelToChituV2Colums, words, this.W, this.H, 0, 0,
      this.W, this.H, this.sets, true);
    const streams = [];
    for (let k = 0; k < this.sets; k++) {
      const start = starts.readUInt32LE(k * 4);
      streams.push(bytes.subarray(start, start + lengths.readUInt32LE(k * 4)));
    }
    return streams;
  }

  async add(index, streams) {
    checkNextLayer(this.file, index, this.next, this.job.layerCount);
    const s = this.settings;
    const bottom = index < s.bottomLayers;
    streams.forEach((data, set) => {
      const head = this.extended ? LAYER_EXTENDED.size : 0;
      if (this.out.size + head + data.length > 0xffffffff) {
        throw new Error(`${this.file}: the layer data passes 4 GiB, more than a ${this.kind.toUpperCase()} file addresses`);
      }
      const record = this.record(index, this.out.size + head, data.length);
      if (this.extended) {
        this.out.append(LAYER_EXTENDED.write({
          ...record,
          total_size: LAYER_EXTENDED.size + data.length,
          lift_height: bottom ? s.bottomLiftHeight : s.liftHeight,
          lift_speed: bottom ? s.bottomLiftSpeed : s.liftSpeed,
          retract_speed: s.retractSpeed,
          light_pwm: s.lightPwm,
        }));
      }
      this.out.append(data);
      this.records[set * this.job.layerCount + index] = record;
    });
    this.next++;
  }

  async finish(totals = {}) {
    if (this.next !== this.job.layerCount) throw new Error(`${this.file}: finished after ${this.next} of ${this.job.layerCount} layers`);
    this.out.patch(this.at.layerTable, Buffer.concat(this.records.map((r) => LAYER_RECORD.write(r))));
    this.writePreviews();
    this.out.patch(this.at.printParams, this.printParamsBytes(totals));
    this.out.patch(0, this.headerBytes(totals));
    this.out.close();
  }

  async abort() {
    this.out.close();
  }
}

// Layer pixel words from grey bytes: alpha 255, the grey in each colour byte.
function greyWords(grey) {
  const words = new Uint32Array(grey.length);
  for (let i = 0; i < grey.length; i++) words[i] = (0xff000000 | (grey[i] * 0x010101)) >>> 0;
  return words.buffer;
}

// The first bytes of a file: is it this kind of ChiTu file? (The encrypted CTB container is
// claimed by ctb, whose reader then says why it refuses it.)
function sniff(kind, head, size) {
  if (!head || head.length < 4 || size < 8) return false;
  const magic = head.readUInt32LE(0);
  return magic === MAGIC[kind] || (kind === 'ctb' && magic === ENCRYPTED_MAGIC);
}

// Reads a file of `kind` ('cbddlp' or 'ctb'): the header, the previews, the print parameters,
// the slicer info and the layer table at open, every offset and length checked against the file
// size; the layers one at a time by layer(i), decoded and checked whole by `rasterpack`.
class ChituReader {
  constructor(kind, file, rasterpack) {
    this.kind = kind;
    this.rasterpack = rasterpack;
    this.in = FileReader.open(file);
    try {
      this.readHeader();
      this.readSections();
      this.readLayerTable();
    } catch (e) {
      this.in.close();
      throw e;
    }
  }

  // Throws "FILE: `field` must be `must`".
  fail(field, must) {
    throw this.in.error(`${field} must be ${must}`);
  }

  readHeader() {
    const r = this.in;
    const { kind } = this;
    const magic = r.size >= 4 ? r.at(0, 4, 'magic').readUInt32LE(0) : null;
    if (magic === ENCRYPTED_MAGIC) throw r.error(`magic is ${hex(magic)}, an encrypted CTB: vatcore does not read encrypted CTB`);
    if (magic !== MAGIC[kind]) this.fail('magic', `${hex(MAGIC[kind])} for ${kind.toUpperCase()} (is ${magic === null ? 'missing' : hex(magic)})`);
    if (r.size < HEADER.size) this.fail('header', `${HEADER.size} bytes (the file has ${r.size})`);
    const h = HEADER.read(r.at(0, HEADER.size, 'header'));
    this.values = h;
    const versions = kind === 'ctb' ? [2, 3] : [1, 2];
    if (!versions.includes(h.version)) this.fail('version', `${versions.join(' or ')} (is ${h.version})`);
    if (h.encryption_key !== 0) throw r.error(`encryption_key is ${hex(h.encryption_key)}, an encrypted CTB: vatcore does not read encrypted CTB`);
    const W = h.resolution_x, H = h.resolution_y;
    if (W < 1 || H < 1 || W > MAX_SIDE || H > MAX_SIDE || W * H > MAX_PIXELS) {
      this.fail('resolution_x × resolution_y', `1 to ${MAX_SIDE} a side and at most 2^31 pixels (is ${W} × ${H})`);
    }
    const sets = h.level_set_count;
    if (kind === 'ctb' ? sets !== 1 : sets < 1 || sets > MAX_LEVEL_SETS) {
      this.fail('level_set_count', `${kind === 'ctb' ? '1' : `1 to ${MAX_LEVEL_SETS}`} (is ${sets})`);
    }
    if (h.layer_count < 1 || h.layer_count > MAX_LAYERS) this.fail('layer_count', `1 to ${MAX_LAYERS} (is ${h.layer_count})`);
    this.header = HEADER.entries(h).map(([name, v]) => [name, name === 'magic' ? hex(v) : v]);
  }

  readSections() {
    const r = this.in;
    const h = this.values;
    this.previews = [];
    for (const p of PREVIEWS) {
      const offset = h[`${p.name}_preview_offset`];
      if (offset !== 0) this.previews.push(this.readPreview(p.name, offset));
    }
    this.params = null;
    if (h.print_params_offset !== 0) {
      if (h.print_params_size < PRINT_PARAMS.size) this.fail('print_params_size', `at least ${PRINT_PARAMS.size} (is ${h.print_params_size})`);
      this.params = PRINT_PARAMS.read(r.at(h.print_params_offset, PRINT_PARAMS.size, 'print parameters'));
      for (const [name, v] of PRINT_PARAMS.entries(this.params)) this.header.push([`print_params.${name}`, v]);
    } else if (h.version >= 2) {
      this.fail('print_params_offset', `non-zero in a version ${h.version} file`);
    }
    this.machineName = '';
    if (h.slicer_info_offset !== 0) {
      if (h.slicer_info_size < SLICER_INFO.size) this.fail('slicer_info_size', `at least ${SLICER_INFO.size} (is ${h.slicer_info_size})`);
      const info = SLICER_INFO.read(r.at(h.slicer_info_offset, SLICER_INFO.size, 'slicer info'));
      for (const [name, v] of SLICER_INFO.entries(info)) this.header.push([`slicer_info.${name}`, name === 'software_version' ? hex(v) : v]);
      if (info.machine_name_length > MAX_MACHINE_NAME) this.fail('machine_name_length', `at most ${MAX_MACHINE_NAME} (is ${info.machine_name_length})`);
      const name = r.at(info.machine_name_offset, info.machine_name_length, 'machine name');
      this.machineName = name.toString('latin1').replace(/[^\x20-\x7e]/g, '?');
      this.header.push(['slicer_info.machine_name', this.machineName]);
    }
  }

  readPreview(name, offset) {
    const r = this.in;
    const p = PREVIEW_HEADER.read(r.at(offset, PREVIEW_HEADER.size, `${name} preview header`));
    for (const [field, v] of PREVIEW_HEADER.entries(p)) this.header.push([`${name}_preview.${field}`, v]);
    if (p.width < 1 || p.height < 1 || p.width > MAX_PREVIEW_SIDE || p.height > MAX_PREVIEW_SIDE) {
      this.fail(`${name} preview size`, `1 to ${MAX_PREVIEW_SIDE} a side (is ${p.width} × ${p.height})`);
    }
    // A shorter stream cannot cover the image; refused before the image is allocated.
    if (p.data_length * (MAX_PREVIEW_RUN / 4) < p.width * p.height) {
      this.fail(`${name} preview data_length`, `enough for ${p.width} × ${p.height} pixels (is ${p.data_length})`);
    }
    const data = r.at(p.data_offset, p.data_length, `${name} preview data`);
    try {
      return { name, width: p.width, height: p.height, rgba: decodeRle15(data, p.width, p.height) };
    } catch (e) {
      throw r.error(`${name} preview data (offset ${p.data_offset}) ${e.message}`);
    }
  }

  // The table's records, each with its data checked to lie inside the file (and in CTB v3 the
  // extended record before the data to give the data's size).
  readLayerTable() {
    const r = this.in;
    const h = this.values;
    const count = h.layer_count * h.level_set_count;
    const table = r.at(h.layer_table_offset, count * LAYER_RECORD.size, 'layer table');
    this.positions = new Float64Array(count);
    this.lengths = new Uint32Array(count);
    this.layers = [];
    for (let k = 0; k < count; k++) {
      const rec = LAYER_RECORD.read(table, k * LAYER_RECORD.size);
      const what = this.layerName(k);
      const position = rec.page_number * 2 ** 32 + rec.data_offset;
      r.check(position, rec.data_length, `${what} data`);
      if (rec.data_length === 0) this.fail(`${what} data_length`, 'non-zero');
      // An RLE1 byte codes at most 127 pixels.
      if (this.kind === 'cbddlp' && rec.data_length * 127 < h.resolution_x * h.resolution_y) {
        this.fail(`${what} data_length`, `enough for ${h.resolution_x} × ${h.resolution_y} pixels (is ${rec.data_length})`);
      }
      if (this.kind === 'ctb' && h.version >= 3) {
        const ext = LAYER_EXTENDED.read(r.at(position - LAYER_EXTENDED.size, LAYER_EXTENDED.size, `${what} extended record`));
        if (ext.total_size !== LAYER_EXTENDED.size + rec.data_length) {
          this.fail(`${what} extended record total_size`, `${LAYER_EXTENDED.size + rec.data_length} (is ${ext.total_size})`);
        }
      }
      this.positions[k] = position;
      this.lengths[k] = rec.data_length;
      if (k < h.layer_count) this.layers.push({ z: rec.z, exposure: rec.exposure, lightOff: rec.light_off });
    }
  }

  layerName(k) {
    const n = this.values.layer_count;
    return this.values.level_set_count > 1 ? `layer ${k % n} set ${Math.floor(k / n)}` : `layer ${k}`;
  }

  get format() { return this.kind; }
  get version() { return this.values.version; }
  get width() { return this.values.resolution_x; }
  get height() { return this.values.resolution_y; }
  get layerCount() { return this.values.layer_count; }
  get levelSets() { return this.values.level_set_count; }

  // The print settings in the job's names and units (s, mm, mm/min), and the totals.
  get settings() {
    const h = this.values;
    const p = this.params ?? {};
    return {
      exposure: h.exposure, bottomExposure: h.bottom_exposure, bottomLayers: h.bottom_layer_count,
      layerHeight: h.layer_height, lightOff: h.light_off_delay, bottomLightOff: p.bottom_light_off_delay ?? h.light_off_delay,
      liftHeight: p.lift_height ?? 0, bottomLiftHeight: p.bottom_lift_height ?? 0,
      liftSpeed: p.lift_speed ?? 0, bottomLiftSpeed: p.bottom_lift_speed ?? 0, retractSpeed: p.retract_speed ?? 0,
      lightPwm: h.light_pwm, bottomLightPwm: h.bottom_light_pwm,
      printTimeS: h.print_time, volumeMl: p.volume ?? 0, weightG: p.weight ?? 0,
    };
  }

  // Layer `i`'s image: width × height grey bytes, every stream of it checked whole by the decoder.
  async layer(i) {
    if (!(Number.isInteger(i) && i >= 0 && i < this.layerCount)) throw new RangeError(`${this.in.file}: no layer ${i} (it has layers 0 to ${this.layerCount - 1})`);
    const streams = [];
    for (let set = 0; set < this.levelSets; set++) {
      const k = set * this.layerCount + i;
      streams.push(this.in.at(this.positions[k], this.lengths[k], `${this.layerName(k)} data`));
    }
    const rasterpack = this.rasterpack ?? findAddon('rasterpack').addon;
    if (!rasterpack) throw findAddon('rasterpack').error;
    const code = this.kind === 'ctb' ? 'ctb' : 'rle1';
    try {
      const [grey] = await callAddon(rasterpack.DecodeLayer, code, streams.length === 1 ? streams[0] : Buffer.concat(streams),
        this.width, this.height, this.levelSets);
      return new Uint8Array(grey.buffer, grey.byteOffset, grey.length);
    } catch (e) {
      throw this.in.error(`layer ${i} data must be a complete ${code === 'ctb' ? 'RLE7' : 'RLE1'} image of ${this.width} × ${this.height}: ${String(e.message).split('\n')[0]}`);
    }
  }

  close() {
    this.in.close();
  }
}

module.exports = {
  MAGIC, levelSetsFor, ChituWriter, ChituReader, sniff,
};
