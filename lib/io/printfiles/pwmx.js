'use strict';
// Anycubic Photon Workshop files of the pw0Img family (.pwmx for the Photon Mono X, and the
// other extensions of the same container a printer profile may choose), versions 1, 515 and 516.
//
// Layout, in file order: the file mark (addresses of every table), HEADER, PREVIEW (224 × 168
// RGB565 little-endian), the colour table (515+), LAYERDEF (one 32-byte record a layer), EXTRA
// and MACHINE (516), then the layer streams back to back. Every table has a fixed size once the
// layer count is known, so the writer puts them all down first and streams the layers after
// them; at finish it patches the totals into HEADER and the layer addresses into LAYERDEF.
// Numbers are little-endian; speeds are mm/s.
const path = require('node:path');
const { callAddon, requireAddon } = require('../../native/call');
const {
  FileReader, FileWriter, readFixedString, writeFixedString, shortFloat, checkNextLayer, encodeGrey,
} = require('./binary');
const { previewAt, pack565, unpack565 } = require('./preview');

const MARK = Buffer.from('ANYCUBIC\0\0\0\0', 'latin1');
const VERSIONS = [1, 515, 516];
const DEFAULT_VERSION = 516;

// The versions each pw0Img extension's printers read (of those written here).
const EXTENSION_VERSIONS = {
  '.pwmx': [1, 515, 516], '.pwmo': [1, 515, 516], '.pwms': [1, 515, 516], '.pmsq': [1, 515, 516], '.dlp': [1, 515, 516],
  '.pw0': [1], '.pwx': [1],
  '.pwma': [515, 516], '.pm3': [515, 516], '.pm3m': [515, 516],
  '.pwmb': [515, 516], '.dl2p': [515, 516], '.pmx2': [515, 516], '.pm3r': [515, 516],
};

const PREVIEW_W = 224;
const PREVIEW_H = 168;
// Photon Workshop's value in the preview's unused slot.
const PREVIEW_SLOT = 42;
const MAX_LAYERS = 65535;
const MAX_SIDE = 65535;
const MAX_PIXELS = 2 ** 31;
const MAX_PREVIEW = 4096;
// Addresses and lengths are 32-bit.
const MAX_ADDRESS = 0xffffffff;
// A pw0Img stream covers at most 4095 pixels with every 2 bytes, a pwsImg plane 127 with each.
const MOST_PIXELS_PER_BYTE = { pw0Img: 4095 / 2, pwsImg: 127 };
// The bit-plane counts of pwsImg layers.
const PWS_PLANES = [1, 2, 4, 8];

// Per version: file mark size, table count, HEADER length (bytes after its 16-byte base), and
// the file-mark slot of the layer data address.
const LAYOUT = {
  1: { mark: 48, tables: 4, headerLength: 80, dataSlot: 44 },
  515: { mark: 48, tables: 5, headerLength: 80, dataSlot: 44 },
  516: { mark: 52, tables: 8, headerLength: 84, dataSlot: 48 },
};

const COLOR_TABLE_BYTES = 28;
const LAYER_RECORD = 32;
const EXTRA_BYTES = 16 + 56;
const EXTRA_LENGTH = 24;
const MACHINE_BYTES = 156;
const MACHINE_BACKGROUND = 6506241;

// HEADER fields after the table base, in file order: offset in the table, type, the key of the
// writer's values, the name `info` prints, and the first version that has the field.
const HEADER_FIELDS = [
  { at: 16, type: 'f32', key: 'pixelSizeUm', name: 'pixel_size_um' },
  { at: 20, type: 'f32', key: 'layerHeight', name: 'layer_height' },
  { at: 24, type: 'f32', key: 'exposure', name: 'exposure' },
  { at: 28, type: 'f32', key: 'lightOff', name: 'light_off_delay' },
  { at: 32, type: 'f32', key: 'bottomExposure', name: 'bottom_exposure' },
  { at: 36, type: 'f32', key: 'bottomLayers', name: 'bottom_layer_count' },
  { at: 40, type: 'f32', key: 'liftHeight', name: 'lift_height' },
  { at: 44, type: 'f32', key: 'liftSpeed', name: 'lift_speed' },
  { at: 48, type: 'f32', key: 'retractSpeed', name: 'retract_speed' },
  { at: 52, type: 'f32', key: 'volume', name: 'volume' },
  { at: 56, type: 'u32', key: 'antialias', name: 'anti_aliasing' },
  { at: 60, type: 'u32', key: 'width', name: 'resolution_x' },
  { at: 64, type: 'u32', key: 'height', name: 'resolution_y' },
  { at: 68, type: 'f32', key: 'weight', name: 'weight' },
  { at: 72, type: 'f32', key: 'price', name: 'price' },
  { at: 76, type: 'currency', key: 'currency', name: 'currency' },
  { at: 80, type: 'u32', key: 'perLayer', name: 'per_layer_override' },
  { at: 84, type: 'u32', key: 'printTime', name: 'print_time' },
  { at: 88, type: 'u32', key: 'transitionLayers', name: 'transition_layer_count' },
  { at: 92, type: 'u32', key: 'transitionType', name: 'transition_layer_type' },
  { at: 96, type: 'u32', key: 'advanced', name: 'advanced_mode', since: 516 },
];

