'use strict';
// The slicing pipeline: STL model → layer images, island and support analysis, per-layer
// formats, pictures, "parameter.cfg" and the printer layer file, one layer in memory at a time.
const fs = require('node:fs');
const path = require('node:path');
const { findAddon } = require('./native');
const { timed } = require('./call');
const { readStl, bounds } = require('./stl');
const { printerByName, parameterText } = require('./printers');
const {
  placeOnPlate, layerCountFor, NativeLayerSlicer, describeMeshCheck, ANTIALIAS_LEVELS,
} = require('./slicer');
const { measureMesh } = require('./mesh');
const { supportOptions, SupportSession, IslandSession } = require('./analysis');
const { ENCODERS, FormatWriter } = require('./formats');
const { topView, sideView } = require('./pictures');
const { runLayerpack, checkLayerpack } = require('./layerpack');
const { Progress } = require('./progress');
const { LayerPngWriter } = require('./layer-png');
const { writeReport, REPORT_NAME } = require('./report');

// Stages that may be left out with --skip, and the addon each needs.
const OPTIONAL_STAGES = { mesh: 'meshkit', islands: 'minimascan', supports: 'supportscan' };

// Layer raster words (little-endian R, G, B, A): background opaque black; a solid pixel white,
// with blue 0 where the pixel below is not solid (a place a support may reach).
const BACKGROUND = 0xff000000;
const SOLID = 0xffffffff;
const CANDIDATE = 0xff00ffff;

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

// Makes `dir` (and parents) and checks that files can be written in it.
function prepareFolder(dir) {
  try {
    fs.mkdirSync(dir, { recursive: true });
    const probe = path.join(dir, `.vatcore-probe-${process.pid}`);
    fs.writeFileSync(probe, '');
    fs.rmSync(probe);
  } catch (e) {
    const reason = e.code === 'EACCES' || e.code === 'EPERM' ? 'permission denied'
      : e.code === 'ENOTDIR' || e.code === 'EEXIST' ? 'a file is in the way' : e.message;
    throw new Error(`cannot write to the output folder ${dir}: ${reason}`);
  }
}

// Waits for every promise, then rejects with the first failure if any: no addon call of a
// layer is still running when the caller sees the failure (and may close the sessions).
async function settleAll(promises) {
  const results = await Promise.allSettled(promises);
  const failed = results.find((r) => r.status === 'rejected');
  if (failed) throw failed.reason;
}

// Checks the options and the tools, reads and places the model, and prepares the output
// folders; returns the run's context.
async function prepareRun(o) {
  const printer = printerByName(o.printer);
  const layerHeight = o.layerHeight;
  if (!(layerHeight > 0) || !Number.isFinite(layerHeight)) throw new Error(`the layer height must be a number above 0 mm, not ${o.layerHeight}`);
  const antialias = o.antialias ?? 1;
  if (!ANTIALIAS_LEVELS.includes(antialias)) throw new Error(`the anti-aliasing must be ${ANTIALIAS_LEVELS.join(', ')} grey levels, not ${o.antialias}`);
  const skip = o.skip || new Set();
  const formats = o.formats || [];
  checkTools(skip, formats);
  const ms = {};
  const model = await timed(ms, 'read', () => readStl(o.model));
  const place = placeOnPlate(bounds(model.corners), printer);
  const layerCount = layerCountFor(place.size[2], layerHeight);
  const out = path.resolve(o.out);
  const layersDir = path.join(out, 'layers');
  prepareFolder(out);
  prepareFolder(layersDir);
  for (const f of fs.readdirSync(layersDir)) if (/^\d+\.png$/.test(f)) fs.rmSync(path.join(layersDir, f));
  const base = path.basename(o.model).replace(/\.stl$/i, '') || 'model';
  const files = {
    layerFile: path.join(out, `${base}.v3d`),
    topView: path.join(out, 'top-view.png'),
    sideView: path.join(out, 'side-view.png'),
    summary: path.join(out, 'summary.json'),
    report: path.join(out, REPORT_NAME),
    layers: layersDir,
    formats: Object.fromEntries(formats.map((f) => [f, path.join(out, `${base}.${f}.bin`)])),
  };
  return {
    o, printer, layerHeight, antialias, skip, formats, ms, model, place, layerCount, files,
    overlap: o.overlap !== false,
    stderr: o.stderr || process.stderr,
    minIslandPixels: Math.max(1, Math.round((o.minIslandArea ?? 0.1) / (printer.pitch * printer.pitch))),
  };
}

