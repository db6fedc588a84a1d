'use strict';
// Support structures: the options that shape them (sizes in mm with their ranges, the density
// presets, the elevation), the model where it stands on the plate, and slicekit's builder.
const { callAddon } = require('../native/call');

// What the supports hold: nothing (the model stays on the plate, as sliced without supports),
// the islands' points only, or every point the analysis places.
const SUPPORT_MODES = ['none', 'islands', 'all'];

// Each size: its default, its range, the option that sets it and what it is. Millimetres unless
// the unit says otherwise.
const SUPPORT_SIZES = {
  contactDiameter: { default: 0.4, min: 0.1, max: 2, option: 'contact-diameter', what: 'diameter of a tip where it touches the model' },
  penetration: { default: 0.2, min: 0, max: 1, option: 'penetration', what: 'how far a tip sinks into the model' },
  tipLength: { default: 1, min: 0.2, max: 5, option: 'tip-length', what: 'length of the cone from the contact to the pillar' },
  pillarDiameter: { default: 1, min: 0.3, max: 5, option: 'pillar-diameter', what: 'diameter of a pillar' },
  baseDiameter: { default: 4, min: 1, max: 20, option: 'base-diameter', what: 'diameter of the cone a pillar stands on' },
  baseHeight: { default: 1, min: 0, max: 5, option: 'base-height', what: 'height of that cone' },
  braceFrom: { default: 10, min: 1, max: 200, option: 'brace-from', what: 'pillars taller than this are braced to their neighbours' },
  braceLength: { default: 15, min: 1, max: 50, option: 'brace-length', what: 'longest brace between two pillars' },
  maxLean: { default: 45, min: 0, max: 60, unit: '°', option: 'max-lean', what: 'steepest lean of a pillar going around the model, from vertical' },
  padThickness: { default: 2, min: 0.5, max: 10, option: 'pad-thickness', what: 'thickness of the pad under the print' },
  padBrim: { default: 1.6, min: 0, max: 10, option: 'pad-brim', what: 'how far the pad\'s foot reaches past the outermost bases' },
};

// The elevation (the model's lowest point above the plate) when supports are built, and the
// highest one asked for.
const ELEVATION = { default: 5, max: 50 };

// Presets of how densely supports are placed and how strong they are; single options override.
// Medium places a support for every 8 mm² of unsupported area, about 2.8 mm apart on a flat
// underside: denser, and the supports (and the pad under their bases) take more resin than the
// print needs to stand.
const SUPPORT_DENSITY = {
  light: { supportArea: 12, contactDiameter: 0.3, pillarDiameter: 0.8 },
  medium: { supportArea: 8, contactDiameter: 0.4, pillarDiameter: 1 },
  heavy: { supportArea: 4, contactDiameter: 0.5, pillarDiameter: 1.2 },
};

// The support area of the analysis when no supports are built: the points are reported and drawn,
// as by a slice without supports.
const ANALYSIS_SUPPORT_AREA = 4;

const f = (v) => Number(v.toFixed(3));

// The lowest elevation above 0 that leaves room under the model for the pad, a base and a tip.
const minElevation = (sizes, pad) => (pad ? sizes.padThickness : 0) + sizes.baseHeight + sizes.tipLength;

