#!/usr/bin/env node
// Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/: a few small files each,
// laid out as the target's header comment describes its input. Deterministic; run it again
// after changing an input layout.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const corpus = path.join(__dirname, '..', 'fuzz', 'corpus');

// A small fixed generator, so the seeds are the same on every machine.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s >>> 24;
  };
}

const u16 = (v) => [v & 0xff, (v >> 8) & 0xff];
const u32 = (v) => [v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff];
const f32 = (v) => [...Buffer.from(new Float32Array([v]).buffer)];
const i16 = (v) => u16(v & 0xffff);

function write(target, name, bytes) {
  const dir = path.join(corpus, target);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, name), Buffer.from(bytes));
}

// A raster of w × h bytes from a picture function.
function raster(w, h, at) {
  const bytes = [];
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) bytes.push(at(x, y));
  return bytes;
}

// ---- layer_scan: width − 1, height − 1, then two layers of one byte per pixel ----------------
{
  const ring = (x, y) => ((x === 1 || x === 6 || y === 1 || y === 4) && x >= 1 && x <= 6 && y >= 1 && y <= 4 ? 1 : 0);
  write('layer_scan', 'ring-on-block', [7, 5, ...raster(8, 6, (x, y) => (x < 5 && y < 4 ? 2 : 0)), ...raster(8, 6, ring)]);
  write('layer_scan', 'checkerboard', [5, 4, ...raster(6, 5, (x, y) => ((x + y) % 2 ? 1 : 0)), ...raster(6, 5, (x, y) => ((x + y) % 2 ? 0 : 3))]);
  const r = random(7);
  write('layer_scan', 'wide-rows', [129, 2, ...raster(130, 3, () => r() & 7), ...raster(130, 3, () => (r() < 200 ? 1 : 0))]);
  write('layer_scan', 'every-word', [7, 0, 0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0]);
}

// ---- rasterpack_encoders: screen w, h; image w, h; offsets; levels; factors; pixels ----------
{
  const window = (sw, sh, iw, ih, ox, oy, levels) => [sw, sh, iw, ih, 0, ...u32(ox), 0, ...u32(oy), levels,
                                                      ...f32(0.05), ...f32(0.047)];
  const blob = (x, y) => ((x - 6) ** 2 + (y - 5) ** 2 < 16 ? 0x7f : (x + y) % 5 === 0 ? 0xa0 : 0);
  write('rasterpack_encoders', 'blob-centred', [...window(16, 14, 12, 10, 2, 2, 4), ...raster(12, 10, blob)]);
  write('rasterpack_encoders', 'long-columns', [...window(3, 130, 3, 130, 0, 0, 1), ...raster(3, 130, (x) => (x === 1 ? 0x7f : 0))]);
  write('rasterpack_encoders', 'negative-offset', [16, 8, 6, 6, 2, ...u32(3), 0, ...u32(5), 8, ...f32(1), ...f32(1),
                                                   ...raster(6, 6, (x, y) => (x * 40 + y * 7) & 0xef)]);
  write('rasterpack_encoders', 'empty-screen', [0, 9, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3]);
}

// ---- layer_decoders: width − 1 (u16), height − 1, level sets − 1; the layer data -------------
{
  const size = (w, h, sets) => [...u16(w - 1), h - 1, sets - 1];
  write('layer_decoders', 'goo-worked', [...size(161, 2, 1), 0x55, 0x14, 0x01, 0xdc, 0x12, 0x42, 0x80, 0x3a]);
  write('layer_decoders', 'pw0-worked', [...size(1001, 5, 1), 0x0f, 0xff, 0x03, 0x89, 0xf0, 0x03, 0x82]);
  write('layer_decoders', 'ctb-worked', [...size(204, 1, 1), 0x80, 0x80, 0xc8, 0x7f, 0xc0, 0x03]);
  write('layer_decoders', 'photons-worked', [...size(134, 1, 1), 0x40, 0x01, 0xfe, 0x80]);
  write('layer_decoders', 'rle1-two-sets', [...size(3, 1, 2), 0x82, 0x01, 0x81, 0x02]);
  write('layer_decoders', 'long-runs', [...size(300, 12, 4), 0x00, 0xff, 0x80, 0x07, 0xff, 0xd0, 0x41, 0x02, 0x00, 0xc3]);
}

