'use strict';
// The file the printer itself reads, for every printer whose format is not Pellix's layer file:
// the format module chosen by the profile, the grey levels it keeps, the job its writer is made
// with, the layer each encode is given, the preview and the totals it ends with.
const { jobSettings } = require('./printers');

// The format of Pellix printers: the layer file layerpack packs from the layer images.
const PELLIX = 'pellix';

// Resin figures used for the weight in the file when nothing else is known: a common
// acrylate resin is about 1.1 g/ml.
const DEFAULT_MATERIAL = { name: 'Standard resin', densityGPerMl: 1.1, costPerMl: 0 };

// Edge of the longest side of the preview made from the top view, in pixels: larger than any
// preview a format keeps (writers scale it down to theirs).
const PREVIEW_SIDE = 640;

// The format module of `printer`'s file, or null for a printer that takes the Pellix layer file.
function printFormatOf(printer) {
  if (!printer.format || printer.format === PELLIX) return null;
  // Loaded only for a printer that writes one: a Pellix run needs none of the format modules.
  const { formatById } = require('../io/printfiles');
  return formatById(printer.format);
}

// The grey levels of the layer images the run slices, for the format module `module` (null: the
// Pellix layer file, which takes every level): `antialias` when the format keeps that many, else
// the most the format keeps (black and white for a format of two grey values). Returns { antialias,
// warning } (warning null when nothing changed).
function levelsFor(module, version, antialias, choices, printerName) {
  if (!module || antialias === 1) return { antialias, warning: null };
  // `kept` counts the grey values the file keeps, black included; slicing at `antialias`
  // levels makes antialias + 1 of them.
  const kept = module.greyLevels(version, antialias);
  if (antialias < kept) return { antialias, warning: null };
  const fit = kept <= 2 ? 1 : Math.max(1, ...choices.filter((a) => a < kept));
  const what = fit === 1 ? 'black and white' : `${fit} grey levels`;
  const keeps = kept <= 2 ? 'black and white only' : `${kept} grey levels`;
  return {
    antialias: fit,
    warning: `${printerName}: its ${module.title} file keeps ${keeps}; slicing in ${what}, not --antialias ${antialias}`,
  };
}

// The job a writer is made with (`window`: the slicer's window of the print, for the size of
// the preview until the top view is known).
function jobOf(run, module, window, { version: packageVersion }) {
  const { printer } = run;
  return {
    printer,
    version: printer.formatVersion ?? module.defaultVersion,
    layerCount: run.layerCount,
    layerHeight: run.layerHeight,
    antialias: run.antialias,
    settings: jobSettings(printer, run.settings),
    // Black until the last layer is sliced: the top view needs every layer. The writers lay out
    // their previews from its size and take the pixels from the job when they finish.
    preview: blankPreview(window, printer),
    createdAt: new Date(),
    software: 'vatcore',
    softwareVersion: packageVersion,
    modelName: run.names.base,
    material: materialOf(run),
  };
}

// The resin the file names: the profile's material name, the run's density and its price per
// ml (0 without a price); the default figures where the run gives none.
function materialOf({ printer, resin }) {
  return {
    ...DEFAULT_MATERIAL,
    ...(printer.material !== undefined ? { name: printer.material } : {}),
    ...(resin ? { densityGPerMl: resin.density_g_ml, costPerMl: resin.pricePerLitre === null ? 0 : resin.pricePerLitre / 1000 } : {}),
  };
}

// The preview's size for a window of w × h pixels of the printer's pitches: the model's aspect
// seen from above (pixels may not be square), the longer side PREVIEW_SIDE.
function previewSize(w, h, printer) {
  const across = w * printer.pitch;
  const down = h * (printer.pitchY ?? printer.pitch);
  const scale = PREVIEW_SIDE / Math.max(across, down, 1e-9);
  return { width: Math.max(1, Math.round(across * scale)), height: Math.max(1, Math.round(down * scale)) };
}

function blankPreview(window, printer) {
  const { width, height } = previewSize(Math.max(1, window.w), Math.max(1, window.h), printer);
  const rgba = new Uint8Array(width * height * 4);
  for (let i = 3; i < rgba.length; i += 4) rgba[i] = 255;
  return { width, height, rgba };
}

