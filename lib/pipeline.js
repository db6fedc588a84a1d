'use strict';
// The slicing pipeline: STL model → layer images, island and support analysis, per-layer
// formats, pictures, "parameter.cfg" and the printer layer file, one layer in memory at a time.
const fs = require('node:fs');
const path = require('node:path');
const { findAddon } = require('./native');
const { timed, Interrupted } = require('./call');
const { readStl, bounds } = require('./stl');
const { readSmallFile, parseJson } = require('./input');
const { printerByName, parameterText, DEFAULT_EXPOSURE, checkSettings } = require('./printers');
const {
  placeOnPlate, layerCountFor, NativeLayerSlicer, describeMeshCheck, ANTIALIAS_LEVELS,
} = require('./slicer');
const { transformCorners } = require('./transform');
const { writeFile, fileError } = require('./files');
const { OutputFolder, abandonAll } = require('./outputs');
const { measureMesh } = require('./mesh');
const { supportOptions, SupportSession, IslandSession } = require('./analysis');
const { ENCODERS, FormatWriter } = require('./formats');
const { topView, sideView } = require('./pictures');
const { runLayerpack, checkLayerpack } = require('./layerpack');
const { Progress } = require('./progress');
const { LayerPngWriter } = require('./layer-png');
const { repeatedSum } = require('./repeated-sum');
const { writeReport, REPORT_NAME } = require('./report');

// Stages that may be left out with --skip, and the addon each needs.
const OPTIONAL_STAGES = { mesh: 'meshkit', islands: 'minimascan', supports: 'supportscan' };

// Chitu V2's raster words (little-endian R, G, B, A), background opaque black: slicekit rebuilds
// the window of each layer's words (a solid pixel white, blue 0 where a support may reach).
const BACKGROUND = 0xff000000;

// An addon's exports object, or null where it is not available.
const addon = (name) => findAddon(name).addon;

// Checks that everything the run needs is built; throws a one-line Error naming the first gap.
function checkTools(skip, formats) {
  for (const [stage, addon] of Object.entries(OPTIONAL_STAGES)) {
    const found = skip.has(stage) ? null : findAddon(addon);
    if (found && !found.addon) {
      throw new Error(`${found.problem}, so the ${stage} stage cannot run; ${found.fix}, or leave the stage out with --skip ${stage}`);
    }
  }
  for (const name of ['rasterpack', 'slicekit']) {
    const found = findAddon(name);
    if (!found.addon) throw new Error(`${found.problem}; ${found.fix}`);
  }
  checkLayerpack();
  return formats;
}

// Waits for every promise, then rejects with the first failure if any: no addon call of a
// layer is still running when the caller sees the failure (and may close the sessions).
async function settleAll(promises) {
  const results = await Promise.allSettled(promises);
  const failed = results.find((r) => r.status === 'rejected');
  if (failed) throw failed.reason;
}

// Layer heights the printers can make: below 10 µm the Z axis of these printers does not move
// reliably (lead screws with a few µm per step, and the resin film does not level), above 0.5 mm
// the 405 nm light of their screens does not cure through a layer at any usable exposure.
const LAYER_HEIGHT = { min: 0.01, max: 0.5 };
// Layers the analyses and the per-layer formats can index (16 bits).
const MAX_LAYERS = 65535;

const stopIfInterrupted = (signal) => { if (signal?.aborted) throw new Interrupted(); };

// The one-line warning for a model whose size suggests it was drawn in metres or inches (only
// when no scale was given), or null.
function unitWarning(size, plate, scaled) {
  if (scaled) return null;
  const largest = Math.max(...size);
  const f = (v) => Number(v.toPrecision(3));
  if (largest < 1) {
    return `the model is only ${f(largest)} mm across: if it was drawn in metres, slice it with --scale 1000`;
  }
  if (largest < 5 && size.every((v, a) => v * 25.4 <= plate[a])) {
    return `the model is only ${f(largest)} mm across: if it was drawn in inches, slice it with --scale 25.4`;
  }
  return null;
}

// The largest settings file read, and how deep its JSON may nest: a settings file is one flat
// object of a few numbers.
const SETTINGS_LIMIT = { bytes: 64 * 1024, depth: 8 };

