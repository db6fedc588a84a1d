'use strict';
// The slicing pipeline: STL model → layer images, island and support analysis, per-layer
// formats, pictures, "parameter.cfg" and the printer layer file, one layer in memory at a time.
const fs = require('node:fs');
const path = require('node:path');
const { findAddon } = require('./native');
const { readStl, bounds } = require('./stl');
const { printerByName, parameterText } = require('./printers');
const { placeOnPlate, layerCountFor, LayerSlicer } = require('./slicer');
const { measureMesh } = require('./mesh');
const { supportOptions, SupportSession, IslandSession } = require('./analysis');
const { ENCODERS, FormatWriter } = require('./formats');
const { topView, sideView } = require('./pictures');
const { runLayerpack, checkLayerpack } = require('./layerpack');
const { Progress } = require('./progress');
const { LayerPngWriter } = require('./layer-png');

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
  const rasterpack = findAddon('rasterpack');
  if (!rasterpack.addon) throw new Error(`${rasterpack.problem}; ${rasterpack.fix}`);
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

// Adds the duration of `work()` (a promise or a value) to `ms[name]`.
async function timed(ms, name, work) {
  const start = process.hrtime.bigint();
  try {
    return await work();
  } finally {
    ms[name] = (ms[name] || 0) + Number(process.hrtime.bigint() - start) / 1e6;
  }
}

// Waits for every promise, then rejects with the first failure if any: no addon call of a
// layer is still running when the caller sees the failure (and may close the sessions).
async function settleAll(promises) {
  const results = await Promise.allSettled(promises);
  const failed = results.find((r) => r.status === 'rejected');
  if (failed) throw failed.reason;
}