// ---- strength_model: ten settings, flags, groups below, strengths and overlaps, facts --------
{
  // Table indices of strength_model.cpp: 7 = 30, 6 = 10, 2 = 1, 5 = 2, 4 = 1.5, 13 = NaN, 11 = inf.
  const typical = [7, 6, 2, 5, 6, 4, 5, 6, 6, 2];
  write('strength_model', 'island', [...typical, 0, 0, ...u32(400), ...u32(4 * 60 + 3), ...u16(20), ...u16(20)]);
  write('strength_model', 'two-below', [...typical, 0, 2, 2, ...u32(4 * 80 + 3), 5, ...u32(4 * 30 + 3),
                                        ...u32(4 * 90 + 3), ...u32(4 * 150 + 3), ...u16(30), ...u16(10)]);
  write('strength_model', 'non-finite-below', [...typical.slice(0, 2), 11, ...typical.slice(3), 0, 3, 13, ...u32(4 * 5 + 3),
                                               2, 0, 0, 0, 0, 11, ...u32(4 * 50 + 3), ...u32(4 * 500 + 3), ...u32(3),
                                               ...u16(3), ...u16(90)]);
  write('strength_model', 'first-layer', [...typical, 1, 0, ...u32(4 * 500 + 3)]);
}

// ---- support_placement: w, h, group, count, steps, radii, priors, pixels --------------------
{
  const head = (w, h, count, sx, sy, big, small, priors) => [w, h, 0, count, sx, sy, 16 + 2 * big, 16 + 2 * small,
                                                             priors.length, ...priors.flatMap(([x, y]) => [...u16(x), ...u16(y)])];
  write('support_placement', 'square', [...head(23, 23, 11, 3, 2, 10, 5, [[4, 4]]), ...raster(24, 24, () => 3)]);
  const r = random(11);
  write('support_placement', 'holes', [...head(17, 14, 5, 1, 1, 4, 2, []), ...raster(18, 15, () => r() % 5)]);
  write('support_placement', 'thin-line', [...head(23, 0, 2, 0, 0, 0, 0, [[1, 0], [30, 0]]), ...raster(24, 1, () => 4)]);
}

// ---- convex_hull: a mode byte, then points -------------------------------------------------
{
  const r = random(3);
  const cube = [];
  for (let i = 0; i < 40; i++) cube.push(...[0, 0, 0].map(() => ((r() - 128) / 2) | 0));
  write('convex_hull', 'lattice-cloud', [1, ...cube.map((v) => v & 0xff)]);
  const sphere = [];
  for (let i = 0; i < 30; i++) {
    const a = (i * 2.399963) % (2 * Math.PI), z = 1 - (2 * i + 1) / 30, s = Math.sqrt(1 - z * z);
    sphere.push(...[s * Math.cos(a), s * Math.sin(a), z].map((v) => i16(Math.round(v * 30000))).flat());
  }
  write('convex_hull', 'fixed-sphere', [2, ...sphere]);
  write('convex_hull', 'far-fixed-sphere', [2 | (3 << 4) | (3 << 6), ...sphere]);
  write('convex_hull', 'floats-with-nan', [0, ...[0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, NaN, 2, 2, 1, 1, 1, Infinity, 0, 0]
    .flatMap(f32)]);
  // The hull's regression clouds (thin-slab, apex-on-neighbour-plane, corner-of-many-faces,
  // thin-face-near-equal-points) are seeds kept as committed files only: the hull tests read
  // them from there.
}

// ---- vertex_weld: a junk byte, then vertices by kind -----------------------------------------
{
  const grid = (a, b, c) => [2, ...i16(a), ...i16(b), ...i16(c)];
  write('vertex_weld', 'shared-edges', [5, ...grid(0, 0, 0), ...grid(10000, 0, 0), ...grid(0, 10000, 0), 0, 1, 0, 2,
                                        ...grid(10000, 10000, 0), 1, 0, 0x81, 1, 3, 2]);
  write('vertex_weld', 'any-bits', [2, 3, ...f32(1e30), ...f32(NaN), ...f32(-0), 3, ...f32(214748.36), ...f32(-214748.5),
                                    ...f32(Infinity), 0, 0, 0, 1]);
  write('vertex_weld', 'cell-edges', [0, ...grid(1, -1, 12345), ...grid(-1, 1, -12345), 1, 0, 0x80, 1, 1, 0x01, 0, 0]);
}

