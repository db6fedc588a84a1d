'use strict';
// The summary of a finished run (summary.json), and the message of a run that found nothing
// solid.
const path = require('node:path');
const { describeMeshCheck } = require('../native/slicer');
const { jobSettings } = require('./printers');
const { printTimeParts } = require('./printfile');

// What the mesh check found (`slicer`: the native slicer of the run; `described`: what
// describeMeshCheck made of it).
function meshCheckSummary({ check, outlines }, described) {
  return {
    ...check,
    volume: Number(check.volume.toFixed(4)),
    outlineGapsJoined: outlines.joined,
    outlinesClosedAcross: outlines.closedAcross,
    repairs: described.repairs,
    warnings: described.warnings,
  };
}

// The mesh stage's figures, or 'skipped'.
function meshSummary(mesh, described) {
  if (!mesh) return 'skipped';
  return {
    distinctVertices: mesh.distinctVertices,
    // The mesh's projected area on the planes normal to x, y and z, as one unit vector.
    projectedAreaPerAxis: mesh.globalNormal,
    hullTriangles: mesh.hullTriangles,
    hullVertices: mesh.hullVertices,
    hullVolume_mm3: mesh.hullVolume,
    hullFootprint_mm2: mesh.footprintArea,
    warnings: [...mesh.warnings, ...described.warnings],
    time_ms: mesh.milliseconds,
  };
}

// Whether every pixel group of every layer above the first rests on the layer below; the groups
// that do not (the first MAX_FLOATING_LISTED of them).
function floatingSummary({ printer, layerHeight }, work) {
  return {
    printable: work.floatingCount === 0,
    floatingGroups: work.floatingCount,
    floating: work.found.floating.map((g) => ({
      layer: g.layer,
      height_mm: Number(((g.layer - 0.5) * layerHeight).toFixed(4)),
      x: Math.floor((g.xMin + g.xMax) / 2),
      y: Math.floor((g.yMin + g.yMax) / 2),
      numPixel: g.numPixel,
      area_mm2: Number((g.numPixel * printer.pitchX * printer.pitchY).toFixed(4)),
      xMin: g.xMin, yMin: g.yMin, xMax: g.xMax, yMax: g.yMax,
    })),
  };
}

// The islands and support points found, each 'skipped' when its analysis was left out. The
// analyses ran in the first pass when supports were built.
function analysisSummary({ layerHeight }, work, analysis) {
  const { found } = work;
  const analysed = analysis ? analysis.work : work;
  return {
    bases: analysed.islands ? analysed.islands.bases : 'skipped',
    islands: analysed.islands ? found.islands.map((s) => ({ ...s, height_mm: Number(((s.layer - 0.5) * layerHeight).toFixed(4)) })) : 'skipped',
    supports: analysed.supports ? {
      count: found.supports.length,
      forIslands: found.supports.filter((s) => s.isMinima).length,
      list: found.supports,
    } : 'skipped',
  };
}

// The printer's file: its path and name, format and size.
function printFileSummary({ files, names, printFile }) {
  if (!printFile) return {};
  const { module, job } = printFile;
  return {
    printFile: {
      file: files.printFile, name: names.printFile, format: module.id, title: module.title, version: job.version, bytes: printFile.bytes,
    },
  };
}

// The per-layer format files and every output's path.
function outputsSummary({ files, formats }, work) {
  return {
    formats: Object.fromEntries(formats.map((f) => [f, { file: files.formats[f], bytes: work.writer.bytes[f] }])),
    outputs: {
      ...(files.layerFile ? { layerFile: files.layerFile } : {}),
      ...(files.printFile ? { printFile: files.printFile } : {}),
      topView: files.topView, sideView: files.sideView, summary: files.summary, layers: files.layers, report: files.report,
      ...(files.supportsStl ? { supportsStl: files.supportsStl } : {}),
      ...(files.exportStl ? { exportStl: files.exportStl } : {}),
    },
  };
}

