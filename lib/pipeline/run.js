'use strict';
// The slicing pipeline: STL model → layer images, island and support analysis, per-layer
// formats, pictures, "parameter.cfg" and the printer layer file, one layer in memory at a time.
const fs = require('node:fs');
const path = require('node:path');
const { findAddon } = require('../native/loader');
const { timed, Interrupted } = require('../native/call');
const { readStl, bounds } = require('../io/stl');
const { readSmallFile, parseJson } = require('../io/input');
const { printerByName, parameterText, DEFAULT_EXPOSURE, checkSettings } = require('./printers');
const {
  placeOnPlate, layerCountFor, NativeLayerSlicer, describeMeshCheck, ANTIALIAS_LEVELS,
} = require('../native/slicer');
const { transformCorners } = require('./transform');
const { writeFile, fileError } = require('../io/files');
const { OutputFolder, abandonAll } = require('./outputs');
const { measureMesh } = require('../native/mesh');
const { supportOptions, SupportSession, IslandSession } = require('../native/analysis');
const { ENCODERS, FormatWriter } = require('../io/formats');
const { topView, sideView } = require('../report/pictures');
const { runLayerpack, checkLayerpack } = require('../io/layerpack');
const { Progress } = require('../cli/progress');
const { LayerPngWriter } = require('../io/layer-png');
const { repeatedSum } = require('./repeated-sum');
const { writeReport, REPORT_NAME } = require('../report');
const {
  supportSettings, builderSizes, toPlateFrame, SupportBuilder, FloatingCheck,
} = require('./supports');
const { stlBytes } = require('../io/stl');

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
  // Leaving the support analysis out (--skip supports) leaves the supports out too.
  if (skip.has('supports') && o.supports !== undefined && o.supports !== 'none') {
    throw new Error(`--supports ${o.supports} needs the support analysis: leave out --skip supports, or slice with --supports none`);
  }
  const support = supportSettings({ ...o, supports: o.supports ?? (skip.has('supports') ? 'none' : 'all') }, place.size[2], printer);
  const layerCount = layerCountFor(place.size[2] + support.elevation, layerHeight);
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
    supportsStl: support.mode === 'none' ? undefined : 'supports.stl',
    exportStl: o.exportStl ? `${base}-print.stl` : undefined,
  };
  // The single files of the run (the folders and per-format files apart), when it writes them.
  const extraFiles = [names.supportsStl, names.exportStl].filter(Boolean);
  const inFolder = (dir) => ({
    ...Object.fromEntries(Object.entries(names).filter(([k, v]) => k !== 'formats' && v).map(([k, v]) => [k, path.join(dir, v)])),
    formats: Object.fromEntries(formats.map((f) => [f, path.join(dir, names.formats[f])])),
  });
  const files = inFolder(out);
  let partial;
  try {
    folder.clear([names.summary, names.report, names.layerFile, names.topView, names.sideView, names.layers,
      ...Object.values(names.formats), ...extraFiles],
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
    support, extraFiles,
    // Where the slicer places the model: lifted by the elevation.
    slicePlace: { ...place, zMin: place.zMin - support.elevation },
    overlap: o.overlap !== false,
    stderr: o.stderr || process.stderr,
    progressMode: o.progressMode,
    signal: o.signal,
    minIslandPixels: Math.max(1, Math.round((o.minIslandArea ?? 0.1) / (printer.pitch * printer.pitch))),
    supportArea: support.supportArea,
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
  // `supports`: the support structure's mesh (plate frame), sliced with the model, or null.
  static async open(run, supports = null) {
    const { width: W, height: H } = run.printer;
    const slicer = await NativeLayerSlicer.open(addon('slicekit'), run.model.corners, run.slicePlace, W, H, run.layerHeight, {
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
//
// What a pass over the layers does, `roles`: `analyse` runs the island and support analyses;
// `columns` (a SupportBuilder) is given every layer's solid pixels; `output` writes the layer
// images and the per-layer formats and checks that every layer rests on the one below. Without
// supports one pass does all of it; with supports the first pass analyses the lifted model alone
// and the second writes the model and its supports.
class LayerWork {
  constructor(run, raster, roles) {
    this.run = run;
    this.raster = raster;
    this.roles = roles;
    this.found = { islands: [], supports: [], floating: [] };
    this.floatingCount = 0;
    this.resin = 0;
    this.areas = new Array(run.layerCount).fill(0); // lit area per layer, mm²
    this.stages = [];
    this.gates = new Map();
    this.images = [];
    this.writer = roles.output ? new FormatWriter(run.partial.formats) : null;
    this.pngs = roles.output ? new LayerPngWriter(2, { v8Flags: run.o.v8Flags }) : null;
    this.islands = null;
    this.supports = null;
    this.check = null;
  }

  // Opens the analysis sessions and the stages (what is opened is closed by close(), even if
  // this throws).
  open() {
    const { run, raster, found } = this;
    const { printer: { width: W, height: H, pitch }, layerCount, skip, ms } = run;
    const formats = this.roles.output ? run.formats : [];
    if (this.roles.analyse && !skip.has('islands')) {
      // Without keepLayers the sessions hold the last layer only (no group bitmap is asked for),
      // so their memory does not grow with the layer count.
      this.islands = new IslandSession(addon('minimascan'), {
        width: W, height: H, numLayer: layerCount, needBuffer: false, miniPixelNumber: run.minIslandPixels, keepLayers: false,
      });
      this.stages.push(new Stage((layer, slot) => timed(ms, 'islands', () => this.islands.add(slot.islandLayer, layer)),
        (layer, r) => found.islands.push(...r)));
    }
    if (this.roles.analyse && !skip.has('supports')) {
      this.supports = new SupportSession(addon('supportscan'),
        { ...supportOptions(W, H, layerCount, pitch, { supportArea: run.supportArea }), keepLayers: false });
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
    if (this.roles.output) {
      // No size threshold: every group of every layer above the first must rest on the layer
      // below. The plane is copied before the call returns.
      this.check = new FloatingCheck(addon('slicekit'), W, H);
      this.stages.push(new Stage((layer, slot) => timed(ms, 'check', () => this.check.add(layer, slot.solidBits)),
        (layer, r) => {
          this.floatingCount += r.length;
          const room = MAX_FLOATING_LISTED - found.floating.length;
          if (room > 0) found.floating.push(...r.slice(0, room));
        }));
    }
  }

  // Starts the work on the layer just rasterised (0-based `layer`, `counts` what rasterise()
  // resolved to): its image and resin volume now, its stages queued (without overlap: run one
  // after another, resolving when all of it is done).
  async start(layer, counts) {
    const { run, raster } = this;
    const { ms, overlap, printer: { pitch }, layerHeight } = run;
    const slot = raster.slot(layer);
    if (this.roles.columns) {
      const began = process.hrtime.bigint();
      this.roles.columns.addLayer(layer, slot.solidBits);
      ms.columns = (ms.columns || 0) + Number(process.hrtime.bigint() - began) / 1e6;
    }
    if (this.roles.output) await this.writeImage(layer, slot);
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

  // Writes the image of layer `layer` from its slot, two at a time with overlap.
  async writeImage(layer, slot) {
    const { run } = this;
    const { ms, overlap, printer: { width: W, height: H } } = run;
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
    this.writer?.close();
    await this.pngs?.close();
    this.islands?.close();
    this.supports?.close();
    this.check?.close();
  }
}

// The most groups that rest on nothing a summary lists (all are counted).
const MAX_FLOATING_LISTED = 1000;

// Slices and works on every layer, bottom first, in the `roles` of LayerWork; `label` names the
// pass in the progress shown.
async function sliceLayers(run, raster, roles, label) {
  const work = new LayerWork(run, raster, roles);
  try {
    work.open();
    const progress = new Progress(label, run.layerCount, run.stderr, run.progressMode);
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

// The first pass of a run with supports: the lifted model alone, its islands and support points
// found and its solid pixels handed to the support builder. Resolves to { work, builder } (the
// builder open: buildSupports closes it).
async function analyseModel(run) {
  const { width: W, height: H, pitch } = run.printer;
  const builder = new SupportBuilder(addon('slicekit'), {
    width: W, height: H, pitch, layerHeight: run.layerHeight, layers: run.layerCount,
  });
  try {
    const raster = await timed(run.ms, 'repair', () => LayerRaster.open(run));
    try {
      const work = await sliceLayers(run, raster, { analyse: true, columns: builder }, 'analysis');
      return { work, builder };
    } finally {
      raster.close();
    }
  } catch (e) {
    builder.close();
    throw e;
  }
}

// Builds the support structure of the points the analysis found (only the islands' with
// --supports islands). Resolves to the builder's structure with `points` (how many it holds)
// and `time_ms`.
async function buildSupports(run, analysis) {
  const points = [];
  for (const p of analysis.work.found.supports) {
    if (run.support.mode === 'islands' && !p.isMinima) continue;
    points.push({ layer: p.z - 1, x: p.x, y: p.y, island: p.isMinima });
  }
  const began = process.hrtime.bigint();
  try {
    const structure = await timed(run.ms, 'build supports', () => analysis.builder.build(points, builderSizes(run.support)));
    stopIfInterrupted(run.signal);
    return { ...structure, points: points.length, time_ms: Number(process.hrtime.bigint() - began) / 1e6 };
  } finally {
    analysis.builder.close();
  }
}

// The pictures, the preview the layer file carries, "parameter.cfg" and the layer file, all under
// their temporary names; the support structure's mesh and the print's as STL when asked for
// (`repaired`: the repaired model's corners, in model coordinates).
async function writeOutputs(run, raster, found, structure, repaired) {
  const { ms, partial, layerCount, layerHeight, printer } = run;
  if (structure || partial.exportStl) {
    await timed(ms, 'stl', () => {
      if (structure) writeFile(partial.supportsStl, stlBytes(structure.mesh, 'vatcore supports'));
      if (partial.exportStl) {
        const model = toPlateFrame(repaired, run.place, run.support.elevation);
        const both = structure ? new Float32Array(model.length + structure.mesh.length) : model;
        if (structure) { both.set(model); both.set(structure.mesh, model.length); }
        writeFile(partial.exportStl, stlBytes(both, 'vatcore print'));
      }
    });
  }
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
function buildSummary(run, work, mesh, raster, analysis, structure, time) {
  const {
    o, printer, model, place, layerHeight, layerCount, files, formats, ms,
  } = run;
  const { found } = work;
  // The analyses ran in the first pass when supports were built.
  const analysed = analysis ? analysis.work : work;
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
    // The model's resin (sliced alone, lifted) and the supports' (the rest).
    modelResin_mm3: analysis ? analysis.work.resin : work.resin,
    supportResin_mm3: analysis ? work.resin - analysis.work.resin : 0,
    elevation_mm: run.support.elevation,
    supportStructure: describeStructure(run, structure),
    // Whether every pixel group of every layer above the first rests on the layer below; the
    // groups that do not (the first MAX_FLOATING_LISTED of them).
    printable: work.floatingCount === 0,
    floatingGroups: work.floatingCount,
    floating: work.found.floating.map((g) => ({
      layer: g.layer,
      height_mm: Number(((g.layer - 0.5) * layerHeight).toFixed(4)),
      x: Math.floor((g.xMin + g.xMax) / 2),
      y: Math.floor((g.yMin + g.yMax) / 2),
      numPixel: g.numPixel,
      area_mm2: Number((g.numPixel * printer.pitch * printer.pitch).toFixed(4)),
      xMin: g.xMin, yMin: g.yMin, xMax: g.xMax, yMax: g.yMax,
    })),
    layerAreas_mm2: work.areas,
    window: { ...work.raster.win },
    bases: analysed.islands ? analysed.islands.bases : 'skipped',
    islands: analysed.islands ? found.islands.map((s) => ({ ...s, height_mm: Number(((s.layer - 0.5) * layerHeight).toFixed(4)) })) : 'skipped',
    supports: analysed.supports ? {
      count: found.supports.length,
      forIslands: found.supports.filter((s) => s.isMinima).length,
      list: found.supports,
    } : 'skipped',
    minIslandPixels: run.minIslandPixels,
    formats: Object.fromEntries(formats.map((f) => [f, { file: files.formats[f], bytes: work.writer.bytes[f] }])),
    outputs: {
      layerFile: files.layerFile, topView: files.topView, sideView: files.sideView, summary: files.summary, layers: files.layers, report: files.report,
      ...(files.supportsStl ? { supportsStl: files.supportsStl } : {}),
      ...(files.exportStl ? { exportStl: files.exportStl } : {}),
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
    let analysis = null;
    let structure = null;
    if (run.support.mode !== 'none') {
      analysis = await analyseModel(run);
      structure = await buildSupports(run, analysis);
    }
    const raster = await timed(run.ms, 'repair', () => LayerRaster.open(run, structure?.mesh));
    let work;
    // The repaired model (holes filled) for --export-stl, taken before the slicer closes.
    let repaired = null;
    try {
      work = analysis
        ? await sliceLayers(run, raster, { output: true }, 'slicing')
        : await sliceLayers(run, raster, { analyse: true, output: true }, 'slicing+analysis');
      if (o.exportStl) repaired = raster.slicer.repairedCorners();
    } finally {
      raster.close();
    }
    if (analysis) {
      work.found.islands = analysis.work.found.islands;
      work.found.supports = analysis.work.found.supports;
    }
    const mesh = meshWork ? await meshWork : null;
    if (!(work.resin > 0)) throw new Error(noSolidPixel(run));
    await writeOutputs(run, raster, work.found, structure, repaired);
    stopIfInterrupted(run.signal);
    const cpu = process.cpuUsage(cpuStart);
    summary = buildSummary(run, work, mesh, raster, analysis, structure, {
      wall: Number(process.hrtime.bigint() - started) / 1e6, cpu: (cpu.user + cpu.system) / 1000,
    });
    writeFile(partial.summary, JSON.stringify(summary, null, 2) + '\n');
    // From here to the end nothing waits: no interruption comes between the outputs going into
    // place. The list of this run's outputs first, so that the next run removes them whatever
    // happens now; then the outputs, the summary last: a summary.json is there only beside a
    // complete run.
    folder.writeList([names.layers, names.layerFile, ...run.formats.map((f) => names.formats[f]), ...run.extraFiles,
      names.topView, names.sideView, names.report, names.summary]);
    folder.place([names.layers, names.layerFile, ...run.formats.map((f) => names.formats[f]), ...run.extraFiles, names.topView, names.sideView]);
    // The report reads the layer images in place; it is written in the private folder too.
    writeReport(folder.dir, summary, folder);
    folder.place([names.summary]);
  } finally {
    folder.close();
  }
  o.onComplete?.(summary);
  return summary;
}

// What the summary says of the support structure: the settings, and what was built.
function describeStructure(run, structure) {
  const s = run.support;
  const settings = {
    mode: s.mode, density: s.density, supportArea_mm2: s.supportArea, elevation_mm: s.elevation, pad: s.pad, sizes: s.sizes,
  };
  if (!structure) return settings;
  return {
    ...settings,
    points: structure.points,
    tips: structure.tips.filter((t) => !t.inverted).length,
    pillars: structure.pillars.length,
    pillarsOnModel: structure.pillars.filter((p) => p.landsOn === 'model').length,
    // Points given nothing: a wall beside them the tip would cut into, or no way down.
    unsupported: structure.unsupported.length,
    braces: structure.braces.length,
    bases: structure.bases.length,
    padPieces: structure.pad.length,
    triangles: structure.triangles,
    volume_mm3: Number(structure.volume_mm3.toFixed(3)),
    time_ms: Number(structure.time_ms.toFixed(2)),
  };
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
  const st = s.supportStructure;
  if (st && st.mode !== 'none' && st.tips !== undefined) {
    lines.push(`support structure (${st.mode}, ${st.density}): ${st.tips} tips, ${st.pillars} pillars`
      + `${st.pillarsOnModel ? ` (${st.pillarsOnModel} standing on the model)` : ''}, ${st.braces} braces`
      + `${st.pad ? `, pad of ${st.sizes.padThickness} mm` : ', no pad'}; ${st.elevation_mm ? `model lifted ${st.elevation_mm} mm` : 'model on the plate'}`
      + `${st.unsupported ? `; ${st.unsupported} point${st.unsupported === 1 ? '' : 's'} left unsupported (beside a wall, or no way down)` : ''}`
      + `; support resin ${(s.supportResin_mm3 / 1000).toFixed(3)} ml`);
  }
  if (s.printable) {
    lines.push('printable: yes, every layer rests on the one below');
  } else {
    const g = s.floating[0];
    lines.push(`printable: NO, ${s.floatingGroups} X`
      + ` (first at layer ${g.layer}, ${g.height_mm} mm, pixel ${g.x},${g.y}, ${g.area_mm2} mm²): they would cure in mid-air`
      + `${st && st.mode === 'none' ? '; slice with --supports all' : ''}`);
  }
  lines.push(`resin: ${(s.resinVolume_mm3 / 1000).toFixed(3)} ml`
    + (typeof s.mesh === 'object' ? `; convex hull ${(s.mesh.hullVolume_mm3 / 1000).toFixed(3)} ml, footprint ${s.mesh.hullFootprint_mm2.toFixed(1)} mm²`
      + `; projected area per axis, normalised (${['x', 'y', 'z'].map((a) => s.mesh.projectedAreaPerAxis[a].toFixed(2)).join(', ')})` : ''));
  const busy = s.time_ms.stagesBusy;
  const order = ['read', 'repair', 'mesh', 'slice', 'png', 'islands', 'supports', 'columns', 'build supports', 'check',
    ...Object.keys(busy).filter((k) => k.startsWith('encode ')), 'volume', 'stl', 'pictures', 'pack'];
  lines.push(`time: ${secs(s.time_ms.wall)} wall, ${secs(s.time_ms.cpu)} CPU; busy per stage (stages overlap): `
    + order.filter((k) => busy[k] !== undefined).map((k) => `${k} ${secs(busy[k])}`).join(', '));
  const meshes = [s.outputs.supportsStl, s.outputs.exportStl].filter(Boolean).map((f) => `, ${path.basename(f)}`).join('');
  lines.push(`outputs: ${s.outputs.layerFile}, ${path.basename(s.outputs.topView)}, ${path.basename(s.outputs.sideView)}${meshes}, ${path.basename(s.outputs.summary)} (in ${path.dirname(s.outputs.summary)})`);
  if (s.outputs.report) lines.push(`report: ${s.outputs.report}`);
  return lines;
}

module.exports = {
  sliceModel, summaryLines, removePartials, OPTIONAL_STAGES, LAYER_HEIGHT, MAX_LAYERS,
};
