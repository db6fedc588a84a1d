'use strict';
// Elegoo GOO print files (version V3.0): a fixed 195477-byte header with two RGB565 previews, then
// per layer a 66-byte definition, the data size, the layer image (0x55, run chunks, checksum
// byte) and 0D 0A, then an 11-byte ending. Numbers are big-endian, except in files for the
// ELEGOO Jupiter 2, which are little-endian throughout.
const {
  FileReader, FileWriter, Layout, readFixedString, hexBytes: hex, checkNextLayer, encodeGrey,
} = require('./binary');
const { previewAt, pack565, unpack565 } = require('./preview');
const { callAddon } = require('../../native/call');
const { findAddon } = require('../../native/loader');

const MAGIC = Buffer.from([0x07, 0x00, 0x00, 0x00, 0x44, 0x4c, 0x50, 0x00]);
const ENDING = Buffer.concat([Buffer.alloc(3), MAGIC]);
const CRLF = Buffer.from([0x0d, 0x0a]);
const VERSION_TEXT = 'V3.0';
const LITTLE_ENDIAN_MACHINE = 'ELEGOO Jupiter 2';
const PREVIEWS = [{ name: 'small', field: 'small_preview', width: 116, height: 116 }, { name: 'big', field: 'big_preview', width: 290, height: 290 }];
const MAX_LAYERS = 65535;
const MAX_PIXELS = 2 ** 31;
const LEAD = 0x55;

// The header, field by field in file order (names as the format's own table has them).
const HEADER_FIELDS = [
  ['version', 'tag[4]'], ['magic', 'bytes[8]'], ['software_info', 'char[32]'], ['software_version', 'char[24]'],
  ['file_time', 'char[24]'], ['printer_name', 'char[32]'], ['printer_type', 'char[32]'], ['profile_name', 'char[32]'],
  ['aa_level', 'u16'], ['grey_level', 'u16'], ['blur_level', 'u16'],
  ['small_preview', `bytes[${116 * 116 * 2}]`], ['delimiter_1', 'bytes[2]'],
  ['big_preview', `bytes[${290 * 290 * 2}]`], ['delimiter_2', 'bytes[2]'],
  ['layer_count', 'u32'], ['res_x', 'u16'], ['res_y', 'u16'], ['mirror_x', 'bool'], ['mirror_y', 'bool'],
  ['platform_x', 'f32'], ['platform_y', 'f32'], ['platform_z', 'f32'], ['layer_thickness', 'f32'],
  ['exposure', 'f32'], ['exposure_delay_mode', 'bool'], ['turn_off_time', 'f32'],
  ['bottom_before_lift_time', 'f32'], ['bottom_after_lift_time', 'f32'], ['bottom_after_retract_time', 'f32'],
  ['before_lift_time', 'f32'], ['after_lift_time', 'f32'], ['after_retract_time', 'f32'],
  ['bottom_exposure', 'f32'], ['bottom_layers', 'u32'],
  ['bottom_lift_distance', 'f32'], ['bottom_lift_speed', 'f32'], ['lift_distance', 'f32'], ['lift_speed', 'f32'],
  ['bottom_retract_distance', 'f32'], ['bottom_retract_speed', 'f32'], ['retract_distance', 'f32'], ['retract_speed', 'f32'],
  ['bottom_second_lift_distance', 'f32'], ['bottom_second_lift_speed', 'f32'], ['second_lift_distance', 'f32'], ['second_lift_speed', 'f32'],
  ['bottom_second_retract_distance', 'f32'], ['bottom_second_retract_speed', 'f32'], ['second_retract_distance', 'f32'], ['second_retract_speed', 'f32'],
  ['bottom_light_pwm', 'u16'], ['light_pwm', 'u16'], ['advance_mode', 'bool'],
  ['printing_time', 'u32'], ['total_volume', 'f32'], ['total_weight', 'f32'], ['total_price', 'f32'], ['price_unit', 'char[8]'],
  ['layer_content_offset', 'u32'], ['grey_scale_level', 'bool'], ['transition_layers', 'u16'],
];

