#!/usr/bin/env node
// Takes the README's picture of a report: opens OUT/report.html in headless chromium, goes to
// the first island's layer and saves a screenshot of the page.
//   node scripts/report-screenshot.js [OUT] [PNG] [light|dark]   (defaults: out/sample docs/report.png dark)
'use strict';
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const puppeteer = require('puppeteer-core');

async function main() {
  const [out = 'out/sample', file = 'docs/report.png', scheme = 'dark'] = process.argv.slice(2);
  const browser = await puppeteer.launch({
    executablePath: process.env.VATCORE_CHROMIUM || '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1200, height: 860 });
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
    await page.goto(pathToFileURL(path.resolve(out, 'report.html')).href);
    await page.waitForSelector('body[data-ready]');
    if (await page.$('#island-list button')) await page.click('#island-list button');
    await page.waitForFunction(() => document.getElementById('layer-image').complete);
    await page.screenshot({ path: file });
    console.log(`screenshot: ${path.resolve(file)}`);
  } finally {
    await browser.close();
  }
}
main().catch((e) => {
  console.error(`vatcore: ${e.message.split('\n')[0]}`);
  process.exit(1);
});
