'use strict';
// The interactive report of a sliced print: one self-contained "report.html" in the output
// folder, opened from disk. Its styles and script (lib/report/) are inlined and the summary is
// embedded; only the pictures and the layer images beside it are loaded, the layer images one
// at a time as they are shown.
const fs = require('node:fs');
const path = require('node:path');
const { heightColour } = require('./pictures');
const { writeFile } = require('../io/files');
const { OutputFolder } = require('../pipeline/outputs');
const { readSmallFile, parseJson } = require('../io/input');

const PAGE_DIR = __dirname;
const REPORT_NAME = 'report.html';

// The value of `key` in `object`, also under a name with a unit added ("resinVolume_mm3" for
// "resinVolume"); undefined when neither is there.
function field(object, key) {
  if (!object || typeof object !== 'object') return undefined;
  if (object[key] !== undefined) return object[key];
  const named = Object.keys(object).find((k) => k.startsWith(`${key}_`));
  return named === undefined ? undefined : object[named];
}

const numberOr = (v, fallback = null) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
// A list field: an array, or empty when the summary has something else there.
const listOr = (v, fallback = null) => (Array.isArray(v) ? v : fallback);
// Text from a summary value of any type (String() throws on an object whose toString is data).
const text = (v) => (typeof v === 'string' ? v : typeof v === 'number' || typeof v === 'boolean' ? String(v) : JSON.stringify(v) ?? '');
// The layers a print can have (the analyses and the per-layer formats index them in 16 bits).
const MAX_LAYERS = 65535;

// The sorted 1-based layer numbers as text: "3, 7–9, 12".
function layerRanges(layers) {
  const parts = [];
  for (let i = 0; i < layers.length; i++) {
    let j = i;
    while (j + 1 < layers.length && layers[j + 1] === layers[j] + 1) j++;
    parts.push(j === i ? `${layers[i]}` : `${layers[i]}–${layers[j]}`);
    i = j;
  }
  return parts.join(', ');
}

// The island, support and figure data the page shows, read from a summary whatever the units
// in its field names; lists a stage left out are null, and so are the floating groups, the
// support structure, the print time, the resin's mass and cost and the pre-print checks of a
// summary that has none.
function reportData(summary, dir) {
  const layers = layerCount(summary, dir);
  return {
    ...modelFigures(summary),
    layers,
    layerHeight: numberOr(field(summary, 'layerHeight'), 0),
    resinVolume: numberOr(field(summary, 'resinVolume')),
    bases: numberOr(field(summary, 'bases')),
    window: printWindow(summary),
    islands: islandList(field(summary, 'islands')),
    ...supportList(field(summary, 'supports')),
    ...meshFigures(field(summary, 'mesh')),
    layerAreas: layerAreas(field(summary, 'layerAreas'), layers),
    milliseconds: stageTimes(summary),
    ...missingImages(dir, layers),
    pictures: { top: picture(summary, dir, 'topView', 'top-view.png'), side: picture(summary, dir, 'sideView', 'side-view.png') },
    heightStops: [0, 0.25, 0.5, 0.75, 1].map(heightColour),
    ...floatingFigures(summary),
    ...structureFigures(summary, dir),
    printTime: printTimeFigures(summary),
    resin: resinFigures(field(summary, 'resin')),
    checks: checkFigures(field(summary, 'checks')),
  };
}

// The summary's layer count; throws for a summary without one or with one no print can have.
function layerCount(summary, dir) {
  const layers = field(summary, 'layers') ?? field(summary, 'layerCount');
  if (typeof layers !== 'number') throw new Error(`${path.join(dir, 'summary.json')} has no layer count`);
  if (!(Number.isInteger(layers) && layers >= 0 && layers <= MAX_LAYERS)) {
    throw new Error(`${path.join(dir, 'summary.json')} gives ${layers} layers: a print has a whole number of layers, at most ${MAX_LAYERS}`);
  }
  return layers;
}

// An object field as it is, or {} for anything else there.
const entry = (s) => (s && typeof s === 'object' ? s : {});

