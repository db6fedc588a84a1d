'use strict';
// Anycubic Photon S files (.photons): a 98-byte header of big-endian numbers (doubles for every
// length, time and speed), a 224 × 168 BGR565 little-endian preview, the layer count, then the
// layers back to back, each a 28-byte header and its 1-bit run-length stream. Nothing points
// anywhere: the writer streams layers as they come and patches the volume at finish; the reader
// walks the layer headers once to find each layer.
const { callAddon, requireAddon } = require('../../native/call');
const {
  FileReader, FileWriter, checkNextLayer, encodeGrey,
} = require('./binary');
const { previewAt, pack565, unpack565 } = require('./preview');

const TAG1 = 2;
const TAG2 = 49;
const HEADER_BYTES = 98;
const PREVIEW_W = 224;
const PREVIEW_H = 168;
// The fixed values of the header's two unnamed slots after the preview size.
const PREVIEW_SLOT = 42;
const LAST_SLOT = 10;
const LAYER_HEADER = 28;
// The constant in the last slot of every layer header.
const LAYER_MARK = 0xa0055000;
const MAX_LAYERS = 65535;
const MAX_SIDE = 65535;
const MAX_PIXELS = 2 ** 31;
const MAX_PREVIEW = 4096;

// Header fields in file order: offset, type, key, the name `info` prints.
const HEADER_FIELDS = [
  { at: 0, type: 'u32', key: 'tag1', name: 'tag1' },
  { at: 4, type: 'u16', key: 'tag2', name: 'tag2' },
  { at: 6, type: 'f64', key: 'pixelSize', name: 'xy_pixel_size' },
  { at: 14, type: 'f64', key: 'layerHeight', name: 'layer_height' },
  { at: 22, type: 'f64', key: 'exposure', name: 'exposure' },
  { at: 30, type: 'f64', key: 'lightOff', name: 'light_off_delay' },
  { at: 38, type: 'f64', key: 'bottomExposure', name: 'bottom_exposure' },
  { at: 46, type: 'u32', key: 'bottomLayers', name: 'bottom_layer_count' },
  { at: 50, type: 'f64', key: 'liftHeight', name: 'lift_height' },
  { at: 58, type: 'f64', key: 'liftSpeed', name: 'lift_speed' },
  { at: 66, type: 'f64', key: 'retractSpeed', name: 'retract_speed' },
  { at: 74, type: 'f64', key: 'volume', name: 'volume' },
  { at: 82, type: 'u32', key: 'previewWidth', name: 'preview_width' },
  { at: 86, type: 'u32', key: 'previewSlot', name: 'unknown_1' },
  { at: 90, type: 'u32', key: 'previewHeight', name: 'preview_height' },
  { at: 94, type: 'u32', key: 'lastSlot', name: 'unknown_2' },
];

const WRITE = { u16: 'writeUInt16BE', u32: 'writeUInt32BE', f64: 'writeDoubleBE' };
const READ = { u16: 'readUInt16BE', u32: 'readUInt32BE', f64: 'readDoubleBE' };

const mmPerS = (mmPerMin) => mmPerMin / 60;

function headerOf(job, volumeMl) {
  const { printer, settings: s } = job;
  const values = {
    tag1: TAG1, tag2: TAG2,
    pixelSize: printer.pitchX ?? printer.pitch,
    layerHeight: job.layerHeight,
    exposure: s.exposure,
    lightOff: s.lightOff,
    bottomExposure: s.bottomExposure,
    bottomLayers: s.bottomLayers,
    liftHeight: s.liftHeight,
    liftSpeed: mmPerS(s.liftSpeed),
    retractSpeed: mmPerS(s.retractSpeed),
    volume: volumeMl,
    previewWidth: PREVIEW_W, previewSlot: PREVIEW_SLOT, previewHeight: PREVIEW_H, lastSlot: LAST_SLOT,
  };
  const header = Buffer.alloc(HEADER_BYTES);
  for (const f of HEADER_FIELDS) header[WRITE[f.type]](f.type === 'f64' ? values[f.key] : values[f.key] >>> 0, f.at);
  return header;
}

// A layer's 28-byte header: lit pixels, size, and the stream length in bits counted with 4 more
// bytes than the stream has.
function layerHeader(lit, width, height, bytes) {
  const h = Buffer.alloc(LAYER_HEADER);
  h.writeUInt32BE(lit >>> 0, 0);
  h.writeUInt32BE(width, 12);
  h.writeUInt32BE(height, 16);
  h.writeUInt32BE((bytes + 4) * 8, 20);
  h.writeUInt32BE(LAYER_MARK, 24);
  return h;
}

async function create(file, job) {
  const { layerCount } = job;
  const { width, height } = job.printer;
  if (!(layerCount >= 1 && layerCount <= MAX_LAYERS)) throw new Error(`a Photon S file holds 1 to ${MAX_LAYERS} layers, not ${layerCount}`);
  const out = FileWriter.open(file);
  let added = 0;
  let finished = false;
  try {
    const count = Buffer.alloc(4);
    count.writeUInt32BE(layerCount);
    out.append(Buffer.concat([headerOf(job, 0), pack565(previewAt(job.preview, PREVIEW_W, PREVIEW_H), 'bgr565le'), count]));
  } catch (e) {
    out.close();
    throw e;
  }
  return {
    async encode(rasterpack, layer) {
      return encodeGrey(file, rasterpack, 'photons', layer, width, height);
    },
    async add(index, payload, layer) {
      checkNextLayer(file, index, added, layerCount);
      if ((payload.length + 4) * 8 > 0xffffffff) throw new Error(`layer ${index} encodes to ${payload.length} bytes, more than a Photon S layer holds`);
      out.append(Buffer.concat([layerHeader(layer?.lit ?? 0, width, height, payload.length), payload]));
      added++;
    },
    async finish(totals) {
      if (added !== layerCount) throw new Error(`${added} of ${layerCount} layers were added`);
      // The preview again: the job's preview may be complete only now (the top view of a
      // print needs every layer).
      out.patch(0, Buffer.concat([headerOf(job, totals.volumeMl ?? 0), pack565(previewAt(job.preview, PREVIEW_W, PREVIEW_H), 'bgr565le')]));
      finished = true;
      out.close();
    },
    async abort() {
      if (!finished) out.close();
    },
  };
}