// Each layer's definition, then the size of its image data.
const LAYER_FIELDS = [
  ['pause_flag', 'u16'], ['pause_position_z', 'f32'], ['position_z', 'f32'], ['exposure_time', 'f32'], ['off_time', 'f32'],
  ['before_lift_time', 'f32'], ['after_lift_time', 'f32'], ['after_retract_time', 'f32'],
  ['lift_distance', 'f32'], ['lift_speed', 'f32'], ['second_lift_distance', 'f32'], ['second_lift_speed', 'f32'],
  ['retract_distance', 'f32'], ['retract_speed', 'f32'], ['second_retract_distance', 'f32'], ['second_retract_speed', 'f32'],
  ['light_pwm', 'u16'], ['delimiter', 'bytes[2]'], ['data_size', 'u32'],
];

const LAYOUTS = {
  big: { header: new Layout(HEADER_FIELDS), layer: new Layout(LAYER_FIELDS) },
  little: { header: new Layout(HEADER_FIELDS, { littleEndian: true }), layer: new Layout(LAYER_FIELDS, { littleEndian: true }) },
};
const HEADER_SIZE = LAYOUTS.big.header.size; // 195477
const LAYER_HEAD_SIZE = LAYOUTS.big.layer.size; // 70
const layoutsFor = (machineName) => (machineName === LITTLE_ENDIAN_MACHINE ? LAYOUTS.little : LAYOUTS.big);
const packingFor = (layouts) => (layouts === LAYOUTS.little ? 'rgb565le' : 'rgb565be');

// "2026-12-16 06:49:17", in UTC so that a file does not depend on the machine's time zone.
const fileTime = (date) => date.toISOString().replace('T', ' ').slice(0, 19);

// Both previews of `preview` ({ width, height, rgba }, any size) as header fields.
function previewFields(preview, layouts) {
  const fields = {};
  for (const p of PREVIEWS) fields[p.field] = pack565(previewAt(preview, p.width, p.height), packingFor(layouts));
  return fields;
}

// The header of a job (totals zero until the writer finishes).
function headerValues(job, layouts) {
  const { printer, settings: s } = job;
  const previews = previewFields(job.preview, layouts);
  // The lift is two stages (the second one secondLiftHeight); the retract goes back all of it
  // in one stage.
  const lift = s.liftHeight + s.secondLiftHeight;
  const bottomLift = s.bottomLiftHeight + s.secondLiftHeight;
  return {
    version: VERSION_TEXT, magic: MAGIC,
    software_info: job.software, software_version: job.softwareVersion, file_time: fileTime(job.createdAt),
    printer_name: printer.machineName ?? printer.name, printer_type: 'DLP', profile_name: job.material?.name ?? '',
    aa_level: job.antialias, grey_level: 1, blur_level: 0,
    ...previews, delimiter_1: CRLF, delimiter_2: CRLF,
    layer_count: job.layerCount, res_x: printer.width, res_y: printer.height,
    mirror_x: printer.mirrorX, mirror_y: printer.mirrorY,
    platform_x: printer.width * (printer.pitchX ?? printer.pitch), platform_y: printer.height * (printer.pitchY ?? printer.pitch),
    platform_z: printer.buildHeight, layer_thickness: job.layerHeight,
    // Static waits: the rest before each exposure is the wait after the retract.
    exposure: s.exposure, exposure_delay_mode: 1, turn_off_time: s.lightOff,
    bottom_before_lift_time: 0, bottom_after_lift_time: 0, bottom_after_retract_time: s.bottomLightOff,
    before_lift_time: 0, after_lift_time: 0, after_retract_time: s.lightOff,
    bottom_exposure: s.bottomExposure, bottom_layers: s.bottomLayers,
    bottom_lift_distance: s.bottomLiftHeight, bottom_lift_speed: s.bottomLiftSpeed,
    lift_distance: s.liftHeight, lift_speed: s.liftSpeed,
    bottom_retract_distance: bottomLift, bottom_retract_speed: s.retractSpeed,
    retract_distance: lift, retract_speed: s.retractSpeed,
    bottom_second_lift_distance: s.secondLiftHeight, bottom_second_lift_speed: s.bottomLiftSpeed,
    second_lift_distance: s.secondLiftHeight, second_lift_speed: s.liftSpeed,
    bottom_second_retract_distance: 0, bottom_second_retract_speed: s.retractSpeed,
    second_retract_distance: 0, second_retract_speed: s.retractSpeed,
    bottom_light_pwm: s.lightPwm, light_pwm: s.lightPwm,
    // The printer follows the header; the layer definitions say the same layer by layer.
    advance_mode: 0,
    printing_time: 0, total_volume: 0, total_weight: 0, total_price: 0, price_unit: '$',
    layer_content_offset: HEADER_SIZE, grey_scale_level: 1, transition_layers: 0,
  };
}

