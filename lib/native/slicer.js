'use strict';
// Slicing: the model placed on the plate, its layer count, and the native slicer, which cuts the
// triangle mesh into layers and fills each cross-section into a pixel mask by scanlines with the
// nonzero winding rule (overlapping shells stay solid, holes stay open).
const { Interrupted } = require('./call');
const { imageMap, mapPoint } = require('../pipeline/transform');

// What to say of `fit`, the largest scale at which the model fits (NaN where it is not known):
// the scale rounded down to three significant digits, so that it does fit; or that no usable
// scale fits.
function fitText(fit) {
  if (fit > 0 && Number.isFinite(fit)) {
    const digits = 10 ** (2 - Math.floor(Math.log10(fit)));
    const rounded = Math.floor(fit * digits) / digits;
    if (rounded > 0 && Number.isFinite(rounded)) return `--scale ${rounded} would fit`;
  }
  return 'it does not fit at any usable scale: use a smaller --scale';
}

// The plate of `printer` in mm, seen from above: [x, y, z]. The image's columns run along x and
// its rows along y, unless the image lies on the plate in portrait (a quarter turn).
function plateSize(printer) {
  const pitchX = printer.pitchX ?? printer.pitch;
  const pitchY = printer.pitchY ?? pitchX;
  const across = printer.width * pitchX;
  const down = printer.height * pitchY;
  return printer.orientation === 'portrait' ? [down, across, printer.buildHeight] : [across, down, printer.buildHeight];
}

// Places the model on a printer, resting on the plate in z. In x and y (the plate seen from
// above) the centre of its bounding box goes to `position` ([x, y] mm from the plate centre, x
// across, y towards the far edge; default [0, 0], centred). Sizes are compared with a tolerance
// of half a pixel, so a model exactly the plate's size fits. Returns { size (along the plate's
// x, y and z), centre (the model point, in mm, that lands at the plate centre, in the frame the
// slicer renders the printer's image in: see imageMap), zMin, pitch and pitchY (mm a column is
// wide and a row high), toColumn, toRow, toZ },
// or throws a one-line Error saying by how much the model does not fit and which scale would
// (times `scale`, the scale already applied). `unscaledFit`: the largest scale that fits,
// worked out by the caller from the model before scaling, for a model whose scaled coordinates
// overflow.
function placeOnPlate(bbox, printer, { position = [0, 0], scale = 1, unscaledFit = NaN } = {}) {
  const size = [0, 1, 2].map((a) => bbox.max[a] - bbox.min[a]);
  const plate = plateSize(printer);
  const pitchX = printer.pitchX ?? printer.pitch;
  const pitchY = printer.pitchY ?? pitchX;
  const portrait = printer.orientation === 'portrait';
  const slack = [(portrait ? pitchY : pitchX) / 2, (portrait ? pitchX : pitchY) / 2, 1e-6];
  const f = (v) => v.toFixed(2);
  const axes = ['x', 'y', 'z'];
  if (!size.every(Number.isFinite)) {
    // Scaled past the largest 32-bit float (3.4e38), the model's coordinates are infinite.
    throw new Error(`at --scale ${scale} the model's coordinates are too large to compute with, far larger than the `
      + `${printer.name} plate (${plate.map(f).join(' x ')} mm); ${fitText(unscaledFit)}`);
  }
  const over = [0, 1, 2].filter((a) => size[a] > plate[a] + slack[a]);
  if (over.length) {
    const fit = Math.min(...over.map((a) => plate[a] / size[a]));
    throw new Error(`the model (${size.map(f).join(' x ')} mm) is larger than the ${printer.name} plate `
      + `(${plate.map(f).join(' x ')} mm) by ${over.map((a) => `${f(size[a] - plate[a])} mm in ${axes[a]}`).join(', ')}; `
      + `${fitText(fit * scale)}`);
  }
  // Past the plate's edge at `position`, per axis (positive when the model sticks out).
  const past = [0, 1].map((a) => Math.abs(position[a]) + size[a] / 2 - plate[a] / 2);
  const outside = [0, 1].filter((a) => past[a] > slack[a]);
  if (outside.length) {
    throw new Error(`at --position ${position.join(',')} the model (${f(size[0])} x ${f(size[1])} mm) reaches past the edge of the `
      + `${printer.name} plate by ${outside.map((a) => `${f(past[a])} mm in ${axes[a]}`).join(', ')}; the plate spans `
      + `±${f(plate[0] / 2)} mm in x and ±${f(plate[1] / 2)} mm in y from its centre`);
  }
  const m = imageMap(printer);
  const centre = mapPoint(m, [(bbox.min[0] + bbox.max[0]) / 2 - position[0], (bbox.min[1] + bbox.max[1]) / 2 - position[1]]);
  const zMin = bbox.min[2];
  return {
    size,
    centre, // the model point (mm, in the image's frame) that lands on the middle of the plate
    zMin, // the model height (mm) that rests on the plate
    pitch: pitchX, // mm a column is wide
    pitchY, // mm a row is high
    // Of a point in the image's frame (corners through toImageFrame): columns grow with x, rows
    // grow against y (row 0 at the far end).
    toColumn: (x) => (x - centre[0]) / pitchX + printer.width / 2,
    toRow: (y) => printer.height / 2 - (y - centre[1]) / pitchY,
    toZ: (z) => z - zMin,
  };
}

