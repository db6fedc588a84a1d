'use strict';
// report.html in a real browser (Debian's chromium, headless, driven by puppeteer-core): the
// reports of the sample model and of a floating block, opened from disk. The figures shown
// against summary.json, the slider and the keys against the layer image shown, the island list
// and the lit-area plot against the layer they go to, zoom, dark and light, the missing-layer
// note, and a screenshot that is not blank. Then reports of written summaries: one with two
// floating groups and built supports, one with the print time, resin and pre-print findings,
// and one without those fields.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { spawnSync } = require('node:child_process');
const { PNG } = require('pngjs');
const { box, sampleModel } = require('./fixtures/shapes');
const { writeBinaryStl } = require('../lib/io/stl');
const addons = require('..');
const { writeReport } = require('../lib/report');
const { PRINT_CHECKS } = require('./fixtures/print-checks');

const BIN = path.join(__dirname, '..', 'bin', 'vatcore.js');
const CHROMIUM = process.env.VATCORE_CHROMIUM || '/usr/bin/chromium';
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-report-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

const allBuilt = ['meshkit', 'minimascan', 'supportscan', 'rasterpack'].every((a) => addons[a]);
const needsAll = allBuilt ? {} : { skip: 'an addon is not built' };

// The browser runs with this process's environment less the sanitizer runtimes that the
// sanitized test run preloads into Node: chromium is not built for them.
const browserEnv = () => Object.fromEntries(Object.entries(process.env)
  .filter(([k]) => k !== 'LD_PRELOAD' && !/^(ASAN|UBSAN|LSAN|MSAN|TSAN)_OPTIONS$/.test(k)));