// The printer settings of the run: defaults, then the settings file, then the options.
function printerSettings(o) {
  const fromFile = {};
  if (o.settingsFile) {
    const bytes = readSmallFile(o.settingsFile, { limit: SETTINGS_LIMIT.bytes, what: 'a settings file' });
    const parsed = parseJson(bytes.toString('utf8'), o.settingsFile, SETTINGS_LIMIT.depth, 'one JSON object of settings (numbers)');
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) throw new Error(`${o.settingsFile} must hold one JSON object of settings`);
    Object.assign(fromFile, checkSettings(parsed, o.settingsFile));
  }
  const fromOptions = checkSettings({ ...(o.settings || {}) }, 'options');
  return { ...DEFAULT_EXPOSURE, ...fromFile, ...fromOptions };
}

// The largest scale at which the model `corners`, rotated by `rotate`, fits the printer.
function fitAtScaleOne(corners, rotate, printer) {
  const { min, max } = bounds(transformCorners(corners, 1, rotate));
  const plate = [printer.width * printer.pitch, printer.height * printer.pitch, printer.buildHeight];
  return Math.min(...[0, 1, 2].map((a) => (max[a] > min[a] ? plate[a] / (max[a] - min[a]) : Infinity)));
}

// Checks the options and the tools, reads and places the model, removes the outputs of an
// earlier run and prepares the output folder; returns the run's context.
async function prepareRun(o) {
  const printer = printerByName(o.printer);
  const layerHeight = o.layerHeight;
  if (!(layerHeight >= LAYER_HEIGHT.min && layerHeight <= LAYER_HEIGHT.max)) {
    throw new Error(`the layer height must be ${LAYER_HEIGHT.min} to ${LAYER_HEIGHT.max} mm, not ${o.layerHeight}`);
  }
  const scale = o.scale ?? 1;
  if (!(scale > 0) || !Number.isFinite(scale)) throw new Error(`the scale must be a number above 0, not ${o.scale}`);
  const rotate = o.rotate || [0, 0, 0];
  const antialias = o.antialias ?? 1;
  if (!ANTIALIAS_LEVELS.includes(antialias)) throw new Error(`the anti-aliasing must be ${ANTIALIAS_LEVELS.join(', ')} grey levels, not ${o.antialias}`);
  const skip = o.skip || new Set();
  const formats = o.formats || [];
  const settings = printerSettings(o);
  checkTools(skip, formats);
  const ms = {};
  const read = await timed(ms, 'read', () => readStl(o.model, { signal: o.signal }));
  stopIfInterrupted(o.signal);
  const model = { ...read, corners: transformCorners(read.corners, scale, rotate) };
  const box = bounds(model.corners);
  // Scaled past the largest 32-bit float, the model's size is known only before scaling.
  const unscaledFit = [...box.min, ...box.max].every(Number.isFinite) ? NaN : fitAtScaleOne(read.corners, rotate, printer);
  const place = placeOnPlate(box, printer, { position: o.position || [0, 0], scale, unscaledFit });
  const warnings = [];
  const plate = [printer.width * printer.pitch, printer.height * printer.pitch, printer.buildHeight];
  const units = unitWarning(place.size, plate, o.scale !== undefined && o.scale !== 1);
  if (units) warnings.push(units);
  for (const w of warnings) o.onWarning?.(w);
  // Refusals that need no slicing: no layer plane would cut the model, or too many layers.
  if (place.size[2] <= layerHeight / 2) {
    throw new Error(`the model is ${Number(place.size[2].toPrecision(3))} mm tall, not more than half a layer (${layerHeight / 2} mm): `
      + 'no layer cuts it, so no pixel would be solid');
  }
  const layerCount = layerCountFor(place.size[2], layerHeight);
  if (layerCount > MAX_LAYERS) {
    throw new Error(`${layerCount} layers of ${layerHeight} mm: more than the ${MAX_LAYERS} layers a print can have; `
      + `use a layer height of at least ${Math.ceil((place.size[2] / MAX_LAYERS) * 1e4) / 1e4} mm`);
  }
  // The output folder: its lock, then room for this run's outputs (the earlier run's, as its
  // list names them, go first, the per-layer files of formats not asked for now too, which would
  // no longer match the layer file: an interrupted or failed run never leaves old outputs beside
  // new ones), then the private folder every output is written in before it goes into place.
  const folder = new OutputFolder(o.out, 'slice');
  const out = folder.dir;
  const base = path.basename(o.model).replace(/\.stl$/i, '') || 'model';
  const names = {
    layerFile: `${base}.v3d`,
    topView: 'top-view.png',
    sideView: 'side-view.png',
    summary: 'summary.json',
    report: REPORT_NAME,
    layers: 'layers',
    formats: Object.fromEntries(formats.map((f) => [f, `${base}.${f}.bin`])),
  };
  const inFolder = (dir) => ({
    ...Object.fromEntries(Object.entries(names).filter(([k]) => k !== 'formats').map(([k, v]) => [k, path.join(dir, v)])),
    formats: Object.fromEntries(formats.map((f) => [f, path.join(dir, names.formats[f])])),
  });
  const files = inFolder(out);
  let partial;
  try {
    folder.clear([names.summary, names.report, names.layerFile, names.topView, names.sideView, names.layers,
      ...Object.values(names.formats)],
    [{ what: 'the model', file: o.model }, { what: 'the settings file', file: o.settingsFile }]);
    partial = inFolder(folder.makePrivate());
    try {
      fs.mkdirSync(partial.layers);
    } catch (e) {
      throw fileError('create', partial.layers, e);
    }
    // The per-layer format files are made here, new, in the private folder; their writer then
    // opens files of this run only.
    for (const file of Object.values(partial.formats)) writeFile(file, '');
  } catch (e) {
    folder.close();
    throw e;
  }
  return {
    o, printer, layerHeight, antialias, skip, formats, ms, model, place, layerCount, files, partial, folder, names, settings, warnings, scale, rotate,
    overlap: o.overlap !== false,
    stderr: o.stderr || process.stderr,
    progressMode: o.progressMode,
    signal: o.signal,
    minIslandPixels: Math.max(1, Math.round((o.minIslandArea ?? 0.1) / (printer.pitch * printer.pitch))),
  };
}