// How long the printer takes (printTimeParts, with the run's printer settings), seconds to the ms.
function printTimeSummary({ printer, settings, layerCount }) {
  const t = printTimeParts(jobSettings(printer, settings), layerCount);
  const ms = (v) => Number(v.toFixed(3));
  const layer = (l) => Object.fromEntries(Object.entries(l).map(([k, v]) => [k, ms(v)]));
  const printTime = {
    total_s: ms(t.total_s),
    bottomLayers: t.bottomLayers,
    layers: t.layers,
    bottomLayer: layer(t.bottomLayer),
    layer: layer(t.layer),
    lift_mm: { bottom: Number(t.lift_mm.bottom.toFixed(4)), normal: Number(t.lift_mm.normal.toFixed(4)) },
  };
  return { printTime_s: printTime.total_s, printTime };
}

// The resin the print takes (`totalMm3`, `modelMm3`, `supportMm3`: mm³ of all of it, of the
// model and of the supports, the supports null when none were built): volume, mass at the run's
// density and cost at its price per litre (null without a price), in all and for each part.
function resinSummary({ resin }, totalMm3, modelMm3, supportMm3) {
  const part = (mm3) => {
    const ml = mm3 / 1000;
    return {
      volume_ml: Number(ml.toFixed(6)),
      mass_g: Number((ml * resin.density_g_ml).toFixed(6)),
      cost: resin.pricePerLitre === null ? null : Number(((ml * resin.pricePerLitre) / 1000).toFixed(6)),
    };
  };
  return {
    density_g_ml: resin.density_g_ml,
    pricePerLitre: resin.pricePerLitre,
    ...part(totalMm3),
    model: part(modelMm3),
    supports: supportMm3 === null ? null : part(supportMm3),
  };
}

// Wall time of the whole run; CPU time of this process (all its threads, not layerpack); and
// per stage the time its calls were busy (`ms`), which overlap (they add up to more than the
// wall).
function timeSummary(time, ms) {
  const round = (v) => Number(v.toFixed(2));
  return {
    wall: round(time.wall),
    cpu: round(time.cpu),
    stagesBusy: Object.fromEntries(Object.entries(ms).map(([k, v]) => [k, round(v)])),
  };
}

// The summary object of a finished run. Field names carry their unit (_mm, _mm2, _mm3, _ms).
function buildSummary(run, work, mesh, raster, analysis, structure, time) {
  const {
    o, printer, model, place, layerHeight, layerCount,
  } = run;
  const described = describeMeshCheck(raster.slicer.check, raster.slicer.outlines);
  const modelResin = analysis ? analysis.work.resin : work.resin;
  return {
    model: path.resolve(o.model),
    format: model.format,
    triangles: model.triangleCount,
    scale: run.scale,
    rotate_deg: run.rotate,
    size_mm: place.size.map((v) => Number(v.toFixed(4))),
    position_mm: o.position || [0, 0],
    printer: {
      name: printer.name, width: printer.width, height: printer.height, pitch_mm: printer.pitch, pitchY_mm: printer.pitchY,
      format: printer.format, layerFilePixels: printer.filePixels,
    },
    ...printFileSummary(run),
    settings: run.settings,
    layerHeight_mm: layerHeight,
    layers: layerCount,
    antialias: run.antialias,
    meshCheck: meshCheckSummary(raster.slicer, described),
    warnings: run.warnings,
    mesh: meshSummary(mesh, described),
    resinVolume_mm3: work.resin,
    // The model's resin (sliced alone, lifted) and the supports' (the rest).
    modelResin_mm3: modelResin,
    supportResin_mm3: analysis ? work.resin - analysis.work.resin : 0,
    resin: resinSummary(run, work.resin, modelResin, structure ? work.resin - modelResin : null),
    ...printTimeSummary(run),
    elevation_mm: run.support.elevation,
    supportStructure: describeStructure(run, structure),
    ...floatingSummary(run, work),
    layerAreas_mm2: work.areas,
    checks: checksSummary(run, work),
    window: { ...work.raster.win },
    ...analysisSummary(run, work, analysis),
    minIslandPixels: run.minIslandPixels,
    ...outputsSummary(run, work),
    overlap: run.overlap,
    time_ms: timeSummary(time, run.ms),
  };
}

