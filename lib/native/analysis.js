'use strict';
// Layer analysis with the supportscan and minimascan addons: one session per print, layers
// handed over bottom first, one call at a time, each after the previous callback.
const { callAddon } = require('./call');

// Support settings in the units of the model (mm, mm²), turned into the pixel units of
// supportscan by `supportOptions`.
const SUPPORT_DEFAULTS = {
  supportArea: 4, // mm² of unsupported layer that one support holds
  growthStrength: 10,
  strengthTransmited: 1,
  firstSupportMinStrength: 2,
  numberOfSamplePerSupport: 10,
  islandSupportMultiplier: 1.5,
  islandStrengthSupport: 2,
  smallRadius: null, // mm; by default the spacing the support area asks for, √supportArea
  bigRadius: null, // mm; by default twice that
  strengthOfPlatePixel: 1,
};

// The crowding weight of supportscan falls to 0 at 96 pixels and grows again beyond, so no
// window reaches further than this.
const MAX_RADIUS_PIXELS = 95;

// The window radii in pixels. The thinning spreads samples evenly only where each sample has
// neighbours in its window: the final pass thins towards supports √supportArea apart, so its
// window is that wide, and the first pass's twice as wide. The sampling grid's step is about
// √(supportArea / numberOfSamplePerSupport), so with 10 samples per support the windows
// reach about 3 and 6 grid steps (a window narrower than one step leaves every score at 0).
function windowRadii(s, pitch) {
  const spacing = Math.sqrt(s.supportArea);
  const pixels = (mm) => Math.min(MAX_RADIUS_PIXELS, mm / pitch);
  return { smallRadius: pixels(s.smallRadius ?? spacing), bigRadius: pixels(s.bigRadius ?? 2 * spacing) };
}

// The InitAnalyseSlice options of supportscan for a raster of width × height pixels of `pitch` mm.
function supportOptions(width, height, layerCount, pitch, settings = {}) {
  const s = { ...SUPPORT_DEFAULTS, ...settings };
  return {
    width,
    height,
    numLayer: layerCount,
    needBuffer: false,
    addSupport: true,
    supportStrength: s.supportArea / (pitch * pitch),
    growthStrength: s.growthStrength,
    strengthTransmited: s.strengthTransmited,
    firstSupportMinStrength: s.firstSupportMinStrength,
    numberOfSamplePerSupport: s.numberOfSamplePerSupport,
    islandSupportMultiplier: s.islandSupportMultiplier,
    islandStrengthSupport: s.islandStrengthSupport,
    ...windowRadii(s, pitch),
    strengthOfPlatePixel: s.strengthOfPlatePixel,
  };
}

// Calls addon.AnalyseSlice and resolves with its result (rejects with an Error it delivers).
async function analyse(addon, raster, index) {
  const [result] = await callAddon(addon.AnalyseSlice, raster, index);
  return result;
}

// A support analysis session. `add(raster, index)` resolves to the supports that start in the
// layer: [{ x, y, z, isMinima }] (z is the 1-based layer number). `raster` goes to AnalyseSlice
// as it is: the RGBA pixel ArrayBuffer, or the layer's bit planes { solidBits, candidateBits }
// (bit planes only without needBuffer, which supportOptions leaves off).
class SupportSession {
  constructor(supportscan, options) {
    this.addon = supportscan;
    supportscan.InitAnalyseSlice(options);
  }

  async add(raster, index) {
    const result = await analyse(this.addon, raster, index);
    const supports = [];
    for (const group of result.layer.groups) for (const s of group.supports) supports.push({ x: s.x, y: s.y, z: index + 1, isMinima: s.isMinima });
    return supports;
  }

  close() { this.addon.CleanPointer(); }
}

// An island session. `add(raster, index)` resolves to the islands of the layer: groups that
// start in mid-air, at least `miniPixelNumber` pixels: [{ layer, numPixel, xMin, yMin, xMax, yMax }]
// (layer is 1-based). Groups of the first layer stand on the plate and are counted as `bases`.
// `raster` goes to AnalyseSlice as it is: the RGBA pixel ArrayBuffer, or bit planes
// { solidBits } (a candidateBits plane beside it is ignored), so one layer object serves both
// sessions.
class IslandSession {
  constructor(minimascan, options) {
    this.addon = minimascan;
    this.bases = 0;
    minimascan.InitAnalyseSlice(options);
  }

  async add(raster, index) {
    const result = await analyse(this.addon, raster, index);
    const islands = [];
    for (const g of result.layer.groups) {
      if (!g.isMinima) continue;
      if (index === 0) { this.bases++; continue; }
      islands.push({ layer: index + 1, numPixel: g.numPixel, xMin: g.xMin, yMin: g.yMin, xMax: g.xMax, yMax: g.yMax });
    }
    return islands;
  }

  close() { this.addon.CleanPointer(); }
}

module.exports = { SUPPORT_DEFAULTS, supportOptions, SupportSession, IslandSession };