// The support settings of a run from its options `o` ({ supports, supportDensity, supportArea,
// elevation, pad, supportSizes: { contactDiameter, … } }), for a model `height` mm tall on a
// printer that builds `buildHeight` mm: { mode, density, supportArea, elevation, pad, sizes }.
// Throws a one-line Error naming the first option out of its range, with the range.
function supportSettings(o, height, printer) {
  const mode = o.supports ?? 'all';
  if (!SUPPORT_MODES.includes(mode)) throw new Error(`--supports must be ${SUPPORT_MODES.join(', ')}, not ${mode}`);
  const density = o.supportDensity ?? 'medium';
  if (!Object.prototype.hasOwnProperty.call(SUPPORT_DENSITY, density)) {
    throw new Error(`--support-density must be ${Object.keys(SUPPORT_DENSITY).join(', ')}, not ${density}`);
  }
  const preset = SUPPORT_DENSITY[density];
  const sizes = {};
  for (const [key, s] of Object.entries(SUPPORT_SIZES)) {
    const v = o.supportSizes?.[key] ?? preset[key] ?? s.default;
    if (!(typeof v === 'number' && v >= s.min && v <= s.max)) {
      throw new Error(`--${s.option} must be ${s.min} to ${s.max} ${s.unit ?? 'mm'}, not ${v}`);
    }
    sizes[key] = v;
  }
  const pad = o.pad !== false;
  if (mode === 'none') {
    const supportArea = o.supportArea ?? ANALYSIS_SUPPORT_AREA;
    if (o.elevation !== undefined && o.elevation !== 0) {
      throw new Error(`--elevation ${o.elevation} lifts the model onto supports: use it with --supports islands or all, not none`);
    }
    return { mode, density, supportArea, elevation: 0, pad: false, sizes };
  }
  const supportArea = o.supportArea ?? preset.supportArea;
  const elevation = o.elevation ?? ELEVATION.default;
  const lowest = minElevation(sizes, pad);
  const highest = Math.min(ELEVATION.max, printer.buildHeight - height);
  const range = highest >= lowest ? `0 or ${f(lowest)} to ${f(highest)} mm` : '0 mm';
  const why = highest < ELEVATION.max
    ? ` (room for the pad, a base and a tip under the model, and the ${f(height)} mm model within the ${printer.name}'s ${printer.buildHeight} mm)`
    : ' (room for the pad, a base and a tip under the model)';
  if (!(typeof elevation === 'number' && Number.isFinite(elevation))
      || (elevation !== 0 && (elevation < lowest || elevation > highest))) {
    throw new Error(`--elevation must be ${range}${why}, not ${elevation}`);
  }
  return { mode, density, supportArea, elevation, pad, sizes };
}

// The sizes as slicekit's builder takes them.
function builderSizes(s) {
  return { ...s.sizes, elevation: s.elevation, pad: s.pad };
}

// The model's corners in the plate frame the supports are built in: mm from the plate centre (x
// towards higher columns, y towards row 0), z above the plate, the model lifted by `elevation`.
function toPlateFrame(corners, place, elevation) {
  const out = new Float32Array(corners.length);
  const [cx, cy] = place.centre;
  for (let i = 0; i < corners.length; i += 3) {
    out[i] = corners[i] - cx;
    out[i + 1] = corners[i + 1] - cy;
    out[i + 2] = corners[i + 2] - place.zMin + elevation;
  }
  return out;
}

// slicekit's support builder for one print: the model's layers go in bottom up (`addLayer`,
// each layer's solid bit plane, taken at once), then `build` gives the structure.
class SupportBuilder {
  constructor(slicekit, options) {
    this.builder = new slicekit.SupportBuilder(options);
  }

  addLayer(index, solidBits) { this.builder.addLayer(index, solidBits.buffer); }

  // Resolves to the structure of the points [{ layer (0-based), x, y, island }].
  async build(points, sizes) {
    const [result] = await callAddon((...args) => this.builder.build(...args), points, sizes);
    return result;
  }

  close() { this.builder.close(); }
}

// slicekit's check that every layer rests on the one below, layer after layer.
class FloatingCheck {
  constructor(slicekit, width, height) {
    this.check = new slicekit.FloatCheck({ width, height });
  }

  // Resolves to the groups of layer `index` that rest on nothing: [{ layer (1-based), numPixel,
  // xMin, yMin, xMax, yMax }]. The plane is copied before this returns.
  async add(index, solidBits) {
    const [result] = await callAddon((...args) => this.check.add(...args), index, solidBits.buffer);
    return result;
  }

  close() { this.check.close(); }
}

module.exports = {
  SUPPORT_MODES, SUPPORT_SIZES, SUPPORT_DENSITY, ELEVATION, minElevation, supportSettings, builderSizes, toPlateFrame, SupportBuilder, FloatingCheck,
};