// Runs the whole pipeline. `o`: { model, printer, out, layerHeight, formats: [names],
// skip: Set of OPTIONAL_STAGES names, overlap (default true: the analysis of one layer runs
// while the next is sliced), minIslandArea (mm²), supportArea (mm²), stderr (progress stream) }.
// Resolves to the summary object (also written to summary.json).
async function sliceModel(o) {
  const started = process.hrtime.bigint();
  const printer = printerByName(o.printer);
  const layerHeight = o.layerHeight;
  if (!(layerHeight > 0) || !Number.isFinite(layerHeight)) throw new Error(`the layer height must be a number above 0 mm, not ${o.layerHeight}`);
  const skip = o.skip || new Set();
  const formats = o.formats || [];
  checkTools(skip, formats);
  const overlap = o.overlap !== false;
  const stderr = o.stderr || process.stderr;
  const ms = {};

  const model = await timed(ms, 'read', () => readStl(o.model));
  const box = bounds(model.corners);
  const place = placeOnPlate(box, printer);
  const layerCount = layerCountFor(place.size[2], layerHeight);
  const { width: W, height: H, pitch } = printer;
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
    layers: layersDir,
    formats: Object.fromEntries(formats.map((f) => [f, path.join(out, `${base}.${f}.bin`)])),
  };

  // The mesh stage runs in its own process, beside the slicing.
  const meshWork = skip.has('mesh') ? null : timed(ms, 'mesh', () => measureMesh(model.corners));
  meshWork?.catch(() => {}); // awaited below; keeps an early failure from being reported as unhandled
  if (!overlap && meshWork) await meshWork;

  const slicer = new LayerSlicer(model.corners, place, W, H, layerHeight);
  const win = { x0: slicer.x0, y0: slicer.y0, w: slicer.x1 - slicer.x0, h: slicer.y1 - slicer.y0 };
  const top = new Uint16Array(win.w * win.h);
  // Per pixel, the highest layer solid below the stretch of material the pixel is in now (0 for
  // the plate): where a support placed at the pixel stands.
  const standsOn = new Uint16Array(win.w * win.h);
  // The side view keeps at most 2048 height bands, whatever the layer count.
  const bands = Math.min(layerCount, 2048);
  const sideRows = new Uint8Array(bands * win.w);
  let mask = new Uint8Array(W * H);
  let below = new Uint8Array(W * H);
  const rasterWords = new Uint32Array(W * H).fill(BACKGROUND);
  const raster = rasterWords.buffer;
  const minIslandPixels = Math.max(1, Math.round((o.minIslandArea ?? 0.1) / (pitch * pitch)));
  const islands = skip.has('islands') ? null
    : new IslandSession(addon('minimascan'), { width: W, height: H, numLayer: layerCount, needBuffer: false, miniPixelNumber: minIslandPixels });
  let supportsSession = null;
  const writer = new FormatWriter(files.formats);
  const pngs = new LayerPngWriter();
  const found = { islands: [], supports: [] };
  let resin = 0;
  let pending = null;
  const images = [];
  try {
    supportsSession = skip.has('supports') ? null
      : new SupportSession(addon('supportscan'), supportOptions(W, H, layerCount, pitch, { supportArea: o.supportArea ?? 4 }));
    const progress = new Progress('slicing+analysis', layerCount, stderr);
    for (let i = 0; i < layerCount; i++) {
      await timed(ms, 'slice', () => {
        slicer.sliceInto(i, mask);
        const band = Math.floor((i * bands) / layerCount) * win.w;
        for (let y = win.y0; y < win.y0 + win.h; y++) {
          const row = y * W;
          const topRow = (y - win.y0) * win.w - win.x0;
          for (let x = win.x0; x < win.x0 + win.w; x++) {
            const p = row + x;
            if (mask[p]) {
              if (below[p]) {
                rasterWords[p] = SOLID;
              } else {
                // A new stretch of material starts here: what a support placed here stands on.
                rasterWords[p] = CANDIDATE;
                standsOn[topRow + x] = top[topRow + x];
              }
              top[topRow + x] = i + 1 > 65535 ? 65535 : i + 1;
              sideRows[band + x - win.x0] = 1;
            } else {
              rasterWords[p] = BACKGROUND;
            }
          }
        }
      });
      if (pending) await pending;
      // Every addon copies the raster before its call returns, so one raster serves all.
      const layer = i;
      const grey = new Uint8Array(mask); // moved to the image writer's thread
      const jobs = [
        islands && (() => timed(ms, 'islands', () => islands.add(raster, layer)).then((r) => found.islands.push(...r))),
        supportsSession && (() => timed(ms, 'supports', () => supportsSession.add(raster, layer)).then((r) => {
          // Read before the next layer's slicing can start a new stretch at these pixels.
          for (const s of r) found.supports.push({ ...s, standsOn: standsOn[(s.y - win.y0) * win.w + (s.x - win.x0)] });
        })),
        ...formats.map((f) => () => timed(ms, `encode ${f}`, () => ENCODERS[f](addon('rasterpack'), raster, W, H)).then((b) => writer.append(f, b))),
      ].filter(Boolean);
      // Layer images may be written two at a time, in their own threads, apart from the analysis.
      const image = () => timed(ms, 'png', () => pngs.write(path.join(layersDir, `${layer + 1}.png`), W, H, grey));
      if (overlap) {
        if (images.length >= 2) await images.shift();
        const written = image();
        written.catch(() => {});
        images.push(written);
      } else {
        await image();
      }
      resin += await timed(ms, 'volume', () => addon('rasterpack').AnalyseSlice(raster, W, H, pitch * pitch, layerHeight).layerVolume);
      if (overlap) {
        pending = settleAll(jobs.map((job) => job()));
        pending.catch(() => {});
      } else {
        for (const job of jobs) await job();
      }
      [mask, below] = [below, mask];
      progress.update(i + 1);
    }
    if (pending) await pending;
    pending = null;
    await Promise.all(images);
    progress.finish();
  } finally {
    if (pending) await Promise.allSettled([pending]); // no session may close while its worker runs
    await Promise.allSettled(images);
    writer.close();
    await pngs.close();
    islands?.close();
    supportsSession?.close();
  }
  const mesh = meshWork ? await meshWork : null;

  // Pictures, the preview the layer file carries, the settings and the layer file.
  await timed(ms, 'pictures', () => {
    const view = { ...win, top };
    fs.writeFileSync(files.topView, topView(view, layerCount, found.supports, found.islands, null, layerHeight));
    fs.writeFileSync(path.join(layersDir, 'preview.png'), topView(view, layerCount, found.supports, found.islands, [240, 300]));
    fs.writeFileSync(files.sideView, sideView({ x0: win.x0, w: win.w, rows: sideRows, bands }, layerCount, layerHeight, pitch,
      found.supports, found.islands));
    fs.writeFileSync(path.join(layersDir, 'parameter.cfg'), parameterText(printer, layerCount, layerHeight));
  });
  const packing = new Progress('packing', layerCount, stderr);
  await timed(ms, 'pack', () => runLayerpack(layersDir, files.layerFile,
    (v) => packing.update(Math.min(layerCount, Math.round((v / 100) * layerCount)))));
  packing.finish();

  const total = Number(process.hrtime.bigint() - started) / 1e6;
  const islandSupports = found.supports.filter((s) => s.isMinima).length;
  const summary = {
    model: path.resolve(o.model),
    format: model.format,
    triangles: model.triangleCount,
    size: place.size.map((v) => Number(v.toFixed(4))),
    printer: {
      name: printer.name, width: W, height: H, pitch, layerFilePixels: printer.filePixels,
    },
    layerHeight,
    layers: layerCount,
    mesh: mesh ? {
      distinctVertices: mesh.distinctVertices,
      globalNormal: mesh.globalNormal,
      hullTriangles: mesh.hullTriangles,
      hullVertices: mesh.hullVertices,
      hullVolume: mesh.hullVolume,
      hullFootprint: mesh.footprintArea,
      warnings: mesh.warnings,
      milliseconds: mesh.milliseconds,
    } : 'skipped',
    resinVolume: resin,
    bases: islands ? islands.bases : 'skipped',
    islands: islands ? found.islands.map((s) => ({ ...s, height: Number(((s.layer - 0.5) * layerHeight).toFixed(4)) })) : 'skipped',
    supports: supportsSession ? {
      count: found.supports.length,
      forIslands: islandSupports,
      list: found.supports,
    } : 'skipped',
    minIslandPixels,
    formats: Object.fromEntries(formats.map((f) => [f, { file: files.formats[f], bytes: writer.bytes[f] }])),
    outputs: {
      layerFile: files.layerFile, topView: files.topView, sideView: files.sideView, summary: files.summary, layers: files.layers,
    },
    overlap,
    milliseconds: { ...Object.fromEntries(Object.entries(ms).map(([k, v]) => [k, Number(v.toFixed(2))])), total: Number(total.toFixed(2)) },
  };
  fs.writeFileSync(files.summary, JSON.stringify(summary, null, 2) + '\n');
  return summary;
}

