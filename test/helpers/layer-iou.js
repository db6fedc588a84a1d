'use strict';
// How alike two meshes slice: each placed by `place` and sliced on `printer` at `layerHeight`
// through the native slicer (the second one repaired, its holes filled, as a model is), the IoU of
// their lit pixels layer by layer.
const { layerCountFor, NativeLayerSlicer } = require('../../lib/native/slicer');

// Resolves to { mean, worst: { iou, layer (1-based) }, check (the second mesh's), repair_ms (the
// time to open its slicer: the repair and the layer preparation) }.
async function layerIoU(slicekit, printer, layerHeight, original, corners, place) {
  const open = (c) => new NativeLayerSlicer(slicekit, Float32Array.from(c), place, printer.width, printer.height, layerHeight);
  const a = open(original);
  const started = process.hrtime.bigint();
  const b = open(corners);
  const repairMs = Number(process.hrtime.bigint() - started) / 1e6;
  const x0 = Math.min(a.x0, b.x0); const x1 = Math.max(a.x1, b.x1);
  const y0 = Math.min(a.y0, b.y0); const y1 = Math.max(a.y1, b.y1);
  const ma = new Uint8Array(printer.width * printer.height);
  const mb = new Uint8Array(printer.width * printer.height);
  const layers = layerCountFor(place.size[2], layerHeight);
  let sum = 0;
  let worst = { iou: 1, layer: 0 };
  try {
    for (let i = 0; i < layers; i++) {
      await a.sliceInto(i, ma);
      await b.sliceInto(i, mb);
      let both = 0;
      let either = 0;
      for (let y = y0; y < y1; y++) {
        for (let p = y * printer.width + x0; p < y * printer.width + x1; p++) {
          const u = ma[p] >= 128; const v = mb[p] >= 128;
          if (u && v) both++;
          if (u || v) either++;
        }
      }
      const iou = either === 0 ? 1 : both / either;
      sum += iou;
      if (iou < worst.iou) worst = { iou, layer: i + 1 };
    }
    return { mean: sum / layers, worst, check: b.check, repair_ms: repairMs };
  } finally {
    a.close();
    b.close();
  }
}

module.exports = { layerIoU };