// EXTRA fields (516): two-stage lift for bottom and normal layers.
const EXTRA_FIELDS = [
  { at: 16, type: 'u32', key: 'bottomStages', name: 'bottom_lift_stage_count' },
  { at: 20, type: 'f32', key: 'bottomLiftHeight1', name: 'bottom_lift_height_1' },
  { at: 24, type: 'f32', key: 'bottomLiftSpeed1', name: 'bottom_lift_speed_1' },
  { at: 28, type: 'f32', key: 'bottomRetractSpeed2', name: 'bottom_retract_speed_2' },
  { at: 32, type: 'f32', key: 'bottomLiftHeight2', name: 'bottom_lift_height_2' },
  { at: 36, type: 'f32', key: 'bottomLiftSpeed2', name: 'bottom_lift_speed_2' },
  { at: 40, type: 'f32', key: 'bottomRetractSpeed1', name: 'bottom_retract_speed_1' },
  { at: 44, type: 'u32', key: 'stages', name: 'normal_lift_stage_count' },
  { at: 48, type: 'f32', key: 'liftHeight1', name: 'lift_height_1' },
  { at: 52, type: 'f32', key: 'liftSpeed1', name: 'lift_speed_1' },
  { at: 56, type: 'f32', key: 'retractSpeed2', name: 'retract_speed_2' },
  { at: 60, type: 'f32', key: 'liftHeight2', name: 'lift_height_2' },
  { at: 64, type: 'f32', key: 'liftSpeed2', name: 'lift_speed_2' },
  { at: 68, type: 'f32', key: 'retractSpeed1', name: 'retract_speed_1' },
];

// MACHINE fields (516).
const MACHINE_FIELDS = [
  { at: 16, type: 'text96', key: 'machineName', name: 'machine_name' },
  { at: 112, type: 'text16', key: 'imageFormat', name: 'layer_image_format' },
  { at: 128, type: 'u32', key: 'maxAntialias', name: 'max_antialiasing_level' },
  { at: 132, type: 'u32', key: 'propertyFields', name: 'property_fields' },
  { at: 136, type: 'f32', key: 'displayWidth', name: 'display_width' },
  { at: 140, type: 'f32', key: 'displayHeight', name: 'display_height' },
  { at: 144, type: 'f32', key: 'machineZ', name: 'machine_z' },
  { at: 148, type: 'u32', key: 'maxVersion', name: 'max_file_version' },
  { at: 152, type: 'u32', key: 'background', name: 'machine_background' },
];

const TEXT_SIZE = { text96: 96, text16: 16 };

// Writes `values[field.key]` of each field into `table`.
function putFields(table, fields, values) {
  for (const f of fields) {
    const v = values[f.key];
    if (f.type === 'f32') table.writeFloatLE(v, f.at);
    else if (f.type === 'u32') table.writeUInt32LE(v >>> 0, f.at);
    else if (f.type === 'currency') table.write(String(v), f.at, 4, 'utf8');
    else writeFixedString(table, f.at, TEXT_SIZE[f.type], v);
  }
}

// The currency field's UTF-8 text up to its first NUL; a byte sequence that is no UTF-8 shows
// as its hex bytes, so the value prints on one line.
function currencyText(bytes) {
  const end = bytes.indexOf(0);
  const used = bytes.subarray(0, end < 0 ? bytes.length : end);
  const text = used.toString('utf8');
  return /^[^\u0000-\u001f\u007f-\u009f\ufffd]*$/.test(text) ? text : [...used].map((b) => b.toString(16).padStart(2, '0')).join(' ');
}