// Number of layers of thickness `layerHeight` that cover a model `height` mm tall (at least 1).
function layerCountFor(height, layerHeight) {
  return Math.max(1, Math.ceil(height / layerHeight - 1e-9));
}

// The ArrayBuffer of `corners` (a Float32Array), copied when the array is only part of it.
function wholeBuffer(corners) {
  return (corners.byteOffset === 0 && corners.byteLength === corners.buffer.byteLength ? corners : corners.slice()).buffer;
}

// The native slicer's options (`supports` only when there are some).
function sessionOptions(place, width, height, layerHeight, levels, gapPixels, supports) {
  const options = {
    centreX: place.centre[0], centreY: place.centre[1], zMin: place.zMin, pitch: place.pitch, width, height, layerHeight, levels, gapPixels,
  };
  if (place.pitchY !== undefined && place.pitchY !== place.pitch) options.pitchY = place.pitchY;
  if (supports) options.supports = supports;
  return options;
}

// Grey levels a layer may have: 1 is black and white (the pixel centre rule), the others give
// edge pixels the grey of their covered area.
const ANTIALIAS_LEVELS = [1, 2, 4, 8, 16];

// The native slicer, in the role of the reference LayerSlicer (test/reference/layer-slicer.js):
// the mesh is checked and repaired when it is
// made, each layer's section is joined into closed outlines before it is filled, and with
// `levels` above 1 edge pixels are grey. `sliceInto` runs on a worker thread and resolves to the
// number of solid pixels (at least half covered); `check` is what the mesh check found. With a
// `name` (the model's), the failures of the native slicer (memory running out, with the layer
// and the stage) start with it: "part.stl: Out of memory slicing layer 12 (joining outlines)".
// With `supports` (a Float32Array, 9 floats a facet, in the plate frame: mm from the plate
// centre, x towards higher columns, y towards row 0, z up from the plate), every layer is the
// model and the supports together; the supports are welded, not repaired, and `check` stays the
// model's. The constructor repairs the mesh on the calling thread; NativeLayerSlicer.open on a
// worker.
class NativeLayerSlicer {
  constructor(slicekit, corners, place, width, height, layerHeight, {
    levels = 1, gapPixels = 2, name = null, supports = null,
  } = {}) {
    this.name = name;
    let session;
    try {
      const options = sessionOptions(place, width, height, layerHeight, levels, gapPixels, supports);
      session = new slicekit.Slicer(wholeBuffer(corners), options);
    } catch (e) {
      throw this.named(e);
    }
    this.adopt(session, width, height, levels);
  }

  // As the constructor, with the repair and the layer preparation on a worker thread: resolves
  // to the slicer. When `signal` (an AbortSignal) aborts first, rejects at once with Interrupted
  // and has the worker give the repair up; a session it still delivers is closed. The corners
  // and the supports may be reused as soon as this returns.
  static open(slicekit, corners, place, width, height, layerHeight, {
    levels = 1, gapPixels = 2, name = null, supports = null,
  } = {}, signal = null) {
    const slicer = Object.create(NativeLayerSlicer.prototype);
    slicer.name = name;
    return new Promise((resolve, reject) => {
      if (signal?.aborted) { reject(new Interrupted()); return; }
      let settled = false;
      let opening;
      const onAbort = () => {
        settled = true;
        opening.cancel();
        reject(new Interrupted());
      };
      try {
        const options = sessionOptions(place, width, height, layerHeight, levels, gapPixels, supports);
        opening = slicekit.Slicer.open(wholeBuffer(corners), options, (session) => {
          signal?.removeEventListener('abort', onAbort);
          if (settled) {
            if (!(session instanceof Error)) session.close();
            return;
          }
          settled = true;
          if (session instanceof Error) { reject(slicer.named(session)); return; }
          slicer.adopt(session, width, height, levels);
          resolve(slicer);
        });
      } catch (e) {
        reject(slicer.named(e));
        return;
      }
      signal?.addEventListener('abort', onAbort, { once: true });
    });
  }

  // Takes the native session over.
  adopt(session, width, height, levels) {
    this.session = session;
    this.width = width;
    this.height = height;
    this.levels = levels;
    this.check = this.session.check;
    ({ x0: this.x0, y0: this.y0, x1: this.x1, y1: this.y1 } = this.session.window);
    // Outline joins over all layers, and how many layers had an outline closed across a gap
    // wider than the tolerance (and the first of them, 1-based): a count, not a list, so that
    // an open mesh costs no memory per layer.
    this.outlines = {
      joined: 0, closedAcross: 0, layersClosedAcross: 0, firstLayerClosedAcross: 0,
    };
  }