// The model's file name, its triangles and size, and the printer's name and screen.
function modelFigures(summary) {
  const model = field(summary, 'model');
  const printer = field(summary, 'printer') || {};
  return {
    model: typeof model === 'string' ? path.basename(model) : 'model',
    triangles: numberOr(field(summary, 'triangles')),
    size: Array.isArray(field(summary, 'size')) ? field(summary, 'size') : null,
    printer: {
      name: text(field(printer, 'name') ?? ''),
      width: numberOr(field(printer, 'width'), 0),
      height: numberOr(field(printer, 'height'), 0),
      pitch: numberOr(field(printer, 'pitch'), 0),
      // The height of a row, where pixels are not square.
      pitchY: numberOr(field(printer, 'pitchY'), numberOr(field(printer, 'pitch'), 0)),
    },
    printFile: printFileFigures(field(summary, 'printFile')),
  };
}

// The printer's file the run wrote: { name, title, bytes }, or null for a summary without one.
function printFileFigures(file) {
  if (!file || typeof file !== 'object' || typeof file.name !== 'string') return null;
  return { name: file.name, title: text(file.title ?? file.format ?? ''), bytes: numberOr(file.bytes) };
}

// The screen box the print covers, as the summary has it; null without one.
function printWindow(summary) {
  const w = field(summary, 'window');
  return w && typeof w === 'object' && !Array.isArray(w) ? w : null;
}

// The islands with their pixel counts and boxes; null when the stage was left out.
function islandList(islandsIn) {
  if (!Array.isArray(islandsIn)) return null;
  return islandsIn.map((s) => {
    const e = entry(s);
    return {
      layer: numberOr(field(s, 'layer'), 1),
      pixels: numberOr(field(s, 'numPixel'), 0),
      xMin: numberOr(e.xMin, 0),
      yMin: numberOr(e.yMin, 0),
      xMax: numberOr(e.xMax, 0),
      yMax: numberOr(e.yMax, 0),
    };
  });
}

// { supports, supportsForIslands } from the summary's supports: a list, or an object holding
// the list and the count of those under islands.
function supportList(supportsIn) {
  const list = Array.isArray(supportsIn) ? supportsIn : field(supportsIn, 'list');
  return {
    supports: Array.isArray(list)
      ? list.map(entry).map((s) => ({
        x: numberOr(s.x, 0), y: numberOr(s.y, 0), z: numberOr(s.z, 1), island: Boolean(s.isMinima), standsOn: numberOr(s.standsOn, 0),
      }))
      : null,
    supportsForIslands: numberOr(field(supportsIn, 'forIslands')),
  };
}

// { meshWarnings, hullVolume } of the mesh check; both null when it was left out.
function meshFigures(mesh) {
  const checked = mesh && typeof mesh === 'object';
  return {
    meshWarnings: checked ? listOr(field(mesh, 'warnings'), []).map(text) : null,
    hullVolume: checked ? numberOr(field(mesh, 'hullVolume')) : null,
  };
}

// The lit area of each layer; null unless there is one number or other value per layer.
function layerAreas(areas, layers) {
  return Array.isArray(areas) && areas.length === layers ? areas.map((a) => numberOr(a, 0)) : null;
}

// The milliseconds per stage and in total, the numbers only. Stage times come as { stage: ms,
// total } as older summaries have them, or as the wall time of the run and the busy time per
// stage.
function stageTimes(summary) {
  const times = entry(field(summary, 'time'));
  const milliseconds = entry(field(summary, 'milliseconds')
    || (times.stagesBusy ? { ...entry(times.stagesBusy), ...(numberOr(times.wall) !== null ? { total: times.wall } : {}) } : {}));
  return Object.fromEntries(Object.entries(milliseconds).filter(([, v]) => numberOr(v) !== null));
}

// { missing, missingText }: the layers without an image in dir/layers, as numbers and ranges.
function missingImages(dir, layers) {
  const missing = [];
  for (let n = 1; n <= layers; n++) if (!fs.existsSync(path.join(dir, 'layers', `${n}.png`))) missing.push(n);
  return { missing, missingText: layerRanges(missing) };
}