// [key, name, value] of each field of `table`, as `info` prints it (floats at their shortest).
function getFields(table, fields) {
  return fields.map((f) => {
    let v;
    if (f.type === 'f32') v = shortFloat(table.readFloatLE(f.at));
    else if (f.type === 'u32') v = table.readUInt32LE(f.at);
    else if (f.type === 'currency') v = currencyText(table.subarray(f.at, f.at + 4));
    else v = readFixedString(table, f.at, TEXT_SIZE[f.type]);
    return [f.key, f.name, v];
  });
}

// A 16-byte table base: NUL-padded name and u32 length.
function tableBase(name, length, size) {
  const table = Buffer.alloc(size);
  writeFixedString(table, 0, 12, name);
  table.writeUInt32LE(length, 12);
  return table;
}

const mmPerS = (mmPerMin) => mmPerMin / 60;
const pitchXOf = (printer) => printer.pitchX ?? printer.pitch;

// Every table address of a file of `version` with `layerCount` layers.
function layoutOf(version, layerCount) {
  const v = LAYOUT[version];
  const a = { ...v, header: v.mark };
  a.headerBytes = 16 + v.headerLength;
  a.preview = a.header + a.headerBytes;
  a.previewBytes = 28 + PREVIEW_W * PREVIEW_H * 2;
  let at = a.preview + a.previewBytes;
  a.color = version >= 515 ? at : 0;
  if (a.color) at += COLOR_TABLE_BYTES;
  a.layerdef = at;
  at += 20 + LAYER_RECORD * layerCount;
  a.extra = version >= 516 ? at : 0;
  if (a.extra) at += EXTRA_BYTES;
  a.machine = version >= 516 ? at : 0;
  if (a.machine) at += MACHINE_BYTES;
  a.data = at;
  return a;
}

function fileMark(version, a) {
  const mark = Buffer.alloc(a.mark);
  MARK.copy(mark);
  mark.writeUInt32LE(version, 12);
  mark.writeUInt32LE(a.tables, 16);
  mark.writeUInt32LE(a.header, 20);
  mark.writeUInt32LE(0, 24);
  mark.writeUInt32LE(a.preview, 28);
  mark.writeUInt32LE(a.color, 32);
  mark.writeUInt32LE(a.layerdef, 36);
  // Version 515 has no EXTRA table; its slot repeats the layer data address.
  mark.writeUInt32LE(version === 515 ? a.data : a.extra, 40);
  if (version >= 516) mark.writeUInt32LE(a.machine, 44);
  mark.writeUInt32LE(a.data, a.dataSlot);
  return mark;
}

// The HEADER values of `job`, with `totals` once the layers are known.
function headerValues(job, totals) {
  const { printer, settings: s, version } = job;
  const costPerMl = totals.costPerMl ?? job.material?.costPerMl ?? 0;
  return {
    pixelSizeUm: pitchXOf(printer) * 1000,
    layerHeight: job.layerHeight,
    exposure: s.exposure,
    lightOff: s.lightOff,
    bottomExposure: s.bottomExposure,
    bottomLayers: s.bottomLayers,
    liftHeight: s.liftHeight,
    liftSpeed: mmPerS(s.liftSpeed),
    retractSpeed: mmPerS(s.retractSpeed),
    volume: totals.volumeMl ?? 0,
    antialias: job.antialias,
    width: printer.width,
    height: printer.height,
    weight: totals.weightG ?? 0,
    price: (totals.volumeMl ?? 0) * costPerMl,
    currency: '$',
    perLayer: perLayerSettings(s) ? 1 : 0,
    printTime: Math.max(0, Math.round(totals.printTimeS ?? 0)),
    transitionLayers: 0,
    transitionType: 0,
    advanced: version >= 516 && s.secondLiftHeight > 0 ? 1 : 0,
  };
}

// The bottom layers lift differently from the rest: only the per-layer records carry that.
const perLayerSettings = (s) => s.bottomLayers > 0 && (s.bottomLiftHeight !== s.liftHeight || s.bottomLiftSpeed !== s.liftSpeed);

function headerTable(job, totals) {
  const a = LAYOUT[job.version];
  const table = tableBase('HEADER', a.headerLength, 16 + a.headerLength);
  putFields(table, HEADER_FIELDS.filter((f) => !f.since || f.since <= job.version), headerValues(job, totals));
  return table;
}