  // Writes layer `index` into `mask` (a Uint8Array of width × height over its whole buffer,
  // untouched until the promise settles).
  sliceInto(index, mask) {
    return this.sliced(index, (done) => this.session.slice(index, mask.buffer, done)).then((r) => r.solid);
  }

  // Runs `start(callback)`, a slice of layer `index`; resolves to its result once the outline
  // joins are counted.
  sliced(index, start) {
    return new Promise((resolve, reject) => {
      start((r) => {
        if (r instanceof Error) { reject(this.named(r)); return; }
        this.outlines.joined += r.joined;
        this.outlines.closedAcross += r.closedAcross;
        if (r.closedAcross && this.outlines.layersClosedAcross++ === 0) this.outlines.firstLayerClosedAcross = index + 1;
        resolve(r);
      });
    });
  }

  // Writes layer `index` into `mask` and rebuilds from it and `below` (the mask of the layer
  // below) the rasters of `target`: top, standsOn, sideRows (typed arrays) and band, and any of
  // words, grey, solidBits, candidateBits and imageRows (typed arrays over their whole buffer);
  // see LayerRaster in the pipeline. Nothing may touch these until the promise settles, which
  // resolves to { solid, brightness }: the solid pixel count and the sum of value / 255 over the
  // pixels not black, in row-major order.
  sliceRasterInto(index, mask, below, target) {
    const t = {
      top: target.top.buffer, standsOn: target.standsOn.buffer, sideRows: target.sideRows.buffer, band: target.band,
    };
    for (const key of ['words', 'grey', 'solidBits', 'candidateBits', 'imageRows']) t[key] = target[key]?.buffer;
    return this.sliced(index, (done) => this.session.sliceRaster(index, mask.buffer, below.buffer, t, done))
      .then((r) => ({ solid: r.solid, brightness: r.brightness }));
  }

  // The repaired model, patches of filled holes included: a Float32Array of 9 floats a facet,
  // in model coordinates (as read, before placing on the plate).
  repairedCorners() { return this.session.repairedCorners(); }

  close() { this.session.close(); }

  // `e` with the model's name in front of its message, when the slicer has one.
  named(e) {
    return this.name ? new Error(`${this.name}: ${e.message}`, { cause: e }) : e;
  }
}

// What the mesh check of a NativeLayerSlicer found, for people: { repairs, warnings }, each a
// list of one-line texts (empty for a clean, closed mesh).
function describeMeshCheck(check, outlines = null) {
  const repairs = [];
  const warnings = [];
  const n = (count, one, many = `${one}s`) => `${count} ${count === 1 ? one : many}`;
  if (check.degenerate) repairs.push(`dropped ${n(check.degenerate, 'degenerate facet')} (no area)`);
  if (check.flipped) repairs.push(`turned ${n(check.flipped, 'facet')} to face outward like their neighbours`);
  if (check.cavities) repairs.push(`kept ${n(check.cavities, 'inner shell')} as ${check.cavities === 1 ? 'a cavity' : 'cavities'}`);
  if (check.holesFilled) {
    const perimeters = check.filled.map((h) => h.perimeter);
    const [low, high] = [Math.min(...perimeters), Math.max(...perimeters)].map((v) => v.toFixed(1));
    repairs.push(`filled ${n(check.holesFilled, 'hole')} in the mesh (${check.filledArea.toFixed(1)} mm², `
      + `${low === high ? `perimeter ${low}` : `perimeters ${low} to ${high}`} mm)`);
  }
  if (outlines && outlines.joined) repairs.push(`closed ${n(outlines.joined, 'small gap')} in layer outlines`);
  if (check.openEdges && !check.holesFilled) {
    warnings.push(`the mesh is open: ${n(check.openEdges, 'edge')} belong to one facet only (holes); layer outlines are closed across them`);
  } else if (check.holesLeft) {
    warnings.push(`the mesh has ${n(check.holesLeft, 'hole')} that could not be filled: ${check.holesLeft === 1 ? 'its' : 'their'} edges belong to one facet only; layer outlines are closed across them`);
  }
  if (check.nonManifoldEdges) warnings.push(`${n(check.nonManifoldEdges, 'edge')} shared by more than two facets`);
  if (check.unorientableEdges) warnings.push(`${n(check.unorientableEdges, 'edge')} cannot be oriented (a one-sided surface)`);
  if (outlines && outlines.closedAcross) {
    warnings.push(`outlines of ${n(outlines.layersClosedAcross, 'layer')} (first ${outlines.firstLayerClosedAcross}) had to be closed across gaps wider than the tolerance`);
  }
  if (!(check.volume > 0)) warnings.push('the mesh encloses no volume: it cannot be made solid');
  return { repairs, warnings };
}

module.exports = {
  placeOnPlate, plateSize, layerCountFor, NativeLayerSlicer, describeMeshCheck, ANTIALIAS_LEVELS,
};
