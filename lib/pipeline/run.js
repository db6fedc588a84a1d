'use strict';
// The slicing pipeline: STL model → layer images, island and support analysis, per-layer
// formats, pictures, and the printer's file (its own format, or "parameter.cfg" and the Pellix
// layer file), one layer in memory at a time.
const fs = require('node:fs');
const path = require('node:path');
const { findAddon } = require('../native/loader');
const { timed, stopIfInterrupted } = require('../native/call');
const { parameterText } = require('./printers');
const { fromImageFrame } = require('./transform');
const { writeFile } = require('../io/files');
const { abandonAll } = require('./outputs');
const { measureMesh } = require('../native/mesh');
const { topView, sideView } = require('../report/pictures');
const { runLayerpack } = require('../io/layerpack');
const { Progress } = require('../cli/progress');
const { writeReport } = require('../report');
const { builderSizes, toPlateFrame, SupportBuilder } = require('./supports');
const { stlBytes } = require('../io/stl');
const { prepareRun } = require('./prepare');
const { LayerRaster } = require('./layer-raster');
const { LayerWork } = require('./layer-work');
const { buildSummary, noSolidPixel, findingWarnings } = require('./summary');
const { jobOf, topPreview, totalsOf } = require('./printfile');

// The package's version, which the printer's file names; a copy of lib/ without package.json
// still runs.
const PACKAGE = (() => {
  try {
    return { version: require('../../package.json').version };
  } catch {
    return { version: 'unknown' };
  }
})();