// The layer raster the addons see, rebuilt for each layer from the slicer's mask (a pixel is
// solid when at least half covered, value ≥ 128), the grey raster of the encoders that keep
// grey levels and of the resin volume (the same words without anti-aliasing), and what the
// pictures keep of all layers: the highest solid layer per pixel, where a support placed at a
// pixel stands, and the side view's height bands.
class LayerRaster {
  constructor(run) {
    const { width: W, height: H } = run.printer;
    this.W = W;
    this.H = H;
    this.layerCount = run.layerCount;
    this.levels = run.antialias;
    this.slicer = new NativeLayerSlicer(addon('slicekit'), run.model.corners, run.place, W, H, run.layerHeight, { levels: this.levels });
    const { slicer } = this;
    this.win = { x0: slicer.x0, y0: slicer.y0, w: slicer.x1 - slicer.x0, h: slicer.y1 - slicer.y0 };
    this.top = new Uint16Array(this.win.w * this.win.h);
    // Per pixel, the highest layer solid below the stretch of material the pixel is in now (0 for
    // the plate): where a support placed at the pixel stands.
    this.standsOn = new Uint16Array(this.win.w * this.win.h);
    // The side view keeps at most 2048 height bands, whatever the layer count.
    this.bands = Math.min(run.layerCount, 2048);
    this.sideRows = new Uint8Array(this.bands * this.win.w);
    this.mask = new Uint8Array(W * H);
    this.below = new Uint8Array(W * H);
    this.words = new Uint32Array(W * H).fill(BACKGROUND);
    this.buffer = this.words.buffer; // every addon copies it before its call returns
    this.greyWords = this.levels > 1 ? new Uint32Array(W * H).fill(BACKGROUND) : this.words;
    this.greyBuffer = this.greyWords.buffer;
  }

  // Slices layer i into the mask and rebuilds the rasters from it.
  async rasterise(i) {
    await this.slicer.sliceInto(i, this.mask);
    const { W, win, mask, below, words, greyWords, top, standsOn, sideRows } = this;
    const grey = words !== greyWords;
    const band = Math.floor((i * this.bands) / this.layerCount) * win.w;
    for (let y = win.y0; y < win.y0 + win.h; y++) {
      const row = y * W;
      const topRow = (y - win.y0) * win.w - win.x0;
      for (let x = win.x0; x < win.x0 + win.w; x++) {
        const p = row + x;
        if (grey) greyWords[p] = BACKGROUND | (mask[p] * 0x010101);
        if (mask[p] >= 128) {
          if (below[p] >= 128) {
            words[p] = SOLID;
          } else {
            // A new stretch of material starts here: what a support placed here stands on.
            words[p] = CANDIDATE;
            standsOn[topRow + x] = top[topRow + x];
          }
          top[topRow + x] = i + 1 > 65535 ? 65535 : i + 1;
          sideRows[band + x - win.x0] = 1;
        } else {
          words[p] = BACKGROUND;
        }
      }
    }
  }

  // The layer just rasterised becomes the layer below the next.
  advance() { [this.mask, this.below] = [this.below, this.mask]; }

  standsOnAt(x, y) { return this.standsOn[(y - this.win.y0) * this.win.w + (x - this.win.x0)]; }

  close() { this.slicer.close(); }
}