// The definition of layer `index` (bottom layers take the bottom values), `dataSize` bytes.
function layerValues(h, job, index, dataSize) {
  const bottom = index < h.bottom_layers;
  return {
    pause_flag: 0, pause_position_z: h.platform_z, position_z: (index + 1) * job.layerHeight,
    exposure_time: bottom ? h.bottom_exposure : h.exposure,
    off_time: bottom ? h.bottom_after_retract_time : h.turn_off_time,
    before_lift_time: bottom ? h.bottom_before_lift_time : h.before_lift_time,
    after_lift_time: bottom ? h.bottom_after_lift_time : h.after_lift_time,
    after_retract_time: bottom ? h.bottom_after_retract_time : h.after_retract_time,
    lift_distance: bottom ? h.bottom_lift_distance : h.lift_distance,
    lift_speed: bottom ? h.bottom_lift_speed : h.lift_speed,
    second_lift_distance: bottom ? h.bottom_second_lift_distance : h.second_lift_distance,
    second_lift_speed: bottom ? h.bottom_second_lift_speed : h.second_lift_speed,
    retract_distance: bottom ? h.bottom_retract_distance : h.retract_distance,
    retract_speed: bottom ? h.bottom_retract_speed : h.retract_speed,
    second_retract_distance: bottom ? h.bottom_second_retract_distance : h.second_retract_distance,
    second_retract_speed: bottom ? h.bottom_second_retract_speed : h.second_retract_speed,
    light_pwm: bottom ? h.bottom_light_pwm : h.light_pwm,
    delimiter: CRLF, data_size: dataSize,
  };
}

// Writes a job's GOO file: the header first, then layer by layer. The totals, and the previews
// of the job's preview as it is then (the top view is known only once every layer is sliced),
// are patched into the header at the end.
class GooWriter {
  constructor(file, job) {
    const { width, height } = job.printer;
    if (!(Number.isInteger(width) && Number.isInteger(height) && width >= 1 && height >= 1 && width <= 65535 && height <= 65535)) {
      throw new Error(`${file}: a GOO file holds 1 to 65535 pixels a side, not ${width} × ${height}`);
    }
    if (!(Number.isInteger(job.layerCount) && job.layerCount >= 1 && job.layerCount <= MAX_LAYERS)) {
      throw new Error(`${file}: a GOO file holds 1 to ${MAX_LAYERS} layers, not ${job.layerCount}`);
    }
    this.job = job;
    this.layouts = layoutsFor(job.printer.machineName);
    this.header = headerValues(job, this.layouts);
    this.next = 0;
    this.out = FileWriter.open(file);
    this.out.append(this.layouts.header.write(this.header));
  }

  async encode(rasterpack, layer) {
    return encodeGrey(this.out.file, rasterpack, 'goo', layer, this.job.printer.width, this.job.printer.height);
  }

  async add(index, payload) {
    checkNextLayer(this.out.file, index, this.next, this.job.layerCount);
    const head = this.layouts.layer.write(layerValues(this.header, this.job, index, payload.length));
    this.out.append(Buffer.concat([head, payload, CRLF]));
    this.next++;
  }