// Ends at once every run under way (a second Ctrl-C, for a program that must end now without
// waiting for the runs to unwind): their private folders removed, their locks given up. Returns
// the paths left behind, each with the reason (none when everything went).
const removePartials = () => abandonAll();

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
  const { width: W, height: H } = run.printer;
  const builder = new SupportBuilder(findAddon('slicekit').addon, {
    width: W, height: H, pitch: run.printer.pitchX, pitchY: run.printer.pitchY, layerHeight: run.layerHeight, layers: run.layerCount,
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

// The pictures and, for a Pellix printer, the preview the layer file carries, "parameter.cfg" and
// the layer file, all under their temporary names; the support structure's mesh and the print's as STL when asked for
// (`repaired`: the repaired model's corners, in model coordinates).
async function writeOutputs(run, raster, found, structure, repaired) {
  const { ms, partial, layerCount, layerHeight, printer } = run;
  if (structure || partial.exportStl) {
    await timed(ms, 'stl', () => {
      // The meshes are built in the frame of the printer's image; they are written as they
      // stand on the plate.
      const supports = structure ? fromImageFrame(structure.mesh, printer) : null;
      if (structure) writeFile(partial.supportsStl, stlBytes(supports, 'vatcore supports'));
      if (partial.exportStl) {
        const model = fromImageFrame(toPlateFrame(repaired, run.place, run.support.elevation), printer);
        const both = structure ? new Float32Array(model.length + supports.length) : model;
        if (structure) { both.set(model); both.set(supports, model.length); }
        writeFile(partial.exportStl, stlBytes(both, 'vatcore print'));
      }
    });
  }
  await timed(ms, 'pictures', () => {
    const view = { ...raster.win, top: raster.top };
    writeFile(partial.topView, topView(view, layerCount, found.supports, found.islands, null, layerHeight));
    if (!run.printModule) writeFile(path.join(partial.layers, 'preview.png'), topView(view, layerCount, found.supports, found.islands, [240, 300]));
    const side = { x0: raster.win.x0, w: raster.win.w, rows: raster.sideRows, bands: raster.bands };
    writeFile(partial.sideView, sideView(side, layerCount, layerHeight, printer.pitch, found.supports, found.islands));
    if (!run.printModule) writeFile(path.join(partial.layers, 'parameter.cfg'), parameterText(printer, layerCount, layerHeight, run.settings));
  });
  stopIfInterrupted(run.signal);
  if (run.printModule || !partial.layerFile) return;
  const packing = new Progress('packing', layerCount, run.stderr, run.progressMode);
  await timed(ms, 'pack', () => runLayerpack(partial.layers, partial.layerFile,
    (v) => packing.update(Math.min(layerCount, Math.round((v / 100) * layerCount))), run.signal));
  packing.finish();
}

// The mesh stage, in its own process beside the slicing: the promise of its figures, or null
// when the stage is left out.
function startMesh(run) {
  const meshWork = run.skip.has('mesh') ? null : timed(run.ms, 'mesh', () => measureMesh(run.plateCorners));
  meshWork?.catch(() => {}); // awaited later; keeps an early failure from being reported as unhandled
  return meshWork;
}

// Every pass over the layers: with supports, the analysis of the model alone and the support
// structure, then the model and its supports sliced and written; without, one pass doing all of
// it. Resolves to { work (the last pass, holding every finding), raster (closed), analysis,
// structure, repaired (the repaired model for --export-stl, or null) }.
async function slicePasses(run) {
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
    await createPrintFile(run, raster);
    work = analysis
      ? await sliceLayers(run, raster, { output: true }, 'slicing')
      : await sliceLayers(run, raster, { analyse: true, output: true }, 'slicing+analysis');
    if (run.o.exportStl) repaired = raster.slicer.repairedCorners();
  } finally {
    raster.close();
  }
  if (analysis) {
    work.found.islands = analysis.work.found.islands;
    work.found.supports = analysis.work.found.supports;
    // Thin walls are checked on the model alone, in the first pass.
    const thin = analysis.work.found.checks;
    if (work.found.checks && thin) Object.assign(work.found.checks, { thin: true, thinWalls: thin.thinWalls });
  }
  return {
    work, raster, analysis, structure, repaired,
  };
}

// Makes the printer's file (in the run's private folder) before the first layer of the pass
// that writes the layers: run.printFile = { module, job, writer, finished, bytes }.
async function createPrintFile(run, raster) {
  const module = run.printModule;
  if (!module) return;
  const job = jobOf(run, module, raster.win, PACKAGE);
  run.printFile = {
    module, job, writer: null, finished: false, bytes: 0,
  };
  run.printFile.writer = await timed(run.ms, `write ${module.id}`, () => module.create(run.partial.printFile, job));
}

// Ends the printer's file once every layer is in: the preview (the top view of the print,
// known only now) and the totals.
async function finishPrintFile(run, raster, work) {
  const pf = run.printFile;
  if (!pf) return;
  pf.job.preview = topPreview({ ...raster.win, top: raster.top }, run.layerCount, run.printer);
  await timed(run.ms, `write ${pf.module.id}`, () => pf.writer.finish(totalsOf(pf.job, work.resin, raster.win)));
  pf.finished = true;
  pf.bytes = fs.statSync(run.partial.printFile).size;
}

// Closes a printer's file left unfinished by a failure or an interruption (the private folder
// it is in goes with the run).
async function abortPrintFile(run) {
  const pf = run.printFile;
  if (!pf?.writer || pf.finished) return;
  pf.finished = true;
  try {
    await pf.writer.abort();
  } catch {
    // the run's own failure is the one reported
  }
}

// Writes the summary and puts every output of the run in place. Nothing here waits: no
// interruption comes between the outputs going into place. The list of this run's outputs
// first, so that the next run removes them whatever happens now; then the outputs, the summary
// last: a summary.json is there only beside a complete run.
function placeOutputs(run, summary) {
  const { partial, folder, names } = run;
  writeFile(partial.summary, JSON.stringify(summary, null, 2) + '\n');
  const main = [names.layers, names.layerFile, names.printFile].filter(Boolean);
  folder.writeList([...main, ...run.formats.map((f) => names.formats[f]), ...run.extraFiles,
    names.topView, names.sideView, names.report, names.summary]);
  folder.place([...main, ...run.formats.map((f) => names.formats[f]), ...run.extraFiles, names.topView, names.sideView]);
  // The report reads the layer images in place; it is written in the private folder too.
  writeReport(folder.dir, summary, folder);
  folder.place([names.summary]);
}

// One warning per kind of finding of the checks, in the summary's warnings and given to
// o.onWarning: none of them stops the run.
function warnFindings(run, found) {
  for (const w of findingWarnings(run, found)) {
    run.warnings.push(w);
    run.o.onWarning?.(w);
  }
}

// Runs the whole pipeline. `o`: { model, printer (a built-in printer's name; default Pellix30),
// printerFile (a printer profile instead), out, layerHeight, formats: [names],
// antialias (grey levels: 1, 2, 4, 8 or 16; default 1), skip: Set of OPTIONAL_STAGES names, overlap (default true: the analysis of one layer runs
// while the next is sliced), minIslandArea (mm²), supportArea (mm²), scale, rotate ([x, y, z]
// degrees), position ([x, y] mm from the plate centre), settings (printer settings by
// "parameter.cfg" key), settingsFile (JSON of such settings), resinDensity (g/ml, default 1.1),
// resinPrice (per litre; no cost without it), the checks' limits minWall (mm; 0: no thin-wall
// check), peelFactor, peelMinArea (mm²), minTrapVolume (mm³), minCupArea (mm²), signal (an AbortSignal that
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
  let summary;
  try {
    const meshWork = startMesh(run);
    if (!run.overlap && meshWork) await meshWork;
    const { work, raster, analysis, structure, repaired } = await slicePasses(run);
    const mesh = meshWork ? await meshWork : null;
    if (!(work.resin > 0)) throw new Error(noSolidPixel(run));
    await writeOutputs(run, raster, work.found, structure, repaired);
    stopIfInterrupted(run.signal);
    await finishPrintFile(run, raster, work);
    stopIfInterrupted(run.signal);
    warnFindings(run, work.found.checks);
    const cpu = process.cpuUsage(cpuStart);
    summary = buildSummary(run, work, mesh, raster, analysis, structure, {
      wall: Number(process.hrtime.bigint() - started) / 1e6, cpu: (cpu.user + cpu.system) / 1000,
    });
    placeOutputs(run, summary);
  } finally {
    await abortPrintFile(run);
    run.folder.close();
  }
  o.onComplete?.(summary);
  return summary;
}

module.exports = { sliceModel, removePartials };