function vatcore(...args) {
  const r = spawnSync(process.execPath, [BIN, ...args], { encoding: 'utf8', cwd: dir });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

// Slices `corners` for a Pellix10 into dir/name; returns the summary and the printed lines.
function slice(name, corners, layerHeight) {
  const model = path.join(dir, `${name}.stl`);
  writeBinaryStl(model, Float32Array.from(corners));
  const out = path.join(dir, name);
  const r = vatcore('slice', model, '--printer', 'Pellix10', '--layer-height', String(layerHeight), '--format', 'none', '--supports', 'none', '--out', out);
  assert.equal(r.status, 0, r.stderr);
  const summary = JSON.parse(fs.readFileSync(path.join(out, 'summary.json'), 'utf8'));
  return { out, summary, lines: r.stdout.trim().split('\n') };
}

let browser = null;
async function openReport(out) {
  if (!browser) {
    assert.ok(fs.existsSync(CHROMIUM), `${CHROMIUM} is missing: bash scripts/setup.sh installs the chromium package`);
    const puppeteer = require('puppeteer-core');
    browser = await puppeteer.launch({
      executablePath: CHROMIUM, headless: true, env: browserEnv(), args: ['--no-sandbox', '--disable-gpu'],
    });
  }
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(pathToFileURL(path.join(out, 'report.html')).href);
  await page.waitForSelector('body[data-ready]', { timeout: 5000 });
  page.errors = errors;
  return page;
}
test.after(async () => { await browser?.close(); });

const figure = (page, key) => page.$eval(`[data-figure="${key}"]`, (e) => e.textContent);

// The layer the page shows: slider, label and the layer image, once that image has loaded.
async function shown(page) {
  await page.waitForFunction(() => {
    const img = document.getElementById('layer-image');
    return img.hidden || (img.complete && img.naturalWidth > 0);
  }, { timeout: 5000 });
  return page.evaluate(() => {
    const img = document.getElementById('layer-image');
    const rect = img.getBoundingClientRect();
    return {
      slider: Number(document.getElementById('slider').value),
      label: document.getElementById('layer-label').textContent,
      src: img.hidden ? null : img.getAttribute('src'),
      natural: [img.naturalWidth, img.naturalHeight],
      rect: [rect.width, rect.height],
      note: document.getElementById('layer-note').hidden ? null : document.getElementById('layer-note').textContent,
    };
  });
}

// A screenshot that shows something: many colours, and lit layer pixels in the viewer.
async function checkScreenshot(page, file) {
  await page.screenshot({ path: file });
  const png = PNG.sync.read(fs.readFileSync(file));
  const colours = new Set();
  for (let i = 0; i < png.data.length; i += 4 * 7) colours.add(png.data.readUInt32BE(i));
  assert.ok(colours.size > 40, `${colours.size} colours in the screenshot`);
  const view = await page.$eval('#view', (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; });
  let lit = 0;
  for (let y = Math.ceil(view[1]); y < view[1] + view[3]; y += 2) {
    for (let x = Math.ceil(view[0]); x < view[0] + view[2]; x += 2) if (png.data[(y * png.width + x) * 4] > 200) lit++;
  }
  assert.ok(lit > 50, `${lit} lit pixels in the layer viewer`);
}

test('the sample model\'s report: figures, slider and keys, island list, plot, zoom, dark and light', needsAll, async () => {
  const { out, summary, lines } = slice('sample', sampleModel(), 0.5);
  assert.equal(lines.at(-1), `report: ${path.join(out, 'report.html')}`, 'the run ends with the report\'s path');
  const N = summary.layers;
  const page = await openReport(out);

  assert.match(await figure(page, 'layers'), new RegExp(`^${N} of 0\\.5 mm`));
  assert.equal(await figure(page, 'height'), `${(N * 0.5).toFixed(2)} mm`);
  assert.match(await figure(page, 'resin'), new RegExp(`^${(summary.resinVolume_mm3 / 1000).toFixed(3)} ml`));
  assert.equal(await figure(page, 'supports'), `${summary.supports.count} (${summary.supports.forIslands} under islands)`);
  assert.equal(await figure(page, 'islands'), String(summary.islands.length));
  const warnings = await figure(page, 'mesh-warnings');
  if (summary.mesh.warnings.length === 0) assert.equal(warnings, 'none');
  for (const w of summary.mesh.warnings) assert.ok(warnings.includes(w), `mesh warning ${w}`);
  const stages = await page.$$eval('#times tr', (rows) => rows.map((r) => r.dataset.stage));
  assert.deepEqual(stages.sort(), Object.keys(summary.time_ms.stagesBusy).sort());

  // Opens on layer 1, at the printer's pixel aspect.
  let now = await shown(page);
  assert.equal(now.slider, 1);
  assert.equal(now.src, 'layers/1.png');
  assert.deepEqual(now.natural, [summary.printer.width, summary.printer.height]);
  assert.ok(Math.abs(now.rect[0] / now.rect[1] - summary.printer.width / summary.printer.height) < 1e-3, `shown ${now.rect}`);

  // The slider, then the keys, each landing on the layer whose image is shown.
  await page.$eval('#slider', (s) => { s.value = '7'; s.dispatchEvent(new Event('input')); });
  now = await shown(page);
  assert.deepEqual([now.slider, now.src], [7, 'layers/7.png']);
  assert.match(now.label, new RegExp(`^Layer 7 / ${N} · 3\\.50 mm`));
  for (const [key, layer] of [['ArrowRight', 8], ['ArrowUp', 9], ['ArrowLeft', 8], ['PageUp', 18], ['End', N], ['ArrowRight', N], ['PageDown', N - 10], ['Home', 1], ['ArrowDown', 1]]) {
    await page.keyboard.press(key);
    now = await shown(page);
    assert.deepEqual([now.slider, now.src], [layer, `layers/${layer}.png`], `after ${key}`);
  }

  // With the slider focused a key is still one step, not the slider's own step as well.
  await page.focus('#slider');
  await page.keyboard.press('ArrowRight');
  assert.equal((await shown(page)).slider, 2);

  // The island list jumps to the island's first layer.
  const island = summary.islands[0];
  await page.click('#island-list button');
  now = await shown(page);
  assert.deepEqual([now.slider, now.src], [island.layer, `layers/${island.layer}.png`]);
  assert.match(await page.$eval('#layer-details', (e) => e.textContent), /1 island starts here/);

  // The plot: a click at its right end goes to the last layer, at its left end to the first.
  const plot = await page.$eval('#plot', (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; });
  for (const [x, layer] of [[plot[0] + plot[2] - 2, N], [plot[0] + 3, 1]]) {
    await page.mouse.click(x, plot[1] + plot[3] / 2);
    assert.equal((await shown(page)).slider, layer);
  }

  // Zoom in at the centre of the viewer with the wheel, then pan by dragging.
  const before = (await shown(page)).rect[0];
  const view = await page.$eval('#view', (e) => { const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; });
  await page.mouse.move(view[0], view[1]);
  await page.mouse.wheel({ deltaY: -400 });
  const zoomed = await page.$eval('#layer-image', (e) => e.getBoundingClientRect().width);
  assert.ok(zoomed > before * 1.5, `zoomed from ${before} to ${zoomed} px`);
  const left = await page.$eval('#layer-image', (e) => e.getBoundingClientRect().left);
  await page.mouse.down();
  await page.mouse.move(view[0] + 60, view[1] + 10, { steps: 3 });
  await page.mouse.up();
  assert.equal(Math.round(await page.$eval('#layer-image', (e) => e.getBoundingClientRect().left) - left), 60);

  // Readable in both schemes: dark text on a light page, light text on a dark one.
  const luminance = (rgb) => { const [r, g, b] = rgb.match(/\d+/g).map(Number); return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
  for (const [scheme, backgroundDark] of [['light', false], ['dark', true]]) {
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
    const [bg, fg] = await page.evaluate(() => [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).color]);
    assert.equal(luminance(bg) < 80, backgroundDark, `${scheme}: background ${bg}`);
    assert.ok(Math.abs(luminance(bg) - luminance(fg)) > 150, `${scheme}: ${fg} on ${bg}`);
    // The switch turns the page to the other scheme.
    await page.click('#theme');
    const switched = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(luminance(switched) < 80, !backgroundDark, `${scheme} switched: background ${switched}`);
    await page.evaluate(() => delete document.documentElement.dataset.theme);
  }

  await page.click('#island-list button');
  await shown(page);
  await checkScreenshot(page, path.join(dir, 'sample-report.png'));
  assert.deepEqual(page.errors, []);
});

test('a floating block\'s report: the island is listed, and layer images removed afterwards are named', needsAll, async () => {
  // A 10 × 10 mm plate and, 2 mm above it, a 4 × 4 mm block touching nothing: an island at layer 13.
  const { out, summary } = slice('floating', [...box(0, 0, 0, 10, 10, 1), ...box(3, 3, 3, 7, 7, 5)], 0.25);
  assert.deepEqual(summary.islands.map((s) => s.layer), [13]);
  let page = await openReport(out);
  assert.equal(await figure(page, 'islands'), '1');
  await page.click('#island-list button');
  let now = await shown(page);
  assert.deepEqual([now.slider, now.src, now.note], [13, 'layers/13.png', null]);
  await checkScreenshot(page, path.join(dir, 'floating-report.png'));
  await page.close();

  for (const n of [5, 6, 7, 20]) fs.rmSync(path.join(out, 'layers', `${n}.png`));
  const r = vatcore('report', out);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, `missing layer images (4 of 20): 5–7, 20\nreport: ${path.join(out, 'report.html')}\n`);
  page = await openReport(out);
  assert.equal(await page.$eval('#missing', (e) => (e.hidden ? null : e.textContent)), 'Missing layer images (4 of 20): 5–7, 20');
  await page.$eval('#slider', (s) => { s.value = '6'; s.dispatchEvent(new Event('input')); });
  now = await shown(page);
  assert.deepEqual([now.slider, now.src, now.note], [6, null, 'Layer 6: layers/6.png is missing']);
  await page.keyboard.press('ArrowUp');
  now = await shown(page);
  assert.deepEqual([now.slider, now.src, now.note], [7, null, 'Layer 7: layers/7.png is missing']);
  await page.keyboard.press('ArrowUp');
  now = await shown(page);
  assert.deepEqual([now.slider, now.src, now.note], [8, 'layers/8.png', null]);
  assert.deepEqual(page.errors, []);
});

