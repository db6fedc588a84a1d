'use strict';
// Layer images written as 8-bit grey PNG files by a worker thread, so that encoding them runs
// beside the slicing and the analysis instead of on the main thread.
const { Worker, isMainThread, parentPort } = require('node:worker_threads');
const fs = require('node:fs');
const { PNG } = require('pngjs');
const { causeOf } = require('./files');

// The PNG bytes of a grey image (one byte per pixel, row-major). Layer images are mostly black:
// no row filter and run-length deflate keep them small and quick.
function encodeGrey(width, height, grey) {
  const options = {
    width, height, colorType: 0, inputColorType: 0, inputHasAlpha: false, bitDepth: 8,
    filterType: 0, deflateStrategy: 3, deflateLevel: 6, deflateChunkSize: 1 << 22,
  };
  const png = new PNG(options);
  png.data = Buffer.from(grey.buffer, grey.byteOffset, grey.byteLength);
  return PNG.sync.write(png, options);
}

// Writes layer PNGs on `threads` worker threads, taking turns. `write` takes ownership of the
// grey buffer (it is moved to a worker) and resolves when the file is on disk.
class LayerPngWriter {
  constructor(threads = 2) {
    this.waiting = new Map();
    this.next = 0;
    this.workers = Array.from({ length: threads }, () => {
      const worker = new Worker(__filename);
      worker.on('message', ({ id, error }) => {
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

  write(file, width, height, grey) {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.workers[id % this.workers.length].postMessage({ id, file, width, height, grey }, [grey.buffer]);
    });
  }

  close() {
    return Promise.all(this.workers.map((w) => w.terminate()));
  }
}

if (!isMainThread && parentPort) {
  parentPort.on('message', ({ id, file, width, height, grey }) => {
    try {
      fs.writeFileSync(file, encodeGrey(width, height, grey));
      parentPort.postMessage({ id });
    } catch (e) {
      parentPort.postMessage({ id, error: `cannot write ${file}: ${causeOf(e)}` });
    }
  });
}

module.exports = { LayerPngWriter, encodeGrey };
