'use strict';
// Layer images written as greyscale PNG files (one bit a pixel in black and white, 8 with grey
// levels) by worker threads, so that encoding them runs beside the slicing and the analysis
// instead of on the main thread.
const {
  Worker, isMainThread, parentPort, workerData,
} = require('node:worker_threads');
const v8 = require('node:v8');
const fs = require('node:fs');
const zlib = require('node:zlib');
const { causeOf } = require('./files');
const { pngBytes } = require('./png-chunk');

// Buffers LayerPngWriter keeps for reuse: the layers in flight (two written while the next is
// prepared) and one more.
const SPARE_BUFFERS = 4;

// The PNG bytes of a greyscale image given as its raw rows (each a filter byte, 0, and the row's
// pixels packed `depth` bits each, the leftmost in the high bits), the rows deflated with
// run-length matches only. Layer images are mostly black with long runs of one level: measured
// on layers of 1440 × 2560, this is three to four times as fast as filtering and full deflate,
// for files of the same size.
function encodeRows(width, height, depth, raw) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = depth;
  header[9] = 0; // greyscale; compression, filter and interlace methods 0
  const data = zlib.deflateSync(raw, { level: 1, strategy: zlib.constants.Z_RLE });
  return pngBytes(header, data);
}

// The PNG bytes of an 8-bit grey image (one byte per pixel, row-major), rows unfiltered.
function encodeGrey(width, height, grey) {
  const stride = width + 1;
  const raw = Buffer.allocUnsafe(height * stride);
  for (let y = 0; y < height; y++) {
    raw[y * stride] = 0; // filter type None
    raw.set(grey.subarray(y * width, (y + 1) * width), y * stride + 1);
  }
  return encodeRows(width, height, 8, raw);
}

// Writes layer PNGs on `threads` worker threads, taking turns. `write` takes ownership of the
// pixels (their buffer is moved to a worker) and resolves when the file is on disk: with `depth`
// 8 one grey byte per pixel, with 1 the raw rows of a black-and-white image (a filter byte 0 and
// ceil(width / 8) bytes a row, the leftmost pixel in the high bit, 1 white). The workers hand
// each buffer back once its file is written, and `bytes` gives it out again: a print of any
// length goes through a few buffers instead of leaving one per layer to the garbage collector.
// Each file is made new: a file (or a link) already at its name is never written over.
// `v8Flags`: V8 flags (as for v8.setFlagsFromString) each thread sets again once it has started:
// starting a thread puts V8's flags, which the whole process shares, back to those of the
// command line.
class LayerPngWriter {
  constructor(threads = 2, { v8Flags = '' } = {}) {
    this.waiting = new Map();
    this.next = 0;
    this.spare = []; // buffers back from the workers, at most SPARE_BUFFERS
    this.workers = Array.from({ length: threads }, () => {
      // A small young generation: each layer leaves only its PNG bytes behind, and with V8's
      // default the workers' heaps grow for thousands of layers before they settle.
      const worker = new Worker(__filename, { resourceLimits: { maxYoungGenerationSizeMb: 2 }, workerData: { v8Flags } });
      worker.on('message', ({ id, error, buffer }) => {
        if (buffer && this.spare.length < SPARE_BUFFERS) this.spare.push(buffer);
        const job = this.waiting.get(id);
        this.waiting.delete(id);
        if (error) job.reject(new Error(error)); else job.resolve();
      });
      worker.on('error', (e) => {
        for (const job of this.waiting.values()) job.reject(new Error(`the layer image writer stopped: ${e.message}`));
        this.waiting.clear();
      });
      return worker;
    });
  }

  // A byte array of `length` for write() (its contents are not cleared): a buffer handed back
  // by a worker when one of that size is spare, else a new one.
  bytes(length) {
    const at = this.spare.findIndex((b) => b.byteLength === length);
    return at < 0 ? new Uint8Array(length) : new Uint8Array(this.spare.splice(at, 1)[0]);
  }

  write(file, width, height, pixels, depth = 8) {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.workers[id % this.workers.length].postMessage({
        id, file, width, height, pixels, depth,
      }, [pixels.buffer]);
    });
  }

  close() {
    return Promise.all(this.workers.map((w) => w.terminate()));
  }
}

if (!isMainThread && parentPort) {
  if (workerData?.v8Flags) v8.setFlagsFromString(workerData.v8Flags);
  parentPort.on('message', ({
    id, file, width, height, pixels, depth,
  }) => {
    // The pixels' buffer goes back with the answer, for the next layer.
    const { buffer } = pixels;
    try {
      fs.writeFileSync(file, depth === 1 ? encodeRows(width, height, 1, pixels) : encodeGrey(width, height, pixels), { flag: 'wx' });
      parentPort.postMessage({ id, buffer }, [buffer]);
    } catch (e) {
      parentPort.postMessage({ id, error: `cannot write ${file}: ${causeOf(e)}`, buffer }, [buffer]);
    }
  });
}

module.exports = { LayerPngWriter, encodeGrey, encodeRows };