// The file name of a picture beside the report: the one the summary's outputs name under `key`,
// else `name`; null when it is not there.
function picture(summary, dir, key, name) {
  const given = field(field(summary, 'outputs'), key);
  const file = typeof given === 'string' ? path.basename(given) : name;
  return fs.existsSync(path.join(dir, file)) ? file : null;
}

// { printable, floatingGroups, floating }: whether every layer rests on the one below, and the
// groups resting on nothing (their count, and the ones listed).
function floatingFigures(summary) {
  const floatingIn = field(summary, 'floating');
  const floating = Array.isArray(floatingIn) ? floatingIn.map(entry).map(floatingGroup) : null;
  const printable = field(summary, 'printable');
  return {
    printable: typeof printable === 'boolean' ? printable : null,
    floatingGroups: numberOr(field(summary, 'floatingGroups'), floating ? floating.length : null),
    floating,
  };
}

// { elevation, modelResin, supportResin, supportStructure, supportsStl }: the print's
// elevation, its resin split, the support structure and the name of its mesh, linked only when
// the summary lists it and it is beside the report.
function structureFigures(summary, dir) {
  const structure = field(summary, 'supportStructure');
  const stl = field(field(summary, 'outputs'), 'supportsStl');
  const stlName = typeof stl === 'string' ? path.basename(stl) : null;
  return {
    elevation: numberOr(field(summary, 'elevation')),
    modelResin: numberOr(field(summary, 'modelResin')),
    supportResin: numberOr(field(summary, 'supportResin')),
    supportStructure: structure && typeof structure === 'object' && !Array.isArray(structure) ? supportStructure(structure) : null,
    supportsStl: stlName && fs.existsSync(path.join(dir, stlName)) ? stlName : null,
  };
}

// The box of a summary entry (maxima exclusive) held with inclusive maxima as the islands' are.
function boxOf(s) {
  const xMin = numberOr(s.xMin, 0);
  const yMin = numberOr(s.yMin, 0);
  return {
    xMin, yMin, xMax: Math.max(xMin, numberOr(s.xMax, xMin + 1) - 1), yMax: Math.max(yMin, numberOr(s.yMax, yMin + 1) - 1),
  };
}

// A floating group of the summary, its box held with inclusive maxima as the islands' are.
function floatingGroup(s) {
  return {
    layer: numberOr(field(s, 'layer'), 1),
    height: numberOr(field(s, 'height')),
    x: numberOr(s.x, 0),
    y: numberOr(s.y, 0),
    pixels: numberOr(field(s, 'numPixel'), 0),
    area: numberOr(field(s, 'area')),
    ...boxOf(s),
  };
}

// The settings of the support structure and, when it was built, what it holds; numbers that
// are absent are null.
function supportStructure(s) {
  const sizesIn = field(s, 'sizes');
  const sizes = sizesIn && typeof sizesIn === 'object' && !Array.isArray(sizesIn) ? sizesIn : {};
  const counts = ['points', 'tips', 'pillars', 'pillarsOnModel', 'braces', 'bases', 'padPieces', 'triangles'];
  return {
    mode: text(field(s, 'mode') ?? 'none'),
    density: numberOr(field(s, 'density')),
    supportArea: numberOr(field(s, 'supportArea')),
    elevation: numberOr(field(s, 'elevation')),
    pad: field(s, 'pad') === true,
    sizes: Object.fromEntries(Object.keys(sizes).map((k) => [k.replace(/_.*$/, ''), numberOr(sizes[k])]).filter(([, v]) => v !== null)),
    built: numberOr(field(s, 'points')) !== null,
    ...Object.fromEntries(counts.map((k) => [k, numberOr(field(s, k))])),
    volume: numberOr(field(s, 'volume')),
    time: numberOr(field(s, 'time')),
  };
}

// The time a layer takes, in seconds: its parts and their sum; null without a total.
function layerTime(t) {
  const parts = Object.fromEntries(['rest', 'exposure', 'lift', 'retract', 'total'].map((k) => [k, numberOr(field(t, k))]));
  return parts.total === null ? null : parts;
}