function previewTable(job) {
  const table = tableBase('PREVIEW', 12 + PREVIEW_W * PREVIEW_H * 2, 28);
  table.writeUInt32LE(PREVIEW_W, 16);
  table.writeUInt32LE(PREVIEW_SLOT, 20);
  table.writeUInt32LE(PREVIEW_H, 24);
  return Buffer.concat([table, pack565(previewAt(job.preview, PREVIEW_W, PREVIEW_H), 'rgb565le')]);
}

// The grey of each 4-bit level for the job's anti-aliasing.
function colorTable(job) {
  const table = Buffer.alloc(COLOR_TABLE_BYTES);
  table.writeUInt32LE(0, 0);
  table.writeUInt32LE(16, 4);
  const aa = Math.max(1, job.antialias);
  for (let i = 0; i < 16; i++) table[8 + i] = Math.min(Math.floor(((i + 1) * 255) / aa), 255);
  return table;
}

function extraTable(job) {
  const s = job.settings;
  const stages = s.secondLiftHeight > 0 ? 2 : 1;
  const table = tableBase('EXTRA', EXTRA_LENGTH, EXTRA_BYTES);
  putFields(table, EXTRA_FIELDS, {
    bottomStages: stages,
    bottomLiftHeight1: s.bottomLiftHeight,
    bottomLiftSpeed1: mmPerS(s.bottomLiftSpeed),
    bottomRetractSpeed2: mmPerS(s.retractSpeed),
    bottomLiftHeight2: s.secondLiftHeight,
    bottomLiftSpeed2: mmPerS(s.bottomLiftSpeed),
    bottomRetractSpeed1: mmPerS(s.retractSpeed),
    stages,
    liftHeight1: s.liftHeight,
    liftSpeed1: mmPerS(s.liftSpeed),
    retractSpeed2: mmPerS(s.retractSpeed),
    liftHeight2: s.secondLiftHeight,
    liftSpeed2: mmPerS(s.liftSpeed),
    retractSpeed1: mmPerS(s.retractSpeed),
  });
  return table;
}

function machineTable(job) {
  const { printer } = job;
  const table = tableBase('MACHINE', MACHINE_BYTES, MACHINE_BYTES);
  putFields(table, MACHINE_FIELDS, {
    machineName: printer.machineName ?? printer.name,
    imageFormat: 'pw0Img',
    maxAntialias: 16,
    propertyFields: 1,
    displayWidth: printer.width * pitchXOf(printer),
    displayHeight: printer.height * (printer.pitchY ?? pitchXOf(printer)),
    machineZ: printer.buildHeight,
    maxVersion: 516,
    background: MACHINE_BACKGROUND,
  });
  return table;
}

// The LAYERDEF table: per layer the stream's address and length, its lift, exposure and
// thickness, and its lit-pixel count.
function layerTable(job, layers) {
  const n = layers.length;
  const s = job.settings;
  const table = tableBase('LAYERDEF', 4 + LAYER_RECORD * n, 20 + LAYER_RECORD * n);
  table.writeUInt32LE(n, 16);
  layers.forEach((layer, i) => {
    const at = 20 + LAYER_RECORD * i;
    const bottom = i < s.bottomLayers;
    table.writeUInt32LE(layer.addr, at);
    table.writeUInt32LE(layer.bytes, at + 4);
    table.writeFloatLE(bottom ? s.bottomLiftHeight : s.liftHeight, at + 8);
    table.writeFloatLE(mmPerS(bottom ? s.bottomLiftSpeed : s.liftSpeed), at + 12);
    table.writeFloatLE(bottom ? s.bottomExposure : s.exposure, at + 16);
    table.writeFloatLE(job.layerHeight, at + 20);
    table.writeUInt32LE(layer.lit >>> 0, at + 24);
  });
  return table;
}