  async finish(totals) {
    if (this.next !== this.job.layerCount) throw new Error(`${this.out.file}: ${this.next} of ${this.job.layerCount} layers written`);
    this.out.append(ENDING);
    const costPerMl = totals.costPerMl ?? this.job.material?.costPerMl ?? 0;
    Object.assign(this.header, {
      printing_time: Math.min(0xffffffff, Math.max(0, Math.round(totals.printTimeS))),
      total_volume: totals.volumeMl * 1000, // mm³
      total_weight: totals.weightG,
      total_price: totals.volumeMl * costPerMl,
    }, previewFields(this.job.preview, this.layouts));
    this.out.patch(0, this.layouts.header.write(this.header));
    this.out.close();
  }

  async abort() {
    this.out.close();
  }
}

// Reads a GOO file: the header whole, then a walk over the layers that checks every definition,
// size and delimiter and keeps where each layer's image lies; the images are read and decoded
// one at a time by layer(i).
class GooReader {
  constructor(file, rasterpack) {
    this.rasterpack = rasterpack;
    this.in = FileReader.open(file);
    try {
      this.readHeader();
      this.walkLayers();
    } catch (e) {
      this.in.close();
      throw e;
    }
  }

  readHeader() {
    const r = this.in;
    const magic = r.at(0, Math.min(12, r.size), 'magic').subarray(4);
    if (!magic.equals(MAGIC)) throw r.error(`not a GOO file: bytes 4 to 11 are ${hex(magic) || 'missing'}, not ${hex(MAGIC)}`);
    const bytes = r.at(0, HEADER_SIZE, 'header');
    const layouts = layoutsFor(readFixedString(bytes, LAYOUTS.big.header.offsetOf('printer_name'), 32));
    const h = layouts.header.read(bytes);
    this.layouts = layouts;
    this.values = h;
    if (h.version !== VERSION_TEXT) throw r.error(`version is "${h.version}"; vatcore reads GOO ${VERSION_TEXT}`);
    for (const d of ['delimiter_1', 'delimiter_2']) {
      if (!h[d].equals(CRLF)) throw r.error(`${d} (offset ${layouts.header.offsetOf(d)}) is ${hex(h[d])}, not 0D 0A`);
    }
    if (h.layer_count < 1 || h.layer_count > MAX_LAYERS) throw r.error(`layer_count is ${h.layer_count}; it must be 1 to ${MAX_LAYERS}`);
    if (h.res_x < 1 || h.res_y < 1 || h.res_x * h.res_y > MAX_PIXELS) {
      throw r.error(`res_x × res_y is ${h.res_x} × ${h.res_y}; each must be at least 1, and the product at most 2^31`);
    }
    if (h.layer_content_offset < HEADER_SIZE) throw r.error(`layer_content_offset is ${h.layer_content_offset}; the header alone is ${HEADER_SIZE} bytes`);
    this.header = layouts.header.entries(h);
    this.previews = PREVIEWS.map((p) => ({ name: p.name, width: p.width, height: p.height, rgba: unpack565(h[p.field], packingFor(layouts)) }));
    this.values.small_preview = this.values.big_preview = null; // decoded above; the raw bytes are not kept
  }