// The work on each layer besides its slicing: the island and support analyses, the encoders,
// the layer image and the resin volume. With overlap, the analyses and encoders of a layer run
// while the next is sliced, and layer images are written two at a time on their own threads.
class LayerWork {
  constructor(run, raster) {
    this.run = run;
    this.raster = raster;
    this.found = { islands: [], supports: [] };
    this.resin = 0;
    this.areas = new Array(run.layerCount).fill(0); // lit area per layer, mm²
    this.pending = null;
    this.images = [];
    this.writer = new FormatWriter(run.files.formats);
    this.pngs = new LayerPngWriter();
    this.islands = null;
    this.supports = null;
  }

  // Opens the analysis sessions (what is opened is closed by close(), even if this throws).
  open() {
    const { printer: { width: W, height: H, pitch }, layerCount, skip } = this.run;
    if (!skip.has('islands')) {
      this.islands = new IslandSession(addon('minimascan'),
        { width: W, height: H, numLayer: layerCount, needBuffer: false, miniPixelNumber: this.run.minIslandPixels });
    }
    if (!skip.has('supports')) {
      this.supports = new SupportSession(addon('supportscan'),
        supportOptions(W, H, layerCount, pitch, { supportArea: this.run.o.supportArea ?? 4 }));
    }
  }

  // Starts the work on the layer just rasterised (0-based `layer`); resolves when the next
  // layer may be rasterised.
  async start(layer) {
    const { run, raster, found } = this;
    const { ms, overlap, formats, printer: { width: W, height: H, pitch }, layerHeight } = run;
    if (this.pending) await this.pending;
    const grey = new Uint8Array(raster.mask); // moved to the image writer's thread
    const jobs = [
      this.islands && (() => timed(ms, 'islands', () => this.islands.add(raster.buffer, layer)).then((r) => found.islands.push(...r))),
      this.supports && (() => timed(ms, 'supports', () => this.supports.add(raster.buffer, layer)).then((r) => {
        // Read before the next layer's slicing can start a new stretch at these pixels.
        for (const s of r) found.supports.push({ ...s, standsOn: raster.standsOnAt(s.x, s.y) });
      })),
      // Chitu V2 keeps grey levels; the one-level formats light every non-black word, so they
      // get the solid raster.
      ...formats.map((f) => () => timed(ms, `encode ${f}`, () => ENCODERS[f](addon('rasterpack'), f === 'chituv2' ? raster.greyBuffer : raster.buffer, W, H))
        .then((b) => this.writer.append(f, b))),
    ].filter(Boolean);
    const image = () => timed(ms, 'png', () => this.pngs.write(path.join(run.files.layers, `${layer + 1}.png`), W, H, grey));
    if (overlap) {
      if (this.images.length >= 2) await this.images.shift();
      const written = image();
      written.catch(() => {});
      this.images.push(written);
    } else {
      await image();
    }
    const volume = await timed(ms, 'volume', () => {
      const stats = addon('rasterpack').AnalyseSlice(raster.greyBuffer, W, H, pitch * pitch, layerHeight);
      // Grey pixels hold resin in proportion to their brightness.
      return raster.levels === 1 ? stats.layerVolume : stats.numPixelsNotBlack * Math.fround(layerHeight) * Math.fround(pitch * pitch);
    });
    this.resin += volume;
    this.areas[layer] = Number((volume / layerHeight).toFixed(4));
    if (overlap) {
      this.pending = settleAll(jobs.map((job) => job()));
      this.pending.catch(() => {});
    } else {
      for (const job of jobs) await job();
    }
  }

  // Waits for everything started.
  async finish() {
    if (this.pending) await this.pending;
    this.pending = null;
    await Promise.all(this.images);
  }

