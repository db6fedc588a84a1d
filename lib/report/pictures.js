'use strict';
// Pictures of a sliced print: a top view with the supports coloured by the height where they
// start and the islands framed, a side view of the support start heights, and the preview.
const { PNG } = require('pngjs');

const BACKGROUND = [24, 26, 34];
const ISLAND = [255, 40, 40];

// Colour of a height fraction t in [0, 1]: blue (low) through cyan, green and yellow to red (high).
function heightColour(t) {
  const stops = [[40, 80, 255], [0, 210, 230], [40, 200, 60], [250, 220, 0], [240, 40, 30]];
  const u = Math.min(1, Math.max(0, Number.isFinite(t) ? t : 0)) * (stops.length - 1);
  const i = Math.min(stops.length - 2, Math.floor(u));
  const f = u - i;
  return stops[i].map((c, k) => Math.round(c + f * (stops[i + 1][k] - c)));
}

// A 3 × 5 pixel font for the scale labels: digits, point, minus, space and "m".
const GLYPHS = {
  0: '111101101101111', 1: '010110010010111', 2: '111001111100111', 3: '111001111001111',
  4: '101101111001001', 5: '111100111001111', 6: '111100111101111', 7: '111001010010010',
  8: '111101111101111', 9: '111101111001111', '.': '000000000000010', '-': '000000111000000',
  ' ': '000000000000000', m: '000000111111101',
};

class Canvas {
  constructor(width, height, colour = BACKGROUND) {
    this.width = width;
    this.height = height;
    this.data = Buffer.alloc(width * height * 4);
    for (let i = 0; i < width * height; i++) this.data.set([...colour, 255], i * 4);
  }

  set(x, y, [r, g, b]) {
    x = Math.round(x); y = Math.round(y);
    if (x < 0 || y < 0 || x >= this.width || y >= this.height) return;
    const i = (y * this.width + x) * 4;
    this.data[i] = r; this.data[i + 1] = g; this.data[i + 2] = b;
  }

  fillRect(x0, y0, x1, y1, colour) {
    for (let y = Math.max(0, Math.floor(y0)); y < Math.min(this.height, Math.ceil(y1)); y++) {
      for (let x = Math.max(0, Math.floor(x0)); x < Math.min(this.width, Math.ceil(x1)); x++) this.set(x, y, colour);
    }
  }

  disk(cx, cy, r, colour, outline) {
    for (let y = Math.floor(cy - r - 1); y <= Math.ceil(cy + r + 1); y++) {
      for (let x = Math.floor(cx - r - 1); x <= Math.ceil(cx + r + 1); x++) {
        const d = Math.hypot(x - cx, y - cy);
        if (d <= r) this.set(x, y, colour);
        else if (outline && d <= r + 1) this.set(x, y, outline);
      }
    }
  }

  frame(x0, y0, x1, y1, colour, thickness = 2) {
    this.fillRect(x0 - thickness, y0 - thickness, x1 + thickness, y0, colour);
    this.fillRect(x0 - thickness, y1, x1 + thickness, y1 + thickness, colour);
    this.fillRect(x0 - thickness, y0, x0, y1, colour);
    this.fillRect(x1, y0, x1 + thickness, y1, colour);
  }

  // Writes `text` with its top left corner at (x, y), each font pixel `scale` pixels wide.
  text(x, y, text, colour, scale = 2) {
    for (const ch of String(text)) {
      const glyph = GLYPHS[ch] || GLYPHS[' '];
      for (let i = 0; i < 15; i++) {
        if (glyph[i] === '1') this.fillRect(x + (i % 3) * scale, y + Math.floor(i / 3) * scale, x + (i % 3 + 1) * scale, y + (Math.floor(i / 3) + 1) * scale, colour);
      }
      x += 4 * scale;
    }
  }

  toPng() {
    const png = new PNG({ width: this.width, height: this.height });
    png.data = this.data;
    return PNG.sync.write(png, { colorType: 2 });
  }
}

// Fits a window of w × h model pixels into at most `maxW` × `maxH` picture pixels, keeping its
// aspect; returns the scale (picture pixels per model pixel).
const fitScale = (w, h, maxW, maxH) => Math.min(maxW / w, maxH / h);