function checkJob(file, job) {
  const { version, printer } = job;
  if (!VERSIONS.includes(version)) throw new Error(`Photon Workshop files are written in version ${VERSIONS.join(', ')}, not ${version}`);
  const ext = String(printer.extension || path.extname(file)).toLowerCase();
  if (ext === '.pws') throw new Error('vatcore does not write .pws (pwsImg) Photon Workshop files; the pw0Img extensions are ' + Object.keys(EXTENSION_VERSIONS).join(', '));
  const readable = EXTENSION_VERSIONS[ext];
  if (readable && !readable.includes(version)) {
    throw new Error(`printers that read ${ext} files read version ${readable.join(' or ')}, not ${version}`);
  }
  if (!(job.layerCount >= 1 && job.layerCount <= MAX_LAYERS)) throw new Error(`a Photon Workshop file holds 1 to ${MAX_LAYERS} layers, not ${job.layerCount}`);
}

async function create(file, job) {
  checkJob(file, job);
  const { version, layerCount } = job;
  const { width, height } = job.printer;
  const a = layoutOf(version, layerCount);
  const out = FileWriter.open(file);
  const layers = [];
  let finished = false;
  try {
    const tables = [fileMark(version, a), headerTable(job, {}), previewTable(job)];
    if (a.color) tables.push(colorTable(job));
    tables.push(layerTable(job, new Array(layerCount).fill({ addr: 0, bytes: 0, lit: 0 })));
    if (a.extra) tables.push(extraTable(job), machineTable(job));
    out.append(Buffer.concat(tables));
  } catch (e) {
    out.close();
    throw e;
  }
  return {
    async encode(rasterpack, layer) {
      return encodeGrey(file, rasterpack, 'pw0', layer, width, height);
    },
    async add(index, payload, layer) {
      checkNextLayer(file, index, layers.length, layerCount);
      // Each layer gets its own stream, even when two layers are alike: the printers refuse a
      // file whose records share a block.
      if (out.size + payload.length > MAX_ADDRESS) throw new Error(`layer ${index} ends past 4 GiB, the most a Photon Workshop file addresses`);
      const addr = out.append(payload);
      layers.push({ addr, bytes: payload.length, lit: layer?.lit ?? 0 });
    },
    async finish(totals) {
      if (layers.length !== layerCount) throw new Error(`${layers.length} of ${layerCount} layers were added`);
      out.patch(a.header, headerTable(job, totals));
      // The preview again: the job's preview may be complete only now (the top view of a
      // print needs every layer).
      out.patch(a.preview, previewTable(job));
      out.patch(a.layerdef, layerTable(job, layers));
      finished = true;
      out.close();
    },
    async abort() {
      if (!finished) out.close();
    },
  };
}

// Throws the one-line message for field `what`, whose value is not what it `must` be.
// The table of `size` bytes at `addr`, whose name must be `name`.
function readTable(r, addr, size, name, what) {
  const table = r.at(addr, size, `the ${what} table`);
  const got = readFixedString(table, 0, 12);
  if (got !== name) r.fail(`the ${what} table name at byte ${addr}`, JSON.stringify(got), JSON.stringify(name));
  return table;
}

async function open(file) {
  return FileReader.openWith(file, readFile);
}