// The few lines printed on standard output after a run.
function summaryLines(s) {
  const f2 = (v) => v.toFixed(2);
  const secs = (name) => (s.milliseconds[name] === undefined ? null : `${name} ${(s.milliseconds[name] / 1000).toFixed(2)} s`);
  const lines = [];
  lines.push(`${path.basename(s.model)}: ${s.triangles} triangles`
    + `${typeof s.mesh === 'object' ? `, ${s.mesh.distinctVertices} distinct vertices` : ''}, ${s.size.map(f2).join(' x ')} mm`);
  lines.push(`${s.printer.name}: ${s.layers} layers of ${s.layerHeight} mm, ${s.printer.width} x ${s.printer.height} pixels of ${(s.printer.pitch * 1000).toFixed(2)} µm`);
  const islands = Array.isArray(s.islands)
    ? `islands: ${s.islands.length}${s.islands.length ? ` (first at layer ${s.islands[0].layer}, ${s.islands[0].height} mm)` : ''}`
    : 'islands: skipped';
  const supports = typeof s.supports === 'object' ? `supports: ${s.supports.count} (${s.supports.forIslands} under islands)` : 'supports: skipped';
  lines.push(`${islands}; ${supports}`);
  lines.push(`resin: ${(s.resinVolume / 1000).toFixed(3)} ml`
    + (typeof s.mesh === 'object' ? `; convex hull ${(s.mesh.hullVolume / 1000).toFixed(3)} ml, footprint ${s.mesh.hullFootprint.toFixed(1)} mm²`
      + `; overall direction (${['x', 'y', 'z'].map((a) => s.mesh.globalNormal[a].toFixed(2)).join(', ')})` : ''));
  const stages = ['read', 'mesh', 'slice', 'png', 'islands', 'supports', ...Object.keys(s.milliseconds).filter((k) => k.startsWith('encode ')), 'volume', 'pictures', 'pack']
    .map(secs).filter(Boolean);
  lines.push(`time: ${stages.join(', ')}; total ${(s.milliseconds.total / 1000).toFixed(2)} s`);
  lines.push(`outputs: ${s.outputs.layerFile}, ${path.basename(s.outputs.topView)}, ${path.basename(s.outputs.sideView)}, ${path.basename(s.outputs.summary)} (in ${path.dirname(s.outputs.summary)})`);
  return lines;
}

module.exports = { sliceModel, summaryLines, OPTIONAL_STAGES };