// An output folder written by hand: `summary` and its layers as 40 × 30 images, each lit in
// its middle, with a supports.stl beside them whether the summary lists it or not.
function writtenFolder(name, summary) {
  const out = path.join(dir, name);
  fs.mkdirSync(path.join(out, 'layers'), { recursive: true });
  fs.writeFileSync(path.join(out, 'summary.json'), JSON.stringify(summary));
  fs.writeFileSync(path.join(out, 'supports.stl'), '');
  const png = new PNG({ width: 40, height: 30, colorType: 0 });
  for (let y = 0; y < 30; y++) for (let x = 0; x < 40; x++) png.data.fill(x > 8 && x < 32 && y > 6 && y < 24 ? 255 : 0, (y * 40 + x) * 4, (y * 40 + x) * 4 + 3);
  png.data.forEach((_, i) => { if (i % 4 === 3) png.data[i] = 255; });
  for (let n = 1; n <= summary.layers; n++) fs.writeFileSync(path.join(out, 'layers', `${n}.png`), PNG.sync.write(png));
  writeReport(out, summary);
  return out;
}

const OLD_SUMMARY = {
  model: 'part.stl',
  printer: { name: 'Small', width: 40, height: 30, pitch: 0.05 },
  layerHeight_mm: 0.05,
  layers: 4,
  resinVolume_mm3: 150.6,
  layerAreas_mm2: [1, 1, 1, 1],
  window: { x0: 0, y0: 0, w: 40, h: 30 },
  islands: [],
  supports: { count: 0, forIslands: 0, list: [] },
};
const FLOATING = [
  { layer: 3, height_mm: 0.125, x: 5, y: 5, numPixel: 16, area_mm2: 0.04, xMin: 3, yMin: 3, xMax: 7, yMax: 7 },
  { layer: 3, height_mm: 0.125, x: 30, y: 20, numPixel: 9, area_mm2: 0.0225, xMin: 29, yMin: 19, xMax: 32, yMax: 22 },
];
const UNPRINTABLE = {
  ...OLD_SUMMARY,
  modelResin_mm3: 120.6,
  supportResin_mm3: 30,
  printable: false,
  floatingGroups: 2,
  floating: FLOATING,
  elevation_mm: 3,
  supportStructure: {
    mode: 'islands', density: 1, supportArea_mm2: 2, elevation_mm: 3, pad: true, sizes: { contactDiameter: 0.4 },
    points: 5, tips: 5, pillars: 4, pillarsOnModel: 1, braces: 2, bases: 3, padPieces: 1, triangles: 900, volume_mm3: 30, time_ms: 7,
  },
  outputs: { supportsStl: 'supports.stl' },
};