// Top view of the print. `view`: { x0, y0, w, h, top } where top[(y − y0) × w + (x − x0)] is
// the 1-based number of the highest layer solid at pixel (x, y), 0 where the print never is;
// `layerCount`; `supports`: [{ x, y, z }]; `islands`: [{ xMin, yMin, xMax, yMax, layer }].
// Without `size` the picture's longer side is about 900 pixels; with `size` [w, h] the view is
// centred in a picture of that size. Returns the PNG bytes.
function topView(view, layerCount, supports, islands, size, layerHeight) {
  const margin = Math.ceil(Math.max(view.w, view.h) * 0.04) + 2;
  const w = view.w + 2 * margin;
  const h = view.h + 2 * margin;
  const s = size ? fitScale(w, h, size[0], size[1]) : fitScale(w, h, 900, 900);
  const cw = size ? size[0] : Math.max(1, Math.round(w * s));
  const ch = size ? size[1] : Math.max(1, Math.round(h * s));
  const ox = (cw - w * s) / 2 + margin * s;
  const oy = (ch - h * s) / 2 + margin * s;
  const canvas = new Canvas(cw, ch);
  // Every picture pixel takes the model pixel under its centre: grey, lighter where higher.
  for (let py = 0; py < ch; py++) {
    const my = Math.floor((py + 0.5 - oy) / s);
    if (my < 0 || my >= view.h) continue;
    for (let px = 0; px < cw; px++) {
      const mx = Math.floor((px + 0.5 - ox) / s);
      if (mx < 0 || mx >= view.w) continue;
      const layer = view.top[my * view.w + mx];
      if (layer === 0) continue;
      const v = Math.round(90 + 130 * (layer / Math.max(1, layerCount)));
      canvas.set(px, py, [v, v, v]);
    }
  }
  const at = (x, y) => [ox + (x - view.x0) * s, oy + (y - view.y0) * s];
  const marker = size ? 1.5 : Math.max(2.5, Math.min(6, 3 * s));
  for (const island of islands) {
    const [x0, y0] = at(island.xMin, island.yMin);
    const [x1, y1] = at(island.xMax, island.yMax);
    canvas.frame(x0 - 2, y0 - 2, x1 + 2, y1 + 2, ISLAND, size ? 1 : 2);
  }
  for (const support of supports) {
    const [x, y] = at(support.x + 0.5, support.y + 0.5);
    canvas.disk(x, y, marker, heightColour((support.z - 1) / Math.max(1, layerCount - 1)), size ? null : [0, 0, 0]);
  }
  if (!size) {
    const length = Math.min(cw - 140, 300);
    canvas.text(8, ch - 16, '0 mm', [220, 220, 220]);
    colourBar(canvas, 48, ch - 16, length, 10);
    if (layerHeight) canvas.text(56 + length, ch - 16, `${(layerCount * layerHeight).toFixed(2)} mm`, [220, 220, 220]);
  }
  return canvas.toPng();
}

// A horizontal bar of the height colours, low on the left.
function colourBar(canvas, x, y, length, thickness) {
  for (let i = 0; i < length; i++) canvas.fillRect(x + i, y, x + i + 1, y + thickness, heightColour(i / (length - 1)));
}

// Side view along the plate's rows: x across, height up. `side`: { x0, w, rows, bands } where
// rows[band × w + (x − x0)] is 1 when column x is solid somewhere in that height band (layer i
// falls in band ⌊i × bands / layerCount⌋); `supports`: [{ x, z, standsOn }], each drawn as a
// line up to the layer where it starts (coloured by that height) from what it stands on: the
// top of layer `standsOn` (1-based), or the plate when it is 0 or absent; on the right, how
// many supports start in each height band. Returns the PNG bytes.
function sideView(side, layerCount, layerHeight, pitch, supports, islands = []) {
  const heightPixels = (layerCount * layerHeight) / pitch; // the print's height in model pixels
  const margin = 10;
  const histogram = 120;
  const s = fitScale(side.w, heightPixels, 900, 700);
  const pw = Math.max(1, Math.round(side.w * s));
  const ph = Math.max(1, Math.round(heightPixels * s));
  const canvas = new Canvas(pw + 3 * margin + histogram, ph + 2 * margin);
  const layerAt = (py) => Math.floor(((ph - 1 - py + 0.5) / ph) * layerCount);
  for (let py = 0; py < ph; py++) {
    const layer = Math.min(layerCount - 1, Math.max(0, layerAt(py)));
    const band = Math.floor((layer * side.bands) / layerCount);
    for (let px = 0; px < pw; px++) {
      const mx = Math.min(side.w - 1, Math.floor((px + 0.5) / s));
      if (side.rows[band * side.w + mx]) canvas.set(margin + px, margin + py, [120, 120, 130]);
    }
  }
  const baseY = margin + ph;
  canvas.fillRect(margin, baseY, margin + pw, baseY + 2, [200, 200, 200]); // the plate
  const rowOf = (z) => margin + ph - (z / layerCount) * ph;
  const bands = new Array(Math.max(1, Math.min(ph, 60))).fill(0);
  for (const support of supports) {
    const colour = heightColour((support.z - 1) / Math.max(1, layerCount - 1));
    const x = margin + (support.x - side.x0 + 0.5) * s;
    const top = rowOf(support.z - 0.5);
    // The support's line runs down to what it stands on: the top of the highest solid layer
    // below it, or the plate.
    const foot = Math.min(baseY, rowOf(support.standsOn ?? 0));
    for (let y = Math.floor(top); y < foot; y++) canvas.set(x, y, colour.map((c) => Math.round(c * 0.55)));
    canvas.disk(x, top, 2.5, colour, null);
    bands[Math.min(bands.length - 1, Math.floor(((support.z - 1) / layerCount) * bands.length))]++;
  }
  for (const island of islands) {
    const y = rowOf(island.layer - 1);
    canvas.fillRect(margin + (island.xMin - side.x0) * s - 2, y, margin + (island.xMax - side.x0) * s + 2, y + 2, ISLAND);
  }
  const most = Math.max(1, ...bands);
  const hx = 2 * margin + pw;
  for (let b = 0; b < bands.length; b++) {
    const y1 = baseY - (b / bands.length) * ph;
    const y0 = baseY - ((b + 1) / bands.length) * ph;
    const length = (bands[b] / most) * histogram;
    if (bands[b] > 0) canvas.fillRect(hx, y0 + 0.5, hx + Math.max(1, length), y1 - 0.5, heightColour((b + 0.5) / bands.length));
  }
  canvas.fillRect(hx - 1, margin, hx, baseY, [200, 200, 200]);
  canvas.text(hx + 4, baseY - 10, '0 mm', [220, 220, 220]);
  canvas.text(hx + 4, margin, `${(layerCount * layerHeight).toFixed(2)} mm`, [220, 220, 220]);
  return canvas.toPng();
}

module.exports = { topView, sideView, heightColour, Canvas };
