'use strict';
// The rasters of one layer at a time, as the addons and the layer images take them, and what
// the pictures keep of all layers.
const path = require('node:path');
const { findAddon } = require('../native/loader');
const { NativeLayerSlicer } = require('../native/slicer');

// Chitu V2's raster words (little-endian R, G, B, A), background opaque black: slicekit rebuilds
// the window of each layer's words (a solid pixel white, blue 0 where a support may reach).
const BACKGROUND = 0xff000000;

// The layer rasters the addons see, rebuilt for each layer from the slicer's mask (a pixel is
// solid when at least half covered, value ≥ 128): the solid pixels and the candidates (solid,
// not solid below: where a support may reach) as bit planes for the analyses and the one-level
// formats; raster words only for Chitu V2, grey words when it keeps grey levels; the rows of the
// layer image in black and white. And what the pictures keep of all layers: the highest solid
// layer per pixel, where a support placed at a pixel stands, and the side view's height bands.
class LayerRaster {
  // The slicer is opened (the mesh repaired) on a worker thread; an interruption of the run
  // stops the wait at once.
  // `supports`: the support structure's mesh (plate frame), sliced with the model, or null.
  static async open(run, supports = null) {
    const { width: W, height: H } = run.printer;
    const slicer = await NativeLayerSlicer.open(findAddon('slicekit').addon, run.model.corners, run.slicePlace, W, H, run.layerHeight, {
      levels: run.antialias, name: path.basename(run.o.model), ...(supports ? { supports } : {}),
    }, run.signal);
    try {
      return new LayerRaster(run, slicer);
    } catch (e) {
      slicer.close();
      throw e;
    }
  }

  constructor(run, slicer) {
    const { width: W, height: H } = run.printer;
    this.W = W;
    this.H = H;
    this.layerCount = run.layerCount;
    this.levels = run.antialias;
    this.slicer = slicer;
    this.win = { x0: slicer.x0, y0: slicer.y0, w: slicer.x1 - slicer.x0, h: slicer.y1 - slicer.y0 };
    this.top = new Uint16Array(this.win.w * this.win.h);
    // Per pixel, the highest layer solid below the stretch of material the pixel is in now (0 for
    // the plate): where a support placed at the pixel stands.
    this.standsOn = new Uint16Array(this.win.w * this.win.h);
    // The side view keeps at most 2048 height bands, whatever the layer count.
    this.bands = Math.min(run.layerCount, 2048);
    this.sideRows = new Uint8Array(this.bands * this.win.w);
    // The words are made for Chitu V2 and for a printer's file that takes them (CBDDLP).
    const chituV2 = run.formats.includes('chituv2') || Boolean(run.printModule?.needsWords);
    // Two layers' rasters, taking turns: layer i is written into slot i % 2 while the stages may
    // still be taking layer i − 1 from the other, whose mask is the layer below. Every addon
    // copies what it is given before its call returns.
    this.slots = [0, 1].map(() => {
      const planeWords = H * Math.ceil(W / 64);
      const solidBits = new BigUint64Array(planeWords);
      const candidateBits = new BigUint64Array(planeWords);
      const words = chituV2 && this.levels === 1 ? new Uint32Array(W * H).fill(BACKGROUND) : undefined;
      const grey = chituV2 && this.levels > 1 ? new Uint32Array(W * H).fill(BACKGROUND) : undefined;
      return {
        mask: new Uint8Array(W * H),
        solidBits,
        candidateBits,
        words,
        grey,
        // What each addon is given: the layer's solid pixels and candidates; the lit pixels of
        // the one-level formats; Chitu V2's words.
        supportLayer: { solidBits, candidateBits },
        islandLayer: { solidBits },
        litLayer: { litBits: solidBits },
        chituV2Buffer: (grey || words)?.buffer,
        // Black and white, the layer image is written from its 1-bit rows.
        imageRows: this.levels === 1 ? new Uint8Array(H * (1 + Math.ceil(W / 8))) : undefined,
      };
    });
  }

  // The rasters of layer i (valid from its rasterise() until that of layer i + 2).
  slot(i) { return this.slots[i % 2]; }

  // Slices layer i into its slot's mask and rebuilds the slot's rasters from it, on a worker
  // thread; resolves to { solid, brightness } of the layer.
  rasterise(i) {
    const slot = this.slot(i);
    return this.slicer.sliceRasterInto(i, slot.mask, this.slot(i + 1).mask, {
      solidBits: slot.solidBits,
      candidateBits: slot.candidateBits,
      words: slot.words,
      grey: slot.grey,
      imageRows: slot.imageRows,
      top: this.top,
      standsOn: this.standsOn,
      sideRows: this.sideRows,
      band: Math.floor((i * this.bands) / this.layerCount),
    });
  }

  standsOnAt(x, y) { return this.standsOn[(y - this.win.y0) * this.win.w + (x - this.win.x0)]; }

  close() { this.slicer.close(); }
}

module.exports = { LayerRaster };