// Where the overlay shows the floating groups' colour: at the middle of each box's left edge
// (its frame lies 4 screen pixels outside the box), and in all.
function floatingFrames(page, boxes) {
  return page.evaluate((groups) => {
    const overlay = document.getElementById('overlay');
    const img = document.getElementById('layer-image').getBoundingClientRect();
    const view = overlay.getBoundingClientRect();
    const scale = img.width / 40;
    const pixels = overlay.getContext('2d').getImageData(0, 0, overlay.width, overlay.height).data;
    const isFloating = (i) => pixels[i + 3] > 150 && pixels[i] > 150 && pixels[i + 1] < 140 && pixels[i + 2] > 200;
    const near = (x, y) => {
      for (let dy = -2; dy <= 2; dy++) {
        for (let dx = -2; dx <= 2; dx++) if (isFloating(((Math.round(y) + dy) * overlay.width + Math.round(x) + dx) * 4)) return true;
      }
      return false;
    };
    let all = 0;
    for (let i = 0; i < pixels.length; i += 4) if (isFloating(i)) all++;
    const framed = groups.map((s) => near(img.left - view.left + s.xMin * scale - 4, img.top - view.top + ((s.yMin + s.yMax) / 2) * scale));
    return { framed, all };
  }, boxes);
}

test('a summary with two floating groups: NO, the list of two, their boxes on their layer, the supports\' figures and mesh', async () => {
  const page = await openReport(writtenFolder('unprintable', UNPRINTABLE));
  assert.equal(await figure(page, 'printable'), 'NO: 2 floating groups');
  assert.equal(await page.$eval('[data-figure="printable"]', (e) => e.className), 'warn');
  assert.equal(await figure(page, 'support-structure'), 'islands · density 1 · elevated 3.00 mm · pad');
  assert.equal(await figure(page, 'support-parts'), '5 tips · 4 pillars (1 on the model) · 2 braces · pad of 1 piece');
  assert.equal(await figure(page, 'resin-split'), 'model 0.121 ml · supports 0.030 ml');
  assert.equal(await page.$eval('[data-figure="supports-stl"] a', (a) => a.getAttribute('href')), 'supports.stl');
  assert.equal(await page.$eval('#floating-title', (e) => e.textContent), 'Floating groups (2)');
  assert.deepEqual(await page.$$eval('#floating-list button', (b) => b.map((e) => e.textContent)),
    ['Layer 3 · 0.125 mm · 0.04 mm²', 'Layer 3 · 0.125 mm · 0.02 mm²']);
  assert.equal(await page.$eval('#legend', (e) => e.hidden), false);

  // Layer 1 has no floating group; the second in the list goes to layer 3, where both are framed.
  assert.deepEqual(await floatingFrames(page, FLOATING), { framed: [false, false], all: 0 });
  await page.click('#floating-list li:nth-child(2) button');
  const now = await shown(page);
  assert.deepEqual([now.slider, now.src], [3, 'layers/3.png']);
  assert.match(await page.$eval('#layer-details', (e) => e.textContent), /2 floating groups here/);
  assert.deepEqual((await floatingFrames(page, FLOATING)).framed, [true, true]);
  await page.keyboard.press('ArrowDown');
  await shown(page);
  assert.equal((await floatingFrames(page, FLOATING)).all, 0, 'layer 2 has no frame of a floating group');

  // The plot marks layer 3 in the floating groups' colour, and no other layer.
  const marked = await page.evaluate(() => {
    const plot = document.getElementById('plot');
    const colour = getComputedStyle(document.documentElement).getPropertyValue('--floating').trim().match(/[0-9a-f]{2}/gi).map((h) => parseInt(h, 16));
    const g = plot.getContext('2d');
    const ratio = plot.width / plot.clientWidth;
    const span = plot.clientWidth - 44 - 10;
    return [1, 2, 3, 4].map((layer) => {
      const x = Math.round((44 + ((layer - 0.5) / 4) * span) * ratio);
      const p = g.getImageData(x - 1, Math.round(14 * ratio), 3, 1).data;
      return [0, 4, 8].some((i) => colour.every((c, k) => Math.abs(p[i + k] - c) < 40));
    });
  });
  assert.deepEqual(marked, [false, false, true, false]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Whether the overlay shows `rgb` (within 40 a channel) near each of `points` (layer pixels
// shifted by screen pixels: [x, y, dx, dy]), and how many of its pixels show it in all.
function overlayColour(page, rgb, points) {
  return page.evaluate((colour, at) => {
    const overlay = document.getElementById('overlay');
    const img = document.getElementById('layer-image').getBoundingClientRect();
    const view = overlay.getBoundingClientRect();
    const scale = img.width / 40;
    const ratio = overlay.width / overlay.clientWidth;
    const pixels = overlay.getContext('2d').getImageData(0, 0, overlay.width, overlay.height).data;
    const is = (i) => pixels[i + 3] > 150 && colour.every((c, k) => Math.abs(pixels[i + k] - c) < 40);
    const near = ([x, y, dx, dy]) => {
      const cx = Math.round((img.left - view.left + x * scale + dx) * ratio);
      const cy = Math.round((img.top - view.top + y * scale + dy) * ratio);
      for (let j = -2; j <= 2; j++) for (let i = -2; i <= 2; i++) if (is(((cy + j) * overlay.width + cx + i) * 4)) return true;
      return false;
    };
    let all = 0;
    for (let i = 0; i < pixels.length; i += 4) if (is(i)) all++;
    return { near: at.map(near), all };
  }, rgb, points);
}

test('a summary with print time, resin and findings: the figures, the lists, a click going to the layer and framing the box, the time plot', async () => {
  const page = await openReport(writtenFolder('checked', { ...UNPRINTABLE, ...PRINT_CHECKS, resinVolume_mm3: 12500 }));
  const figures = [
    ['print-time', '50.0 s'],
    ['bottom-layer-time', '20.0 s: rest 1.0 s · exposure 15.0 s · lift 2.5 s · retract 1.5 s'],
    ['layer-time', '5.0 s: rest 1.0 s · exposure 2.0 s · lift 1.3 s · retract 0.8 s'],
    ['resin', '12.500 ml (12500.0 mm³)'],
    ['resin-mass', '13.75 g at 1.10 g/ml'],
    ['resin-cost', '0.50 at 40.00 a litre'],
    ['resin-split', 'model 10.000 ml, 11.00 g, cost 0.40 · supports 2.500 ml, 2.75 g, cost 0.10'],
    ['checks', '1 resin trap · 1 suction cup · 1 peel jump · 3 thin walls'],
  ];
  for (const [key, text] of figures) assert.equal(await figure(page, key), text, key);
  assert.equal(await page.$eval('[data-figure="checks"]', (e) => e.className), 'warn');
  const lists = await page.evaluate(() => ['trap', 'cup', 'peel', 'thin'].map((k) => [
    document.getElementById(`${k}-title`).textContent,
    [...document.querySelectorAll(`#${k}-list button`)].map((b) => `${b.textContent} → ${b.dataset.layer}`),
    document.querySelector(`#${k}s .about`) !== null,
  ]));
  assert.deepEqual(lists, [
    ['Resin traps (1)', ['Layers 2–3 · 1.5 mm³ · drain at layer 2 → 2'], true],
    ['Suction cups (1)', ['Layers 2–3 · 0.12 mm² at layer 3 → 3'], true],
    ['Peel jumps (1)', ['Layer 2 · 0.075 mm · 1.20 mm² (× 4.0 over 0.30 mm²) → 2'], true],
    ['Thin walls (3)', ['Layers 3–4 · 0.125–0.175 mm · 40 px → 3'], true],
  ]);
  assert.equal(await page.$eval('#thins .more', (e) => e.textContent), 'the first 1 listed');
  assert.deepEqual(await page.$$eval('#legend .key', (keys) => keys.filter((k) => !k.hidden).length), 8);

  // Layer 1 holds no finding. Zoomed in on a corner, the trap's box is out of view; its button
  // goes to its drain layer and brings the box into view, framed, with the drain point marked.
  const TRAP = [255, 159, 10];
  assert.equal((await overlayColour(page, TRAP, [])).all, 0);
  for (let i = 0; i < 6; i++) await page.keyboard.press('+');
  await page.mouse.move(400, 300);
  await page.mouse.down();
  await page.mouse.move(1000, 800, { steps: 2 });
  await page.mouse.up();
  const inView = () => page.evaluate(() => {
    const img = document.getElementById('layer-image').getBoundingClientRect();
    const view = document.getElementById('view').getBoundingClientRect();
    const scale = img.width / 40;
    const [x0, y0, x1, y1] = [img.left + 14 * scale, img.top + 10 * scale, img.left + 21 * scale, img.top + 17 * scale];
    return x0 >= view.left && y0 >= view.top && x1 <= view.right && y1 <= view.bottom;
  });
  assert.equal(await inView(), false);
  await page.click('#trap-list button');
  let now = await shown(page);
  assert.deepEqual([now.slider, now.src], [2, 'layers/2.png']);
  assert.equal(await inView(), true);
  assert.equal(await page.$eval('#layer-details', (e) => e.textContent),
    'lit 1.00 mm² · 0 supports start here · 1 resin trap here · 1 drain point here · 1 suction cup here · 1 peel jump here');
  // The trap's frame (5 screen pixels out), the drain's ring (7 out from the middle of its pixel) and the cup's frame (9 out).
  assert.deepEqual((await overlayColour(page, TRAP, [[14, 13.5, -5, 0], [17.5, 13.5, 7, 0]])).near, [true, true]);
  assert.deepEqual((await overlayColour(page, [42, 212, 255], [[14, 13.5, -9, 0]])).near, [true]);
  // The cup's button goes to its widest layer, where the trap is still framed, its drain point not drawn.
  await page.click('#cup-list button');
  now = await shown(page);
  assert.equal(now.slider, 3);
  assert.deepEqual((await overlayColour(page, TRAP, [[14, 13.5, -5, 0], [17.5, 13.5, 7, 0]])).near, [true, false]);
  await page.keyboard.press('ArrowUp');
  await shown(page);
  assert.equal((await overlayColour(page, TRAP, [])).all, 0, 'layer 4 is past the trap');

  // The time plot: the bottom layers' steps are four times the others' height; a click goes to
  // a layer, and its tooltip gives the layer's time and the time elapsed at its end.
  const timePlot = await page.$eval('#time-plot', (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; });
  const filled = await page.evaluate(() => {
    const plot = document.getElementById('time-plot');
    const g = plot.getContext('2d');
    const ratio = plot.width / plot.clientWidth;
    const span = plot.clientWidth - 44 - 10;
    const bottom = plot.clientHeight - 20;
    // Half the height of a normal layer's step, and half that of a bottom layer's.
    return [1, 4].map((layer) => [5, 20].map((seconds) => {
      const p = g.getImageData(Math.round((44 + ((layer - 0.75) / 4) * span) * ratio), Math.round((bottom - (seconds / 40) * (bottom - 10)) * ratio), 1, 1).data;
      return p[3] > 0;
    }));
  });
  assert.deepEqual(filled, [[true, true], [true, false]]);
  const x3 = timePlot[0] + 44 + (2.5 / 4) * (timePlot[2] - 54);
  await page.mouse.move(x3, timePlot[1] + timePlot[3] - 30);
  assert.equal(await page.$eval('#time-plot', (e) => e.title), 'layer 3: 5.0 s, elapsed 45.0 s of 50.0 s');
  await page.mouse.click(x3, timePlot[1] + timePlot[3] - 30);
  assert.equal((await shown(page)).slider, 3);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a summary without the check or the supports still renders, showing none of them', async () => {
  const page = await openReport(writtenFolder('old', OLD_SUMMARY));
  assert.equal(await figure(page, 'resin'), '0.151 ml (150.6 mm³)');
  for (const key of ['printable', 'support-structure', 'support-parts', 'resin-split', 'supports-stl', 'elevation',
    'print-time', 'resin-mass', 'resin-cost', 'checks']) {
    assert.equal(await page.$(`[data-figure="${key}"]`), null, key);
  }
  assert.equal(await page.$('#figures a'), null, 'no link to a supports.stl the summary does not list');
  assert.deepEqual(await page.evaluate(() => ['floating', 'legend', 'checks', 'time-plot'].map((id) => document.getElementById(id).hidden)),
    [true, true, true, true]);
  assert.deepEqual((await shown(page)).src, 'layers/1.png');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a printable summary lists no floating group and says why', async () => {
  const page = await openReport(writtenFolder('printable', {
    ...UNPRINTABLE, printable: true, floatingGroups: 0, floating: [], checks: 'skipped', printTime_s: 3725,
  }));
  assert.equal(await figure(page, 'printable'), 'yes');
  // With the checks skipped and the print time a total only: said so, no lists, the time plot says why it has no steps.
  assert.deepEqual([await figure(page, 'checks'), await figure(page, 'print-time')], ['skipped', '1 h 2 min 5 s']);
  assert.deepEqual(await page.evaluate(() => [document.getElementById('checks').hidden, document.getElementById('time-plot').hidden]), [true, false]);
  assert.equal(await page.$eval('#floating-title', (e) => e.textContent), 'Floating groups (0)');
  assert.equal(await page.$eval('#floating-list', (e) => e.textContent), 'none: every layer rests on the one below');
  assert.deepEqual(page.errors, []);
  await page.close();
});