// The print's time on the printer: its total in seconds and, when the summary splits it, the
// count and time of the bottom layers and of the rest; null for a summary without one.
function printTimeFigures(summary) {
  const t = field(summary, 'printTime');
  const given = entry(Array.isArray(t) ? null : t);
  const total = numberOr(field(given, 'total'), numberOr(typeof t === 'number' ? t : summary.printTime_s));
  if (total === null) return null;
  const lift = entry(field(given, 'lift'));
  return {
    total,
    bottomLayers: numberOr(given.bottomLayers, 0),
    layers: numberOr(given.layers, 0),
    bottomLayer: layerTime(entry(given.bottomLayer)),
    layer: layerTime(entry(given.layer)),
    lift: { bottom: numberOr(lift.bottom), normal: numberOr(lift.normal) },
  };
}

// Volume (ml), mass (g) and cost of some resin; null unless it has a volume.
function resinAmount(r) {
  const volume = numberOr(field(r, 'volume'));
  return volume === null ? null : { volume, mass: numberOr(field(r, 'mass')), cost: numberOr(field(r, 'cost')) };
}

// The resin the print takes, its mass and cost (null without a price), the model's and the
// supports' apart; null for a summary without it.
function resinFigures(r) {
  const total = resinAmount(r);
  if (!total) return null;
  return {
    ...total,
    density: numberOr(field(r, 'density')),
    pricePerLitre: numberOr(field(r, 'pricePerLitre')),
    model: resinAmount(entry(field(r, 'model'))),
    supports: resinAmount(entry(field(r, 'supports'))),
  };
}

// What is read of each finding: its layers and heights, figures and box (maxima inclusive), and
// `layer`, the layer a click on it goes to.
const layerSpan = (s) => {
  const firstLayer = numberOr(s.firstLayer, 1);
  return {
    firstLayer, lastLayer: numberOr(s.lastLayer, firstLayer), from: numberOr(field(s, 'from')), to: numberOr(field(s, 'to')), ...boxOf(s),
  };
};
const FINDINGS = {
  traps: (s) => {
    const d = entry(s.drain);
    const drain = numberOr(d.layer) === null ? null
      : { layer: d.layer, x: numberOr(d.x, 0), y: numberOr(d.y, 0), height: numberOr(field(d, 'height')) };
    const span = layerSpan(s);
    return { ...span, volume: numberOr(field(s, 'volume')), drain, layer: drain ? drain.layer : span.firstLayer };
  },
  cups: (s) => {
    const span = layerSpan(s);
    const maxAreaLayer = numberOr(s.maxAreaLayer, span.firstLayer);
    return { ...span, area: numberOr(field(s, 'area')), volume: numberOr(field(s, 'volume')), maxAreaLayer, layer: maxAreaLayer };
  },
  peel: (s) => ({
    layer: numberOr(s.layer, 1),
    height: numberOr(field(s, 'height')),
    area: numberOr(field(s, 'area')),
    below: numberOr(field(s, 'below')),
    factor: numberOr(s.factor),
    ...boxOf(s),
  }),
  thin: (s) => {
    const span = layerSpan(s);
    return { ...span, pixels: numberOr(s.pixels, 0), layer: span.firstLayer };
  },
};

// The pre-print checks: 'skipped' when the run left them out, null for a summary without them,
// else their settings and, per kind, { count, list } (null for a kind the summary lacks).
function checkFigures(checks) {
  if (checks === 'skipped') return 'skipped';
  if (!checks || typeof checks !== 'object' || Array.isArray(checks)) return null;
  const s = entry(checks.settings);
  const found = Object.fromEntries(Object.entries(FINDINGS).map(([kind, read]) => {
    const k = checks[kind];
    if (!k || typeof k !== 'object') return [kind, null];
    const list = listOr(k.list, []).map(entry).map(read);
    return [kind, { count: numberOr(k.count, list.length), list }];
  }));
  return {
    settings: {
      minWall: numberOr(s.minWall_mm ?? s.minWall),
      minWallPx: numberOr(s.minWall_px),
      peelFactor: numberOr(s.peelFactor),
      peelMinArea: numberOr(field(s, 'peelMinArea')),
      minTrapVolume: numberOr(field(s, 'minTrapVolume')),
      minCupArea: numberOr(field(s, 'minCupArea')),
    },
    ...found,
  };
}

