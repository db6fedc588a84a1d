'use strict';
// report.html of a long print against a short one, in headless chromium: the time to write the
// page, its size, the time from opening it to the page being ready, and the layer images it
// has fetched by then. Synthetic prints for a Pellix30 (1440 × 2560): 20 and 2000 layers, one
// island every ten layers and 2.5 supports per layer, every layer image the same file.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { PNG } = require('pngjs');
const puppeteer = require('puppeteer-core');
const { writeReport } = require('../lib/report');

const W = 1440;
const H = 2560;

function layerImage(file) {
  const png = new PNG({ width: W, height: H, colorType: 0, inputColorType: 0, inputHasAlpha: false });
  png.data = Buffer.alloc(W * H);
  for (let y = 1000; y < 1400; y++) png.data.fill(255, y * W + 500, y * W + 900);
  fs.writeFileSync(file, PNG.sync.write(png, { colorType: 0, inputColorType: 0, inputHasAlpha: false }));
}

function print(dir, layers, image) {
  const out = path.join(dir, String(layers));
  fs.mkdirSync(path.join(out, 'layers'), { recursive: true });
  for (let n = 1; n <= layers; n++) fs.linkSync(image, path.join(out, 'layers', `${n}.png`));
  const list = Array.from({ length: Math.round(layers * 2.5) }, (_, i) => ({
    x: 500 + (i * 37) % 400, y: 1000 + (i * 53) % 400, z: 1 + (i % layers), isMinima: i % 3 === 0, standsOn: 0,
  }));
  const islands = Array.from({ length: Math.floor(layers / 10) }, (_, i) => ({
    layer: 2 + i * 10, numPixel: 900, xMin: 600, yMin: 1100, xMax: 630, yMax: 1130,
  }));
  return {
    out,
    summary: {
      model: 'synthetic.stl', printer: { name: 'Pellix30', width: W, height: H, pitch: 0.04725 }, layerHeight: 0.05, layers,
      resinVolume: layers * 17.9, layerAreas_mm2: Array.from({ length: layers }, (_, i) => 300 + 50 * Math.sin(i / 40)),
      window: { x0: 480, y0: 980, w: 440, h: 440 }, islands, supports: { count: list.length, forIslands: 0, list },
      mesh: { warnings: [] }, milliseconds: { slice: 1, total: 2 },
    },
  };
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vatcore-report-bench-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.VATCORE_CHROMIUM || '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'],
  });
  try {
    const image = path.join(dir, 'layer.png');
    layerImage(image);
    const rows = [];
    for (const layers of [20, 2000]) {
      const { out, summary } = print(dir, layers, image);
      let started = process.hrtime.bigint();
      const { file } = writeReport(out, summary);
      const writeMs = Number(process.hrtime.bigint() - started) / 1e6;
      const openMs = [];
      let fetched = 0;
      for (let run = 0; run < 5; run++) {
        const page = await browser.newPage();
        await page.setViewport({ width: 1280, height: 900 });
        const requests = [];
        page.on('request', (r) => requests.push(r.url()));
        started = process.hrtime.bigint();
        await page.goto(pathToFileURL(file).href);
        await page.waitForSelector('body[data-ready]');
        await page.waitForFunction(() => document.getElementById('layer-image').complete);
        openMs.push(Number(process.hrtime.bigint() - started) / 1e6);
        fetched = requests.filter((u) => /\/layers\/\d+\.png$/.test(u)).length;
        await page.close();
      }
      openMs.sort((a, b) => a - b);
      rows.push({ layers, writeMs, bytes: fs.statSync(file).size, openMs: openMs[2], fetched });
    }
    console.log('report.html in headless chromium, 1280 × 900; open: median of 5, until the first layer image is shown');
    console.log(`  ${'layers'.padStart(6)} ${'write ms'.padStart(9)} ${'page KiB'.padStart(9)} ${'open ms'.padStart(8)} ${'images fetched'.padStart(15)}`);
    for (const r of rows) {
      console.log(`  ${String(r.layers).padStart(6)} ${r.writeMs.toFixed(1).padStart(9)} ${(r.bytes / 1024).toFixed(0).padStart(9)} ${r.openMs.toFixed(0).padStart(8)} ${String(r.fetched).padStart(15)}`);
    }
    console.log(`  opening 2000 layers takes ${(rows[1].openMs / rows[0].openMs).toFixed(2)} × opening 20 (goal: at most 2)`);
  } finally {
    await browser.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