// ---- section_loops: gap, grid step, edges − 1, then x0 y0 x1 y1 from to per segment ---------
{
  // A square outline cut by a hole into two chains, plus a closed triangle: gap 2, whole pixels.
  write('section_loops', 'square-with-hole', [3, 0, 15, 0, 0, 10, 0, 0, 1, 10, 0, 10, 10, 1, 2, 10, 10, 0, 10, 2, 3,
                                               0, 10, 0, 1, 4, 5, 20, 20, 30, 20, 7, 8, 30, 20, 25, 28, 8, 9,
                                               25, 28, 20, 20, 9, 7]);
  // 600 separate segments crowded in a few grid steps of a tenth: many ties, no wide joins.
  const r = random(5);
  const crowded = [];
  for (let i = 0; i < 600; i++) crowded.push(r() % 30, r() % 30, r() % 30, r() % 30, (2 * i) & 0xff, (2 * i + 1) & 0xff);
  write('section_loops', 'crowded-ties', [6, 1, 255, ...crowded]);
  // Few ends, infinities and the largest doubles among whole pixels, any distance joined.
  const odd = [];
  for (let i = 0; i < 40; i++) odd.push(r() % 2 ? 248 + (r() % 8) : r() % 20, r() % 20, r() % 20, r() % 2 ? 248 + (r() % 8) : r() % 20, r(), r());
  write('section_loops', 'infinities', [10, 0, 60, ...odd]);
}

// ---- supported_slice: image side − 1, layers, model facets, then corner bytes (¼ mm from −16) --
{
  const { box } = require('../test/fixtures/shapes');
  const at = (corners) => corners.map((v) => Math.round((v + 16) * 4));
  const seed = (name, side, layers, model, supports) => write('supported_slice', name,
    [side - 1, layers, model.length / 9, ...at(model), ...at(supports)]);
  const model = box(-2, -2, 1, 2, 2, 4);
  seed('block-on-pillar', 40, 12, model, [...box(1.5, -1, -2, 3.5, 1, 1.5), ...box(-6, -5, -2, 6, 5, -1.5)]);
  seed('nested-support-shells', 32, 8, model, [...box(-5, -5, -2, 5, 5, 1), ...box(-1, -1, -1.5, 1, 1, 0)]);
  seed('supports-off-the-image', 16, 6, model, box(-16, -16, -2, -14, 45, 0));
  // A model missing one facet beside supports of its shape (their edges numbered alike).
  seed('open-model-beside-its-twin', 48, 10, [...model.slice(0, 45), ...model.slice(54)], box(3, -2, 1, 7, 2, 4));
}

// ---- hole_fill: shape, one action byte per facet (1 removes, 2 flips), moved corners, 0 ----------
{
  // A cube of 4 × 4 squares a face (192 facets): two facets of its top touching at one grid
  // point, and its bottom square (2, 2) open with one corner beside it moved.
  const cube = new Array(192).fill(0);
  cube[32 + 2 * 5] = 1;
  cube[32 + 2 * 10 + 1] = 1;
  write('hole_fill', 'pinched-cube', [3, ...cube, 0]);
  const notched = new Array(192).fill(0);
  notched[2 * 10] = notched[2 * 10 + 1] = 1;
  notched[7] = 2;
  write('hole_fill', 'open-square-moved-corner', [3, ...notched, 20, 1, 3 * 50 + 2, 0]);
  // A sphere of 8 rings and 10 sectors (140 facets) without its bottom fan, and a wall of the
  // one-square cube left out with odd corners added.
  write('hole_fill', 'sphere-without-its-cap', [132, ...new Array(130).fill(0), ...new Array(10).fill(1), 0]);
  write('hole_fill', 'open-box-odd-facets', [0, 1, 1, ...new Array(10).fill(0), 0, 248, 16, 16, 249, 20, 16, 16, 20, 255]);
}

// ---- layerpack_settings: flags, a float, an int32, two sizes, then the settings text --------
{
  const head = (flags, f, i, a, b) => [flags, ...f32(f), ...u32(i), ...f32(a), ...f32(b)];
  const text = (s) => [...Buffer.from(s, 'latin1')];
  write('layerpack_settings', 'pellix10', [...head(0, 0.05, 960, 55.44, 98.637), ...text(
    'machineName:Pellix10\nmachineX:55.44\nmachineY:98.637\nmachineZ:140\nresolutionX:960\nresolutionY:1708\n' +
    'ZThick:0.05\nlayerTime_ms:8000\nliftSpeed:60\n')]);
  write('layerpack_settings', 'pellix30-crlf-bom', [...head(9, 1e30, -2147483648, -1.5, 2147483.5), ...text(
    '\xEF\xBB\xBFmachineName:Pellix30\r\nmachineX: 68.04 \r\nmachineY:1.2096e2\r\nmachineZ:+170\r\nresolutionX:1440\r\n' +
    'resolutionY:2560\r\nliftDistance:5:6\r\n\r\nafter:blank\r\n')]);
  write('layerpack_settings', 'odd-lines', [...head(0x5b, -0, 7, 1e-45, 0), ...text(':v\nk\r\r\n a :1e400\nk:-1e-400\nno colon')]);
}