  // Closes the files and the sessions, after whatever still runs (no session may close while
  // its worker runs), success or not.
  async close() {
    if (this.pending) await Promise.allSettled([this.pending]);
    await Promise.allSettled(this.images);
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
    const progress = new Progress('slicing+analysis', run.layerCount, run.stderr);
    for (let i = 0; i < run.layerCount; i++) {
      await timed(run.ms, 'slice', () => raster.rasterise(i));
      await work.start(i);
      raster.advance();
      progress.update(i + 1);
    }
    await work.finish();
    progress.finish();
  } finally {
    await work.close();
  }
  return work;
}

// The pictures, the preview the layer file carries, "parameter.cfg" and the layer file.
async function writeOutputs(run, raster, found) {
  const { ms, files, layerCount, layerHeight, printer } = run;
  await timed(ms, 'pictures', () => {
    const view = { ...raster.win, top: raster.top };
    fs.writeFileSync(files.topView, topView(view, layerCount, found.supports, found.islands, null, layerHeight));
    fs.writeFileSync(path.join(files.layers, 'preview.png'), topView(view, layerCount, found.supports, found.islands, [240, 300]));
    const side = { x0: raster.win.x0, w: raster.win.w, rows: raster.sideRows, bands: raster.bands };
    fs.writeFileSync(files.sideView, sideView(side, layerCount, layerHeight, printer.pitch, found.supports, found.islands));
    fs.writeFileSync(path.join(files.layers, 'parameter.cfg'), parameterText(printer, layerCount, layerHeight));
  });
  const packing = new Progress('packing', layerCount, run.stderr);
  await timed(ms, 'pack', () => runLayerpack(files.layers, files.layerFile,
    (v) => packing.update(Math.min(layerCount, Math.round((v / 100) * layerCount)))));
  packing.finish();
}

// The summary object of a finished run.
function buildSummary(run, work, mesh, raster, totalMs) {
  const { o, printer, model, place, layerHeight, layerCount, files, formats, ms } = run;
  const { found } = work;
  const { check, outlines } = raster.slicer;
  const described = describeMeshCheck(check, outlines);
  if (work.resin === 0) described.warnings.push('no layer has a solid pixel');
  return {
    model: path.resolve(o.model),
    format: model.format,
    triangles: model.triangleCount,
    size: place.size.map((v) => Number(v.toFixed(4))),
    printer: {
      name: printer.name, width: printer.width, height: printer.height, pitch: printer.pitch, layerFilePixels: printer.filePixels,
    },
    layerHeight,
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
    mesh: mesh ? {
      distinctVertices: mesh.distinctVertices,
      globalNormal: mesh.globalNormal,
      hullTriangles: mesh.hullTriangles,
      hullVertices: mesh.hullVertices,
      hullVolume: mesh.hullVolume,
      hullFootprint: mesh.footprintArea,
      warnings: [...mesh.warnings, ...described.warnings],
      milliseconds: mesh.milliseconds,
    } : 'skipped',
    resinVolume: work.resin,
    layerAreas_mm2: work.areas,
    window: { ...work.raster.win },
    bases: work.islands ? work.islands.bases : 'skipped',
    islands: work.islands ? found.islands.map((s) => ({ ...s, height: Number(((s.layer - 0.5) * layerHeight).toFixed(4)) })) : 'skipped',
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
    milliseconds: { ...Object.fromEntries(Object.entries(ms).map(([k, v]) => [k, Number(v.toFixed(2))])), total: Number(totalMs.toFixed(2)) },
  };
}