function readFile(r) {
  // Version 1 names no layer image format: the extension does.
  let imageFormat = path.extname(r.file).toLowerCase() === '.pws' ? 'pwsImg' : 'pw0Img';
  const head = r.at(0, Math.min(64, r.size), 'the file mark');
  if (head.length < 48 || !head.subarray(0, 12).equals(MARK)) throw new Error(`${r.file} is not a Photon Workshop file (no ANYCUBIC mark)`);
  const version = head.readUInt32LE(12);
  if (!VERSIONS.includes(version)) r.fail('the version', version, VERSIONS.join(', ') + ' (the versions vatcore reads)');
  const a = LAYOUT[version];
  const mark = r.at(0, a.mark, 'the file mark');
  const addr = {
    header: mark.readUInt32LE(20), preview: mark.readUInt32LE(28), color: mark.readUInt32LE(32),
    layerdef: mark.readUInt32LE(36), extra: version >= 516 ? mark.readUInt32LE(40) : 0,
    machine: version >= 516 ? mark.readUInt32LE(44) : 0, data: mark.readUInt32LE(a.dataSlot),
  };
  const header = [['version', version], ['table_count', mark.readUInt32LE(16)], ['header_addr', addr.header], ['software_addr', mark.readUInt32LE(24)],
    ['preview_addr', addr.preview], ['color_table_addr', addr.color], ['layerdef_addr', addr.layerdef], ['extra_addr', mark.readUInt32LE(40)]];
  if (version >= 516) header.push(['machine_addr', addr.machine]);
  header.push(['layer_image_addr', addr.data]);

  const ht = readTable(r, addr.header, 16 + a.headerLength, 'HEADER', 'HEADER');
  if (ht.readUInt32LE(12) !== a.headerLength) r.fail('the HEADER length', ht.readUInt32LE(12), `${a.headerLength} in version ${version}`);
  const fields = getFields(ht, HEADER_FIELDS.filter((f) => !f.since || f.since <= version));
  const h = Object.fromEntries(fields.map(([key, , v]) => [key, v]));
  for (const [, name, v] of fields) header.push([name, v]);
  const width = h.width;
  const height = h.height;
  if (!(width >= 1 && width <= MAX_SIDE)) r.fail('the HEADER resolution x', width, `1 to ${MAX_SIDE}`);
  if (!(height >= 1 && height <= MAX_SIDE)) r.fail('the HEADER resolution y', height, `1 to ${MAX_SIDE}`);
  if (width * height > MAX_PIXELS) r.fail('the HEADER resolution', `${width} × ${height}`, `at most ${MAX_PIXELS} pixels`);

  const previews = [];
  if (addr.preview) previews.push(readPreview(r, addr.preview));

  if (version >= 515 && addr.color) {
    const ct = r.at(addr.color, 8, 'the colour table');
    const count = ct.readUInt32LE(4);
    if (count > 256) r.fail('the colour table grey count', count, 'at most 256');
    const greys = r.at(addr.color + 8, count, 'the colour table greys');
    header.push(['use_full_greyscale', ct.readUInt32LE(0)], ['grey_max_count', count], ['grey', Array.from(greys).join(' ')]);
  }

  const ld = readTable(r, addr.layerdef, 20, 'LAYERDEF', 'LAYERDEF');
  const layerCount = ld.readUInt32LE(16);
  if (layerCount > MAX_LAYERS) r.fail('the LAYERDEF layer count', layerCount, `at most ${MAX_LAYERS}`);
  if (ld.readUInt32LE(12) !== 4 + LAYER_RECORD * layerCount) {
    r.fail('the LAYERDEF length', ld.readUInt32LE(12), `4 + 32 × ${layerCount} layers = ${4 + LAYER_RECORD * layerCount}`);
  }
  r.check(addr.layerdef + 20, LAYER_RECORD * layerCount, 'the LAYERDEF records');
  header.push(['layer_count', layerCount]);

  const settings = {
    exposure: h.exposure, bottomExposure: h.bottomExposure, bottomLayers: Math.round(h.bottomLayers),
    layerHeight: h.layerHeight, lightOff: h.lightOff, liftHeight: h.liftHeight,
    liftSpeed: Number((h.liftSpeed * 60).toPrecision(7)), retractSpeed: Number((h.retractSpeed * 60).toPrecision(7)),
  };

  if (version >= 516) {
    if (addr.extra) {
      const et = readTable(r, addr.extra, EXTRA_BYTES, 'EXTRA', 'EXTRA');
      for (const [key, name, v] of getFields(et, EXTRA_FIELDS)) {
        header.push([name, v]);
        if (key === 'liftHeight2') settings.secondLiftHeight = v;
        if (key === 'bottomLiftHeight1') settings.bottomLiftHeight = v;
        if (key === 'bottomLiftSpeed1') settings.bottomLiftSpeed = Number((v * 60).toPrecision(7));
      }
    }
    if (addr.machine) {
      const mt = readTable(r, addr.machine, MACHINE_BYTES, 'MACHINE', 'MACHINE');
      const machine = getFields(mt, MACHINE_FIELDS);
      for (const [key, name, v] of machine) {
        header.push([name, v]);
        if (key === 'imageFormat') {
          if (v !== 'pw0Img' && v !== 'pwsImg') r.fail('the MACHINE layer image format', JSON.stringify(v), 'pw0Img or pwsImg');
          imageFormat = v;
        }
      }
    }
  }

  // pwsImg: the anti-aliasing field counts the bit planes of each layer.
  const planes = imageFormat === 'pwsImg' ? h.antialias : 1;
  if (imageFormat === 'pwsImg') {
    if (!PWS_PLANES.includes(planes)) r.fail('the HEADER anti-aliasing of pwsImg layers', planes, PWS_PLANES.join(', '));
    if (!addr.machine) header.push(['layer_image_format', 'pwsImg']);
  }

  let rasterpack = null;
  return {
    format: 'pwmx', version, width, height, layerCount, header, settings, previews,
    // Layer `i`'s grey image; checks the record, the stream's place in the file and the stream.
    async layer(i) {
      if (!(Number.isInteger(i) && i >= 0 && i < layerCount)) throw new Error(`${r.file}: layer ${i} does not exist (${layerCount} layers)`);
      const rec = r.at(addr.layerdef + 20 + LAYER_RECORD * i, LAYER_RECORD, `the LAYERDEF record of layer ${i}`);
      const at = rec.readUInt32LE(0);
      const bytes = rec.readUInt32LE(4);
      const least = Math.ceil((width * height * planes) / MOST_PIXELS_PER_BYTE[imageFormat]);
      if (bytes < least) r.fail(`the data length of layer ${i}`, bytes, `at least ${least} bytes for ${width} × ${height} pixels`);
      const data = r.at(at, bytes, `the data of layer ${i}`);
      if (imageFormat === 'pwsImg') {
        try {
          return decodePws(data, width * height, planes);
        } catch (e) {
          throw r.error(`layer ${i}: ${e.message}`);
        }
      }
      rasterpack ??= requireAddon('rasterpack');
      try {
        const [grey] = await callAddon(rasterpack.DecodeLayer, 'pw0', data, width, height, 1);
        return new Uint8Array(grey.buffer, grey.byteOffset, grey.length);
      } catch (e) {
        throw new Error(`${r.file}: layer ${i}: ${String(e.message).split('\n')[0]}`);
      }
    },
    close() {
      r.close();
    },
  };
}