  walkLayers() {
    const r = this.in;
    const count = this.values.layer_count;
    this.offsets = new Float64Array(count);
    this.sizes = new Uint32Array(count);
    let pos = this.values.layer_content_offset;
    for (let i = 0; i < count; i++) {
      const head = this.layouts.layer.read(r.at(pos, LAYER_HEAD_SIZE, `layer ${i}'s definition`));
      if (!head.delimiter.equals(CRLF)) throw r.error(`layer ${i}'s definition (offset ${pos}) ends in ${hex(head.delimiter)}, not 0D 0A`);
      const size = head.data_size;
      if (size < 3) throw r.error(`layer ${i}'s data_size (offset ${pos + 66}) is ${size}; it must be at least 3 (0x55, a run, the checksum)`);
      r.check(pos + LAYER_HEAD_SIZE, size, `layer ${i}'s data`);
      const end = pos + LAYER_HEAD_SIZE + size;
      const tail = r.at(end, 2, `layer ${i}'s closing 0D 0A`);
      if (!tail.equals(CRLF)) throw r.error(`layer ${i}'s data ends in ${hex(tail)} at offset ${end}, not 0D 0A (data_size ${size} is wrong, or the data is cut)`);
      this.offsets[i] = pos + LAYER_HEAD_SIZE;
      this.sizes[i] = size;
      pos = end + 2;
    }
    const ending = r.at(pos, ENDING.length, 'ending');
    if (!ending.equals(ENDING)) throw r.error(`ending (offset ${pos}) is ${hex(ending)}, not ${hex(ENDING)}`);
    const extra = r.size - pos - ENDING.length;
    if (extra !== 0) throw r.error(`${extra === 1 ? '1 byte follows' : `${extra} bytes follow`} the ending (offset ${pos + ENDING.length})`);
  }

  get format() { return 'goo'; }
  get version() { return 3; }
  get width() { return this.values.res_x; }
  get height() { return this.values.res_y; }
  get layerCount() { return this.values.layer_count; }

  // The print settings in the job's names and units (s, mm, mm/min).
  get settings() {
    const h = this.values;
    const staticWaits = h.exposure_delay_mode === 1;
    return {
      exposure: h.exposure, bottomExposure: h.bottom_exposure, bottomLayers: h.bottom_layers,
      layerHeight: h.layer_thickness,
      lightOff: staticWaits ? h.after_retract_time : h.turn_off_time,
      bottomLightOff: staticWaits ? h.bottom_after_retract_time : h.turn_off_time,
      liftHeight: h.lift_distance, bottomLiftHeight: h.bottom_lift_distance,
      liftSpeed: h.lift_speed, bottomLiftSpeed: h.bottom_lift_speed, retractSpeed: h.retract_speed,
      secondLiftHeight: h.second_lift_distance, lightPwm: h.light_pwm,
    };
  }

  // Layer `i`'s image: width × height grey bytes, its data checked whole (lead byte, runs,
  // checksum) by the decoder.
  async layer(i) {
    if (!(Number.isInteger(i) && i >= 0 && i < this.layerCount)) throw new RangeError(`${this.in.file}: no layer ${i} (it has layers 0 to ${this.layerCount - 1})`);
    const data = this.in.at(this.offsets[i], this.sizes[i], `layer ${i}'s data`);
    if (data[0] !== LEAD) throw this.in.error(`layer ${i}'s data (offset ${this.offsets[i]}) starts with 0x${data[0].toString(16).padStart(2, '0')}, not 0x55`);
    const rasterpack = this.rasterpack ?? findAddon('rasterpack').addon;
    if (!rasterpack) throw findAddon('rasterpack').error;
    try {
      const [grey] = await callAddon(rasterpack.DecodeLayer, 'goo', data, this.width, this.height, 1);
      return new Uint8Array(grey.buffer, grey.byteOffset, grey.length);
    } catch (e) {
      throw this.in.error(`layer ${i}'s data (offset ${this.offsets[i]}): ${e.message}`);
    }
  }

  close() {
    this.in.close();
  }
}

module.exports = {
  id: 'goo',
  title: 'Elegoo GOO',
  extensions: ['.goo'],
  versions: [3],
  defaultVersion: 3,
  greyLevels: () => 256,
  needsWords: false,
  sniff: (head) => head.length >= 12 && head.subarray(4, 12).equals(MAGIC),
  async create(file, job) {
    return new GooWriter(file, job);
  },
  // `options.rasterpack` stands in for the native addon's layer decoder.
  async open(file, options = {}) {
    return new GooReader(file, options.rasterpack);
  },
  HEADER_SIZE,
};