// Runs the whole pipeline. `o`: { model, printer, out, layerHeight, formats: [names],
// antialias (grey levels: 1, 2, 4, 8 or 16; default 1), skip: Set of OPTIONAL_STAGES names,
// overlap (default true: the analysis of one layer runs while the next is sliced), minIslandArea (mm²), supportArea (mm²), stderr (progress stream) }.
// Resolves to the summary object (also written to summary.json).
async function sliceModel(o) {
  const started = process.hrtime.bigint();
  const run = await prepareRun(o);
  // The mesh stage runs in its own process, beside the slicing.
  const meshWork = run.skip.has('mesh') ? null : timed(run.ms, 'mesh', () => measureMesh(run.model.corners));
  meshWork?.catch(() => {}); // awaited below; keeps an early failure from being reported as unhandled
  if (!run.overlap && meshWork) await meshWork;
  const raster = await timed(run.ms, 'repair', () => new LayerRaster(run));
  let work;
  try {
    work = await sliceLayers(run, raster);
  } finally {
    raster.close();
  }
  const mesh = meshWork ? await meshWork : null;
  await writeOutputs(run, raster, work.found);
  const summary = buildSummary(run, work, mesh, raster, Number(process.hrtime.bigint() - started) / 1e6);
  fs.writeFileSync(run.files.summary, JSON.stringify(summary, null, 2) + '\n');
  writeReport(path.dirname(run.files.summary), summary);
  return summary;
}

// The few lines printed on standard output after a run.
function summaryLines(s) {
  const f2 = (v) => v.toFixed(2);
  const secs = (name) => (s.milliseconds[name] === undefined ? null : `${name} ${(s.milliseconds[name] / 1000).toFixed(2)} s`);
  const lines = [];
  lines.push(`${path.basename(s.model)}: ${s.triangles} triangles`
    + `${typeof s.mesh === 'object' ? `, ${s.mesh.distinctVertices} distinct vertices` : ''}, ${s.size.map(f2).join(' x ')} mm`);
  const c = s.meshCheck;
  lines.push(`mesh check: ${c.closed ? 'closed' : 'not closed'}, ${c.shells} shell${c.shells === 1 ? '' : 's'}`
    + `${c.openEdges ? `, ${c.openEdges} open edges` : ''}${c.nonManifoldEdges ? `, ${c.nonManifoldEdges} non-manifold edges` : ''}`
    + `${c.repairs.length ? `; ${c.repairs.join('; ')}` : '; nothing to repair'}`
    + `${c.warnings.length ? `; warning: ${c.warnings.join('; ')}` : ''}`);
  lines.push(`${s.printer.name}: ${s.layers} layers of ${s.layerHeight} mm, ${s.printer.width} x ${s.printer.height} pixels of ${(s.printer.pitch * 1000).toFixed(2)} µm`);
  const islands = Array.isArray(s.islands)
    ? `islands: ${s.islands.length}${s.islands.length ? ` (first at layer ${s.islands[0].layer}, ${s.islands[0].height} mm)` : ''}`
    : 'islands: skipped';
  const supports = typeof s.supports === 'object' ? `supports: ${s.supports.count} (${s.supports.forIslands} under islands)` : 'supports: skipped';
  lines.push(`${islands}; ${supports}`);
  lines.push(`resin: ${(s.resinVolume / 1000).toFixed(3)} ml`
    + (typeof s.mesh === 'object' ? `; convex hull ${(s.mesh.hullVolume / 1000).toFixed(3)} ml, footprint ${s.mesh.hullFootprint.toFixed(1)} mm²`
      + `; overall direction (${['x', 'y', 'z'].map((a) => s.mesh.globalNormal[a].toFixed(2)).join(', ')})` : ''));
  const stages = ['read', 'repair', 'mesh', 'slice', 'png', 'islands', 'supports', ...Object.keys(s.milliseconds).filter((k) => k.startsWith('encode ')), 'volume', 'pictures', 'pack']
    .map(secs).filter(Boolean);
  lines.push(`time: ${stages.join(', ')}; total ${(s.milliseconds.total / 1000).toFixed(2)} s`);
  lines.push(`outputs: ${s.outputs.layerFile}, ${path.basename(s.outputs.topView)}, ${path.basename(s.outputs.sideView)}, ${path.basename(s.outputs.summary)} (in ${path.dirname(s.outputs.summary)})`);
  if (s.outputs.report) lines.push(`report: ${s.outputs.report}`);
  return lines;
}

module.exports = { sliceModel, summaryLines, OPTIONAL_STAGES };