// The model seen from above, shaded on black: each pixel of the preview takes the highest
// solid layer under its centre (`view`: { w, h, top } as the pictures take it, top 1-based, 0
// where nothing is solid), lighter the higher, so the shape and its heights both show.
function topPreview(view, layerCount, printer) {
  const preview = blankPreview(view, printer);
  const { width, height, rgba } = preview;
  for (let py = 0; py < height; py++) {
    const my = Math.min(view.h - 1, Math.floor(((py + 0.5) * view.h) / height));
    for (let px = 0; px < width; px++) {
      const mx = Math.min(view.w - 1, Math.floor(((px + 0.5) * view.w) / width));
      const layer = view.top[my * view.w + mx];
      if (layer === 0) continue;
      const v = Math.round(80 + 175 * (layer / Math.max(1, layerCount)));
      const i = (py * width + px) * 4;
      rgba[i] = v;
      rgba[i + 1] = v;
      rgba[i + 2] = v;
    }
  }
  return preview;
}

// Where a print's time goes, in seconds, from the job's settings (`settings`, as jobSettings
// gives them) for `layerCount` layers. Each layer rests with the light off (the resin settles),
// is exposed, then the plate lifts out of the resin film and comes back down: up by the lift
// height plus the second lift stage at the lift speed, back down the whole height at the
// retract speed. The first min(layerCount, bottomLayers) layers take the bottom exposure, rest,
// lift height and lift speed; the second stage and the retract speed are the same for all.
// Returns { total_s, bottomLayers, layers, bottomLayer, layer, lift_mm }: the bottom layers
// printed and the rest, the time of one layer of each ({ rest_s, exposure_s, lift_s,
// retract_s, total_s }), and the height each kind lifts.
function printTimeParts(settings, layerCount) {
  const s = settings;
  const second = s.secondLiftHeight || 0;
  const lift = { bottom: s.bottomLiftHeight + second, normal: s.liftHeight + second };
  const layerTime = (bottom) => {
    const height = bottom ? lift.bottom : lift.normal;
    const rest = bottom ? s.bottomLightOff : s.lightOff;
    const exposure = bottom ? s.bottomExposure : s.exposure;
    const up = height / ((bottom ? s.bottomLiftSpeed : s.liftSpeed) / 60);
    const down = height / (s.retractSpeed / 60);
    return {
      rest_s: rest, exposure_s: exposure, lift_s: up, retract_s: down, total_s: rest + exposure + up + down,
    };
  };
  const bottomLayers = Math.min(layerCount, s.bottomLayers);
  const bottomLayer = layerTime(true);
  const layer = layerTime(false);
  return {
    total_s: bottomLayers * bottomLayer.total_s + (layerCount - bottomLayers) * layer.total_s,
    bottomLayers,
    layers: layerCount - bottomLayers,
    bottomLayer,
    layer,
    lift_mm: lift,
  };
}

// The print time in seconds (see printTimeParts).
function printTime(settings, layerCount) {
  return printTimeParts(settings, layerCount).total_s;
}

// What a writer ends with: the resin (mm³ of the run) in ml and grams, the print time.
function totalsOf(job, resinMm3, win) {
  const volumeMl = resinMm3 / 1000;
  return {
    volumeMl,
    weightG: volumeMl * job.material.densityGPerMl,
    printTimeS: printTime(job.settings, job.layerCount),
    costPerMl: job.material.costPerMl,
    bounds: { x0: win.x0, y0: win.y0, x1: win.x0 + win.w, y1: win.y0 + win.h },
  };
}

// The layer a writer encodes, copied from the slot (the slot is written again two layers on,
// while the writer may still work on this one): the mask's grey bytes (0 or 255 in black and
// white: the slicer fills solid pixels with 255), the 32-bit words when the format takes them.
function layerFor(index, slot, module) {
  const layer = { index, grey: slot.mask.slice(), lit: slot.counts.solid };
  if (module.needsWords) layer.words = (slot.grey || slot.words).slice().buffer;
  return layer;
}

module.exports = {
  PELLIX, printFormatOf, levelsFor, jobOf, topPreview, totalsOf, printTime, printTimeParts, layerFor, DEFAULT_MATERIAL,
};