// The findings of the checks before printing, in mm and mm² beside the layers and pixels, or
// 'skipped'.
function checksSummary({ checks, printer, layerHeight }, work) {
  if (!checks) return 'skipped';
  const found = work.found.checks;
  const pixelArea = printer.pitchX * printer.pitchY;
  const round = (v, digits = 4) => Number(v.toFixed(digits));
  const height = (layer) => round((layer - 0.5) * layerHeight);
  const box = (f) => ({ xMin: f.xMin, yMin: f.yMin, xMax: f.xMax, yMax: f.yMax });
  const span = (f) => ({ firstLayer: f.firstLayer, lastLayer: f.lastLayer, from_mm: height(f.firstLayer), to_mm: height(f.lastLayer) });
  const kind = (k, entry) => (found && found[k] ? { count: found[k].count, list: found[k].list.map(entry) } : { count: 0, list: [] });
  return {
    settings: { ...checks },
    traps: kind('traps', (t) => ({
      ...span(t), volume_mm3: round(t.pixels * pixelArea * layerHeight, 3), ...box(t),
      drain: { layer: t.drainLayer, x: t.drainX, y: t.drainY, height_mm: height(t.drainLayer) },
    })),
    cups: kind('cups', (c) => ({
      ...span(c), area_mm2: round(c.maxArea * pixelArea, 3), maxAreaLayer: c.maxAreaLayer, volume_mm3: round(c.pixels * pixelArea * layerHeight, 3), ...box(c),
    })),
    peel: kind('peel', (p) => ({
      layer: p.layer, height_mm: height(p.layer), area_mm2: round(p.pixels * pixelArea, 3), below_mm2: round(p.below * pixelArea, 3),
      factor: p.below > 0 ? round(p.pixels / p.below, 2) : null, ...box(p),
    })),
    thin: kind('thinWalls', (t) => ({ ...span(t), pixels: t.pixels, ...box(t) })),
  };
}

// One warning line per kind of finding of the checks (none when nothing was found or the
// checks were left out).
function findingWarnings({ checks, printer, layerHeight }, found) {
  if (!checks || !found) return [];
  const pixelArea = printer.pitchX * printer.pitchY;
  const f1 = (v) => v.toFixed(1);
  const several = (n, one, many) => `${n} ${n === 1 ? one : many}`;
  const layers = (f) => (f.firstLayer === f.lastLayer ? `layer ${f.firstLayer}` : `layers ${f.firstLayer}–${f.lastLayer}`);
  const first = (kind) => (kind.count > 1 ? 'first: ' : '');
  const lines = [];
  const { traps, cups, peel, thinWalls } = found;
  if (traps.count) {
    const t = traps.list[0];
    lines.push(`${several(traps.count, 'resin trap', 'resin traps')}, closed on every side, will hold uncured resin (${first(traps)}${layers(t)}, `
      + `${f1(t.pixels * pixelArea * layerHeight)} mm³, lowest at layer ${t.drainLayer}, pixel ${t.drainX},${t.drainY}): drill a drain hole at ${traps.count === 1 ? 'its lowest point' : 'the lowest point of each'}`);
  }
  if (cups.count) {
    const c = cups.list[0];
    lines.push(`${several(cups.count, 'suction cup', 'suction cups')} will pull on the film at every peel (${first(cups)}${layers(c)}, `
      + `${f1(c.maxArea * pixelArea)} mm² facing the film, pixels ${c.xMin},${c.yMin} to ${c.xMax},${c.yMax}): ${cups.count === 1 ? 'vent it, or turn its opening' : 'vent each, or turn their openings'} away from the film`);
  }
  if (peel.count) {
    const p = peel.list[0];
    lines.push(`${several(peel.count, 'layer', 'layers')} more than ${checks.peelFactor} times the area of the layer below (${first(peel)}layer ${p.layer}, `
      + `${f1(p.below * pixelArea)} to ${f1(p.pixels * pixelArea)} mm², pixels ${p.xMin},${p.yMin} to ${p.xMax},${p.yMax}): a sudden large peel; tilt the model so the area grows gradually`);
  }
  if (thinWalls.count) {
    const t = thinWalls.list[0];
    lines.push(`${several(thinWalls.count, 'wall or pin', 'walls or pins')} narrower than ${checks.minWall_mm} mm (${checks.minWall_px} pixels) may not cure (${first(thinWalls)}${layers(t)}, `
      + `pixels ${t.xMin},${t.yMin} to ${t.xMax},${t.yMax}): thicken ${thinWalls.count === 1 ? 'it' : 'them'}`);
  }
  return lines;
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

module.exports = {
  buildSummary, describeStructure, noSolidPixel, findingWarnings,
};