// A pwsImg layer of `pixels` pixels in `planes` bit planes, each a run of bytes (bit 7: lit,
// bits 6-0: 1 to 127 pixels) covering every pixel once; a pixel's grey rises with the number of
// planes it is lit in (c of A planes: c × 256 / A - 1, 0 when in none). Throws an Error naming
// the byte offset for a zero-length run, a plane that runs past its pixels or ends early, or
// bytes left over.
function decodePws(data, pixels, planes) {
  const count = new Uint8Array(pixels);
  let at = 0;
  for (let plane = 0; plane < planes; plane++) {
    let i = 0;
    while (i < pixels) {
      if (at >= data.length) throw new Error(`pwsImg plane ${plane} ends after ${i} of ${pixels} pixels at byte ${at}`);
      const n = data[at] & 0x7f;
      if (n === 0) throw new Error(`pwsImg run of length 0 at byte ${at}`);
      if (i + n > pixels) throw new Error(`pwsImg plane ${plane} runs past ${pixels} pixels at byte ${at}`);
      if (data[at] & 0x80) for (let k = i; k < i + n; k++) count[k]++;
      i += n;
      at++;
    }
  }
  if (at < data.length) throw new Error(`pwsImg layer has ${data.length - at} bytes left over at byte ${at}`);
  const grey = new Uint8Array(pixels);
  for (let k = 0; k < pixels; k++) if (count[k]) grey[k] = (count[k] * 256) / planes - 1;
  return grey;
}

function readPreview(r, at) {
  const t = readTable(r, at, 28, 'PREVIEW', 'PREVIEW');
  const w = t.readUInt32LE(16);
  const h = t.readUInt32LE(24);
  if (!(w >= 1 && w <= MAX_PREVIEW)) r.fail('the PREVIEW width', w, `1 to ${MAX_PREVIEW}`);
  if (!(h >= 1 && h <= MAX_PREVIEW)) r.fail('the PREVIEW height', h, `1 to ${MAX_PREVIEW}`);
  const words = r.at(at + 28, w * h * 2, 'the PREVIEW pixels');
  return { name: 'preview', width: w, height: h, rgba: unpack565(words, 'rgb565le') };
}

function sniff(head, size) {
  return size >= 48 && head.length >= 16 && head.subarray(0, 12).equals(MARK);
}

module.exports = {
  id: 'pwmx',
  title: 'Anycubic Photon Workshop',
  extensions: ['.pwmx', ...Object.keys(EXTENSION_VERSIONS).filter((e) => e !== '.pwmx')],
  versions: VERSIONS,
  defaultVersion: DEFAULT_VERSION,
  // pw0Img keeps 16 levels whatever the anti-aliasing.
  greyLevels: () => 16,
  needsWords: false,
  sniff,
  create,
  open,
};