// The largest summary.json read (a summary of 65535 layers with thousands of islands and
// supports takes a few megabytes), and how deep its JSON may nest.
const SUMMARY_LIMIT = { bytes: 256 * 1024 * 1024, depth: 32 };

// The summary object in the output folder `dir`; throws a one-line Error for a folder that is
// no output folder, a summary.json that is not a regular file or is too large, too deep or not
// a JSON object.
function readSummary(dir) {
  const file = path.join(dir, 'summary.json');
  if (!fs.existsSync(dir) || !fs.statSync(dir).isDirectory()) throw new Error(`${dir} is not a folder`);
  if (!fs.existsSync(file)) throw new Error(`${dir} has no summary.json: not an output folder of vatcore slice`);
  const bytes = readSmallFile(file, { limit: SUMMARY_LIMIT.bytes, what: 'a summary' });
  let summary;
  try {
    summary = parseJson(bytes.toString('utf8'), file, SUMMARY_LIMIT.depth);
  } catch (e) {
    throw new Error(`${file} cannot be read: ${e.message.replace(`${file} is not JSON: `, '').replace(`${file} `, 'it ')}`);
  }
  if (!summary || typeof summary !== 'object' || Array.isArray(summary)) throw new Error(`${file} holds no summary object`);
  return summary;
}

// JSON that may stand inside a <script> element: no "</script>" or HTML comment can form.
const scriptJson = (value) => JSON.stringify(value)
  .replace(/</g, '\\u003c').replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');

// The files of the page's script, in the order they are inlined. They share one function
// scope: data.js, whose constants the others read, comes first; main.js, which wires the input
// and starts the page, last.
const VIEW_FILES = ['data.js', 'format.js', 'figures.js', 'lists.js', 'layer-view.js', 'plot.js', 'main.js'];

// The page's script: the view files one after the other inside one strict function.
function pageScript(read) {
  const files = VIEW_FILES.map((name) => read(path.join('view', name)));
  return `'use strict';\n(() => {\n${files.join('\n')}})();\n`;
}

// The page's text for `data`, with the styles and script inlined.
function reportHtml(data) {
  const read = (name) => fs.readFileSync(path.join(PAGE_DIR, name), 'utf8');
  const parts = {
    TITLE: `${data.model} · report`.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`),
    STYLE: read('report.css'),
    SCRIPT: pageScript(read).replace(/<\/script/gi, '<\\/script'),
    DATA: scriptJson(data),
  };
  return read('page.html').replace(/\{\{(TITLE|STYLE|SCRIPT|DATA)\}\}/g, (_, key) => parts[key]);
}

// Writes "report.html" into the output folder `dir` from `summary` (read from its
// summary.json when not given). Returns { file, layers, missing: [layer numbers without an
// image], missingText }; throws a one-line Error for a folder that is no output folder. Within a
// run of vatcore slice, `folder` is the run's OutputFolder, which has listed the report among
// its outputs; alone, the report takes the folder's lock, replaces only a report.html that
// vatcore wrote and adds it to the list of outputs.
function writeReport(dir, summary, folder = null) {
  dir = path.resolve(dir);
  if (summary === undefined) summary = readSummary(dir);
  const data = reportData(summary, dir);
  const file = path.join(dir, REPORT_NAME);
  // Written new in the private folder, then renamed into place: a report.html is always whole.
  const own = folder ? null : new OutputFolder(dir, 'slice', { make: false });
  try {
    if (own) {
      own.clear([REPORT_NAME], [], { all: false });
      own.makePrivate();
    }
    const into = folder || own;
    writeFile(into.temp(REPORT_NAME), reportHtml(data));
    if (own) own.writeList([REPORT_NAME]);
    into.place([REPORT_NAME]);
  } finally {
    own?.close();
  }
  return { file, layers: data.layers, missing: data.missing, missingText: data.missingText };
}

module.exports = {
  writeReport, readSummary, reportData, layerRanges, REPORT_NAME,
};