async function open(file) {
  return FileReader.openWith(file, readFile);
}

function readFile(r) {
  if (!sniff(r.at(0, Math.min(r.size, 8), 'the header'), r.size)) throw r.error('not a Photon S file (no 00 00 00 02 00 31 tags)');
  const head = r.at(0, HEADER_BYTES, 'the header');
  const h = {};
  const header = HEADER_FIELDS.map((f) => {
    h[f.key] = head[READ[f.type]](f.at);
    return [f.name, h[f.key]];
  });
  const pw = h.previewWidth;
  const ph = h.previewHeight;
  if (!(pw >= 1 && pw <= MAX_PREVIEW)) r.fail('the preview width', pw, `1 to ${MAX_PREVIEW}`);
  if (!(ph >= 1 && ph <= MAX_PREVIEW)) r.fail('the preview height', ph, `1 to ${MAX_PREVIEW}`);
  const previewBytes = pw * ph * 2;
  const preview = r.at(HEADER_BYTES, previewBytes, 'the preview');
  const countAt = HEADER_BYTES + previewBytes;
  const layerCount = r.at(countAt, 4, 'the layer count').readUInt32BE(0);
  if (!(layerCount >= 1 && layerCount <= MAX_LAYERS)) r.fail('the layer count', layerCount, `1 to ${MAX_LAYERS}`);
  header.push(['layer_count', layerCount]);

  // Every layer's stream: where it starts and its length; each header is checked on the way.
  const starts = new Float64Array(layerCount);
  const lengths = new Uint32Array(layerCount);
  const lit = new Uint32Array(layerCount);
  let width = 0;
  let height = 0;
  let at = countAt + 4;
  for (let i = 0; i < layerCount; i++) {
    const lh = r.at(at, LAYER_HEADER, `the header of layer ${i}`);
    const w = lh.readUInt32BE(12);
    const hh = lh.readUInt32BE(16);
    const bits = lh.readUInt32BE(20);
    if (i === 0) {
      if (!(w >= 1 && w <= MAX_SIDE)) r.fail('the width of layer 0', w, `1 to ${MAX_SIDE}`);
      if (!(hh >= 1 && hh <= MAX_SIDE)) r.fail('the height of layer 0', hh, `1 to ${MAX_SIDE}`);
      if (w * hh > MAX_PIXELS) r.fail('the size of layer 0', `${w} × ${hh}`, `at most ${MAX_PIXELS} pixels`);
      width = w;
      height = hh;
    } else if (w !== width || hh !== height) {
      r.fail(`the size of layer ${i}`, `${w} × ${hh}`, `${width} × ${height} as layer 0`);
    }
    if (bits % 8 !== 0 || bits < 32) r.fail(`the bit length of layer ${i}`, bits, 'a whole number of bytes, 4 more than the stream has (at least 32)');
    const bytes = bits / 8 - 4;
    r.check(at + LAYER_HEADER, bytes, `the stream of layer ${i}`);
    starts[i] = at + LAYER_HEADER;
    lengths[i] = bytes;
    lit[i] = lh.readUInt32BE(0);
    at += LAYER_HEADER + bytes;
  }
  header.push(['width', width], ['height', height]);

  const settings = {
    exposure: h.exposure, bottomExposure: h.bottomExposure, bottomLayers: h.bottomLayers,
    layerHeight: h.layerHeight, lightOff: h.lightOff, liftHeight: h.liftHeight,
    liftSpeed: h.liftSpeed * 60, retractSpeed: h.retractSpeed * 60,
  };
  let rasterpack = null;
  return {
    format: 'photons', version: 1, width, height, layerCount, header, settings,
    previews: [{ name: 'preview', width: pw, height: ph, rgba: unpack565(preview, 'bgr565le') }],
    // Layer `i`'s grey image (0 or 255); a stream that stops early leaves the rest dark.
    async layer(i) {
      if (!(Number.isInteger(i) && i >= 0 && i < layerCount)) throw r.error(`layer ${i} does not exist (${layerCount} layers)`);
      const data = r.at(starts[i], lengths[i], `the stream of layer ${i}`);
      rasterpack ??= requireAddon('rasterpack');
      try {
        const [grey] = await callAddon(rasterpack.DecodeLayer, 'photons', data, width, height, 1);
        return new Uint8Array(grey.buffer, grey.byteOffset, grey.length);
      } catch (e) {
        throw r.error(`layer ${i}: ${String(e.message).split('\n')[0]}`);
      }
    },
    // The lit-pixel count layer `i`'s header holds.
    litCount: (i) => lit[i],
    close() {
      r.close();
    },
  };
}

function sniff(head, size) {
  return size >= 6 && head.length >= 6 && head.readUInt32BE(0) === TAG1 && head.readUInt16BE(4) === TAG2;
}

module.exports = {
  id: 'photons',
  title: 'Anycubic Photon S',
  extensions: ['.photons'],
  versions: [1],
  defaultVersion: 1,
  // One bit a pixel: the layer images are black and white.
  greyLevels: () => 2,
  needsWords: false,
  sniff,
  create,
  open,
};