// Ends at once every run under way (a second Ctrl-C, for a program that must end now without
// waiting for the runs to unwind): their private folders removed, their locks given up. Returns
// the paths left behind, each with the reason (none when everything went).
const removePartials = () => abandonAll();

// The layer rasters the addons see, rebuilt for each layer from the slicer's mask (a pixel is
// solid when at least half covered, value ≥ 128): the solid pixels and the candidates (solid,
// not solid below: where a support may reach) as bit planes for the analyses and the one-level
// formats; raster words only for Chitu V2, grey words when it keeps grey levels; the rows of the
// layer image in black and white. And what the pictures keep of all layers: the highest solid
// layer per pixel, where a support placed at a pixel stands, and the side view's height bands.
class LayerRaster {
  // The slicer is opened (the mesh repaired) on a worker thread; an interruption of the run
  // stops the wait at once.
  static async open(run) {
    const { width: W, height: H } = run.printer;
    const slicer = await NativeLayerSlicer.open(addon('slicekit'), run.model.corners, run.place, W, H, run.layerHeight, {
      levels: run.antialias, name: path.basename(run.o.model),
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
    const chituV2 = run.formats.includes('chituv2');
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

// One stage of the work on each layer (an analysis or an encoder): its calls run one at a time,
// layer after layer, each made when the previous one has finished. A call takes (copies) its
// layer's raster before it returns; `taken` says so, `done` when its result is handled.
class Stage {
  constructor(call, handle) {
    this.call = call;
    this.handle = handle;
    this.last = Promise.resolve();
  }

  queue(layer, slot) {
    let markTaken;
    const taken = new Promise((resolve) => { markTaken = resolve; });
    this.last = this.last.then(() => {
      try {
        return this.call(layer, slot);
      } finally {
        markTaken();
      }
    }, (e) => {
      markTaken();
      throw e;
    }).then((result) => this.handle(layer, result));
    this.last.catch(() => {}); // seen by finish(), by close() and by the layer's gate
    return { taken, done: this.last };
  }
}

// The work on each layer besides its slicing: the island and support analyses, the encoders,
// the layer image and the resin volume. With overlap every analysis and encoder is a stage of
// its own, so a quick stage goes on to the next layer while a slower one still works on this
// one; layer images are written two at a time on their own threads. The rasters of a layer
// stay in their slot until every stage has taken them (the slot is written again two layers
// later), so at most one layer per stage is in flight and memory does not grow with the layer
// count.
class LayerWork {
  constructor(run, raster) {
    this.run = run;
    this.raster = raster;
    this.found = { islands: [], supports: [] };
    this.resin = 0;
    this.areas = new Array(run.layerCount).fill(0); // lit area per layer, mm²
    this.stages = [];
    this.gates = new Map();
    this.images = [];
    this.writer = new FormatWriter(run.partial.formats);
    this.pngs = new LayerPngWriter(2, { v8Flags: run.o.v8Flags });
    this.islands = null;
    this.supports = null;
  }

  // Opens the analysis sessions and the stages (what is opened is closed by close(), even if
  // this throws).
  open() {
    const { run, raster, found } = this;
    const { printer: { width: W, height: H, pitch }, layerCount, skip, ms, formats } = run;
    if (!skip.has('islands')) {
      // Without keepLayers the sessions hold the last layer only (no group bitmap is asked for),
      // so their memory does not grow with the layer count.
      this.islands = new IslandSession(addon('minimascan'), {
        width: W, height: H, numLayer: layerCount, needBuffer: false, miniPixelNumber: run.minIslandPixels, keepLayers: false,
      });
      this.stages.push(new Stage((layer, slot) => timed(ms, 'islands', () => this.islands.add(slot.islandLayer, layer)),
        (layer, r) => found.islands.push(...r)));
    }
    if (!skip.has('supports')) {
      this.supports = new SupportSession(addon('supportscan'),
        { ...supportOptions(W, H, layerCount, pitch, { supportArea: run.o.supportArea ?? 4 }), keepLayers: false });
      // Read before any later layer's slicing can start a new stretch at these pixels: a slot is
      // written again only once the supports of its layer are in.
      this.supportStage = new Stage((layer, slot) => timed(ms, 'supports', () => this.supports.add(slot.supportLayer, layer)),
        (layer, r) => { for (const p of r) found.supports.push({ ...p, standsOn: raster.standsOnAt(p.x, p.y) }); });
      this.stages.push(this.supportStage);
    }
    // Chitu V2 keeps grey levels; the one-level formats light the solid pixels.
    for (const f of formats) {
      this.stages.push(new Stage(
        (layer, slot) => timed(ms, `encode ${f}`, () => ENCODERS[f](addon('rasterpack'), f === 'chituv2' ? slot.chituV2Buffer : slot.litLayer, W, H)),
        (layer, b) => this.writer.append(f, b),
      ));
    }
  }

  // Starts the work on the layer just rasterised (0-based `layer`, `counts` what rasterise()
  // resolved to): its image and resin volume now, its stages queued (without overlap: run one
  // after another, resolving when all of it is done).
  async start(layer, counts) {
    const { run, raster } = this;
    const { ms, overlap, printer: { width: W, height: H, pitch }, layerHeight } = run;
    const slot = raster.slot(layer);
    // Copies moved to the image writer's thread (into buffers it hands back).
    const source = slot.imageRows || slot.mask;
    const pixels = this.pngs.bytes(source.length);
    pixels.set(source);
    const depth = slot.imageRows ? 1 : 8;
    const image = () => timed(ms, 'png', () => this.pngs.write(path.join(run.partial.layers, `${layer + 1}.png`), W, H, pixels, depth));
    if (overlap) {
      if (this.images.length >= 2) await this.images.shift();
      const written = image();
      written.catch(() => {});
      this.images.push(written);
    } else {
      await image();
    }
    // The layer measure's figures: one pixel's volume added once per lit pixel, row-major; grey
    // pixels hold resin in proportion to their brightness.
    const pixelVolume = Math.fround(layerHeight) * Math.fround(pitch * pitch);
    const volume = raster.levels === 1 ? repeatedSum(pixelVolume, counts.solid)
      : counts.brightness * Math.fround(layerHeight) * Math.fround(pitch * pitch);
    this.resin += volume;
    this.areas[layer] = Number((volume / layerHeight).toFixed(4));
    if (!overlap) {
      // One stage at a time, so that each stage's busy time is its own.
      for (const stage of this.stages) await stage.queue(layer, slot).done;
      return;
    }
    const queued = this.stages.map((stage) => [stage, stage.queue(layer, slot)]);
    // The slot may be written again once every stage has taken this layer and its supports are in.
    const gate = Promise.all(queued.map(([stage, q]) => (stage === this.supportStage ? q.done : q.taken)));
    gate.catch(() => {});
    this.gates.set(layer, gate);
  }

  // Waits until the slot of layer `layer` may be written again (its layer two below is through);
  // rejects with a stage's failure.
  async slotFree(layer) {
    const gate = this.gates.get(layer - 2);
    this.gates.delete(layer - 2);
    if (gate) await gate;
  }

  // Waits for everything started; rejects with the first failure.
  async finish() {
    await settleAll([...this.stages.map((stage) => stage.last), ...this.images]);
  }

  // Closes the files and the sessions, after whatever still runs (no session may close while
  // its worker runs), success or not.
  async close() {
    await Promise.allSettled([...this.stages.map((stage) => stage.last), ...this.images]);
    this.writer.close();
    await this.pngs.close();
    this.islands?.close();
    this.supports?.close();
  }
}

// Slices and works on every layer, bottom first.
async function sliceLayers(run, raster) {
  const work = new LayerWork(run, raster);
  try {
    work.open();
    const progress = new Progress('slicing+analysis', run.layerCount, run.stderr, run.progressMode);
    for (let i = 0; i < run.layerCount; i++) {
      stopIfInterrupted(run.signal);
      await work.slotFree(i);
      const counts = await timed(run.ms, 'slice', () => raster.rasterise(i));
      await work.start(i, counts);
      progress.update(i + 1);
    }
    await work.finish();
    progress.finish();
  } finally {
    await work.close();
  }
  return work;
}

// The pictures, the preview the layer file carries, "parameter.cfg" and the layer file, all under
// their temporary names.
async function writeOutputs(run, raster, found) {
  const { ms, partial, layerCount, layerHeight, printer } = run;
  await timed(ms, 'pictures', () => {
    const view = { ...raster.win, top: raster.top };
    writeFile(partial.topView, topView(view, layerCount, found.supports, found.islands, null, layerHeight));
    writeFile(path.join(partial.layers, 'preview.png'), topView(view, layerCount, found.supports, found.islands, [240, 300]));
    const side = { x0: raster.win.x0, w: raster.win.w, rows: raster.sideRows, bands: raster.bands };
    writeFile(partial.sideView, sideView(side, layerCount, layerHeight, printer.pitch, found.supports, found.islands));
    writeFile(path.join(partial.layers, 'parameter.cfg'), parameterText(printer, layerCount, layerHeight, run.settings));
  });
  stopIfInterrupted(run.signal);
  const packing = new Progress('packing', layerCount, run.stderr, run.progressMode);
  await timed(ms, 'pack', () => runLayerpack(partial.layers, partial.layerFile,
    (v) => packing.update(Math.min(layerCount, Math.round((v / 100) * layerCount))), run.signal));
  packing.finish();
}

// The summary object of a finished run. Field names carry their unit (_mm, _mm2, _mm3, _ms).
function buildSummary(run, work, mesh, raster, time) {
  const {
    o, printer, model, place, layerHeight, layerCount, files, formats, ms,
  } = run;
  const { found } = work;
  const round = (v) => Number(v.toFixed(2));
  const { check, outlines } = raster.slicer;
  const described = describeMeshCheck(check, outlines);
  return {
    model: path.resolve(o.model),
    format: model.format,
    triangles: model.triangleCount,
    scale: run.scale,
    rotate_deg: run.rotate,
    size_mm: place.size.map((v) => Number(v.toFixed(4))),
    position_mm: o.position || [0, 0],
    printer: {
      name: printer.name, width: printer.width, height: printer.height, pitch_mm: printer.pitch, layerFilePixels: printer.filePixels,
    },
    settings: run.settings,
    layerHeight_mm: layerHeight,
    layers: layerCount,
    antialias: run.antialias,
    meshCheck: {
      ...check,
      volume: Number(check.volume.toFixed(4)),
      outlineGapsJoined: outlines.joined,
      outlinesClosedAcross: outlines.closedAcross,
      repairs: described.repairs,
      warnings: described.warnings,
    },
    warnings: run.warnings,
    mesh: mesh ? {
      distinctVertices: mesh.distinctVertices,
      // The mesh's projected area on the planes normal to x, y and z, as one unit vector.
      projectedAreaPerAxis: mesh.globalNormal,
      hullTriangles: mesh.hullTriangles,
      hullVertices: mesh.hullVertices,
      hullVolume_mm3: mesh.hullVolume,
      hullFootprint_mm2: mesh.footprintArea,
      warnings: [...mesh.warnings, ...described.warnings],
      time_ms: mesh.milliseconds,
    } : 'skipped',
    resinVolume_mm3: work.resin,
    layerAreas_mm2: work.areas,
    window: { ...work.raster.win },
    bases: work.islands ? work.islands.bases : 'skipped',
    islands: work.islands ? found.islands.map((s) => ({ ...s, height_mm: Number(((s.layer - 0.5) * layerHeight).toFixed(4)) })) : 'skipped',
    supports: work.supports ? {
      count: found.supports.length,
      forIslands: found.supports.filter((s) => s.isMinima).length,
      list: found.supports,
    } : 'skipped',
    minIslandPixels: run.minIslandPixels,
    formats: Object.fromEntries(formats.map((f) => [f, { file: files.formats[f], bytes: work.writer.bytes[f] }])),
    outputs: {
      layerFile: files.layerFile, topView: files.topView, sideView: files.sideView, summary: files.summary, layers: files.layers, report: files.report,
    },
    overlap: run.overlap,
    // Wall time of the whole run; CPU time of this process (all its threads, not layerpack); and
    // per stage the time its calls were busy, which overlap (they add up to more than the wall).
    time_ms: {
      wall: round(time.wall),
      cpu: round(time.cpu),
      stagesBusy: Object.fromEntries(Object.entries(ms).map(([k, v]) => [k, round(v)])),
    },
  };
}

// Runs the whole pipeline. `o`: { model, printer, out, layerHeight, formats: [names],
// antialias (grey levels: 1, 2, 4, 8 or 16; default 1), skip: Set of OPTIONAL_STAGES names, overlap (default true: the analysis of one layer runs
// while the next is sliced), minIslandArea (mm²), supportArea (mm²), scale, rotate ([x, y, z]
// degrees), position ([x, y] mm from the plate centre), settings (printer settings by
// "parameter.cfg" key), settingsFile (JSON of such settings), signal (an AbortSignal that
// interrupts the run), stderr and progressMode (where and how progress is shown), onComplete
// (called with the summary once every output is in place), v8Flags (V8 flags the layer image
// threads set again as they start: see LayerPngWriter) }.
// Resolves to the summary object (also written to summary.json). Outputs appear under their final
// names only when the whole run has succeeded; a failed or interrupted run leaves none of them.
// One run at a time per output folder; a run removes only the outputs the earlier run listed.
async function sliceModel(o) {
  const started = process.hrtime.bigint();
  const cpuStart = process.cpuUsage();
  const run = await prepareRun(o);
  const { partial, folder, names } = run;
  let summary;
  try {
    // The mesh stage runs in its own process, beside the slicing.
    const meshWork = run.skip.has('mesh') ? null : timed(run.ms, 'mesh', () => measureMesh(run.model.corners));
    meshWork?.catch(() => {}); // awaited below; keeps an early failure from being reported as unhandled
    if (!run.overlap && meshWork) await meshWork;
    const raster = await timed(run.ms, 'repair', () => LayerRaster.open(run));
    let work;
    try {
      work = await sliceLayers(run, raster);
    } finally {
      raster.close();
    }
    const mesh = meshWork ? await meshWork : null;
    if (!(work.resin > 0)) throw new Error(noSolidPixel(run));
    await writeOutputs(run, raster, work.found);
    stopIfInterrupted(run.signal);
    const cpu = process.cpuUsage(cpuStart);
    summary = buildSummary(run, work, mesh, raster, {
      wall: Number(process.hrtime.bigint() - started) / 1e6, cpu: (cpu.user + cpu.system) / 1000,
    });
    writeFile(partial.summary, JSON.stringify(summary, null, 2) + '\n');
    // From here to the end nothing waits: no interruption comes between the outputs going into
    // place. The list of this run's outputs first, so that the next run removes them whatever
    // happens now; then the outputs, the summary last: a summary.json is there only beside a
    // complete run.
    folder.writeList([names.layers, names.layerFile, ...run.formats.map((f) => names.formats[f]),
      names.topView, names.sideView, names.report, names.summary]);
    folder.place([names.layers, names.layerFile, ...run.formats.map((f) => names.formats[f]), names.topView, names.sideView]);
    // The report reads the layer images in place; it is written in the private folder too.
    writeReport(folder.dir, summary, folder);
    folder.place([names.summary]);
  } finally {
    folder.close();
  }
  o.onComplete?.(summary);
  return summary;
}

// Why a run found no solid pixel in any layer.
function noSolidPixel(run) {
  const { place: { size }, printer: { pitch } } = run;
  const f = (v) => Number(v.toPrecision(3));
  const why = Math.min(size[0], size[1]) < pitch
    ? `it is ${f(size[0])} x ${f(size[1])} mm, narrower than a pixel (${f(pitch)} mm) and between pixel centres`
    : 'its facets enclose no volume (a surface or degenerate facets, not a closed solid)';
  return `the model gives no solid pixel in any layer: ${why}`;
}

// The few lines printed after a run (on standard output, or standard error with --json).
function summaryLines(s) {
  const f2 = (v) => v.toFixed(2);
  const secs = (ms) => `${(ms / 1000).toFixed(2)} s`;
  const lines = [];
  lines.push(`${path.basename(s.model)}: ${s.triangles} triangles`
    + `${typeof s.mesh === 'object' ? `, ${s.mesh.distinctVertices} distinct vertices` : ''}, ${s.size_mm.map(f2).join(' x ')} mm`
    + `${s.scale !== 1 ? `, scaled ${s.scale}` : ''}${s.rotate_deg.some((d) => d) ? `, rotated ${s.rotate_deg.join(',')}°` : ''}`);
  lines.push(`${s.printer.name}: ${s.layers} layers of ${s.layerHeight_mm} mm, ${s.printer.width} x ${s.printer.height} pixels of ${(s.printer.pitch_mm * 1000).toFixed(2)} µm`
    + `; exposure ${s.settings.layerTime_ms / 1000} s, ${s.settings.bottomLayerHigh} bottom layers of ${s.settings.bottomLayerTime_ms / 1000} s`);
  const c = s.meshCheck;
  lines.push(`mesh check: ${c.closed ? 'closed' : 'not closed'}, ${c.shells} shell${c.shells === 1 ? '' : 's'}`
    + `${c.openEdges ? `, ${c.openEdges} open edges` : ''}${c.nonManifoldEdges ? `, ${c.nonManifoldEdges} non-manifold edges` : ''}`
    + `${c.repairs.length ? `; ${c.repairs.join('; ')}` : '; nothing to repair'}`
    + `${c.warnings.length ? `; warning: ${c.warnings.join('; ')}` : ''}`);
  const islands = Array.isArray(s.islands)
    ? `islands: ${s.islands.length}${s.islands.length ? ` (first at layer ${s.islands[0].layer}, ${s.islands[0].height_mm} mm)` : ''}`
    : 'islands: skipped';
  const supports = typeof s.supports === 'object' ? `supports: ${s.supports.count} (${s.supports.forIslands} under islands)` : 'supports: skipped';
  lines.push(`${islands}; ${supports}`);
  lines.push(`resin: ${(s.resinVolume_mm3 / 1000).toFixed(3)} ml`
    + (typeof s.mesh === 'object' ? `; convex hull ${(s.mesh.hullVolume_mm3 / 1000).toFixed(3)} ml, footprint ${s.mesh.hullFootprint_mm2.toFixed(1)} mm²`
      + `; projected area per axis, normalised (${['x', 'y', 'z'].map((a) => s.mesh.projectedAreaPerAxis[a].toFixed(2)).join(', ')})` : ''));
  const busy = s.time_ms.stagesBusy;
  const order = ['read', 'repair', 'mesh', 'slice', 'png', 'islands', 'supports', ...Object.keys(busy).filter((k) => k.startsWith('encode ')), 'volume', 'pictures', 'pack'];
  lines.push(`time: ${secs(s.time_ms.wall)} wall, ${secs(s.time_ms.cpu)} CPU; busy per stage (stages overlap): `
    + order.filter((k) => busy[k] !== undefined).map((k) => `${k} ${secs(busy[k])}`).join(', '));
  lines.push(`outputs: ${s.outputs.layerFile}, ${path.basename(s.outputs.topView)}, ${path.basename(s.outputs.sideView)}, ${path.basename(s.outputs.summary)} (in ${path.dirname(s.outputs.summary)})`);
  if (s.outputs.report) lines.push(`report: ${s.outputs.report}`);
  return lines;
}

module.exports = {
  sliceModel, summaryLines, removePartials, OPTIONAL_STAGES, LAYER_HEIGHT, MAX_LAYERS,
};