// ---- layerpack_run_length: width, height, gap, a run, old code size, image bytes ------------
{
  const head = (w, h, gap, run, level, old) => [...u16(w), h, gap, ...u32(run), 0, 0, 0, 0, level, old];
  write('layerpack_run_length', 'slice-like', [...head(40, 6, 3, 300, 0xf0, 9),
    ...raster(43, 6, (x, y) => (x > 10 && x < 30 && y > 0 ? 0xff : x === 10 ? 0x80 : 0))]);
  const r = random(5);
  write('layerpack_run_length', 'noise', [...head(17, 5, 0, 1, 0x30, 0), ...raster(17, 5, () => r())]);
  write('layerpack_run_length', 'long-run', [...u16(400), 40, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x70, 200]);
}

// ---- layerpack_plain_png: a whole PNG file ---------------------------------------------------
{
  const { encodeRows, encodeGrey } = require('../lib/io/layer-png');
  const w = 37;
  const h = 5;
  const stride = 1 + Math.ceil(w / 8);
  const rows = new Uint8Array(h * stride);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) if ((x * 3 + y) % 7 < 3) rows[y * stride + 1 + (x >> 3)] |= 0x80 >> (x & 7);
  write('layerpack_plain_png', 'one-bit', [...encodeRows(w, h, 1, rows)]);
  write('layerpack_plain_png', 'eight-bits', [...encodeGrey(9, 4, new Uint8Array(36).map((_, i) => (i * 29) % 256))]);
}

// ---- support_tree: width − 1, height − 1, layers − 1, cell pixels − 1, pitch, layer height, ----
// ---- 12 sizes, pad, sides, points (layer column row each), boxes (c0 c1 r0 r1 l0 l1 each) ------
{
  // 40 x 30 pixels of 0.5 mm, 40 layers of 0.5 mm, cells of 3 pixels; the sizes at their defaults.
  const screen = [39, 29, 39, 2, 3, 0];
  const sizes = [40, 51, 42, 38, 40, 51, 12, 73, 191, 26, 40, 41];
  const plate = [5, 34, 5, 24, 30, 34];
  write('support_tree', 'lean-around-a-block', [...screen, ...sizes, 1, 6, 3, 30, 10, 10, 30, 20, 15, 30, 30, 20,
    ...plate, 18, 22, 13, 17, 0, 15]);
  write('support_tree', 'walled-in', [...screen, ...sizes, 0, 0, 2, 30, 12, 12, 30, 25, 18,
    ...plate, 0, 39, 0, 29, 0, 20]);
  const ground = sizes.slice();
  ground[9] = 0;  // elevation 0: the footprint joins the pad
  write('support_tree', 'no-room-at-the-plate', [...screen, ...ground, 1, 30, 3, 0, 4, 4, 1, 20, 20, 3, 30, 10,
    0, 10, 0, 10, 0, 3, 15, 30, 5, 25, 3, 5]);
  const r = random(17);
  write('support_tree', 'noise', Array.from({ length: 120 }, () => r()));
}

// ---- print_check: width − 1, height − 1, layers − 1, x0 x1 y0 y1, flags, four minima, then ----
// ---- per layer a mode byte and ceil(width / 8) bytes a row of pixels, 8 a byte -----------------
{
  const layer = (rows, w) => [0, ...rows.flatMap((row) => Array.from({ length: Math.ceil(w / 8) }, (_, b) => {
    let byte = 0;
    for (let i = 0; i < 8; i++) if (row[b * 8 + i] === '#') byte |= 1 << i;
    return byte;
  }))];
  // The window is the whole plane (x1 and y1 read as x0 + 1 + byte % span).
  const stack = (w, h, flags, layers) => [w - 1, h - 1, layers.length - 1, 0, w - 1, 0, h - 1, flags, 0, 0, 0, 0,
    ...layers.flatMap((rows) => layer(rows, w))];
  const full = ['.......', '.#####.', '.#####.', '.#####.', '.#####.', '.#####.', '.......'];
  const ring = ['.......', '.#####.', '.#...#.', '.#...#.', '.#...#.', '.#####.', '.......'];
  const side = ['.......', '.#####.', '.#...#.', '.....#.', '.#...#.', '.#####.', '.......'];
  // Flags: bit 0 cavities, bits 1-3 the thin width, bits 4-6 the peel factor, bit 7 bits past the rows' ends.
  write('print_check', 'closed-box', stack(7, 7, 0x33, [full, ring, ring, ring, full]));
  write('print_check', 'open-cup', stack(7, 7, 0x01, [full, ring, ring]));
  write('print_check', 'opens-to-the-side', stack(7, 7, 0x01, [full, ring, side, full]));
  const wall = ['######........######', '######........######', '####################', '####################',
    '######........######', '######........######'];
  write('print_check', 'thin-wall', stack(20, 6, 0x82, [wall, wall]));
}
