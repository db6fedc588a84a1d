'use strict';
// Quality of the support placement on mirror-symmetric overhangs (a report, not a timing):
// a disc on a post, a ring, a plate with a hole and a long bar on a post, each also turned by
// 90°, rendered for both printers as vatcore slice renders them (a base layer, then the
// overhang, whose pixels over the base are marked as resting on it), analysed by supportscan
// twice: before, in row-major order with the window radii vatcore slice used to give (1 and
// 2 mm); after, as vatcore slice now sets it up (the spread order, windows as wide as the
// support spacing and twice that). For each: the supports in each half (top : bottom and
// left : right of the symmetry axes), and the radius of the largest circle inside the
// overhang's candidate pixels that holds no support, against the spacing the support count
// asks for (√(candidate area / N); supports on a square lattice of that spacing leave circles
// of 0.71 × it).
// Goals: every split within 45 : 55; the largest empty circle at most 1.5 × the asked spacing;
// N the same before and after.
const { supportscan } = require('..');
const { supportOptions } = require('../lib/native/analysis');
const { PRINTERS } = require('../lib/pipeline/printers');

const BACKGROUND = 0xff000000;
const SOLID = 0xffffffff; // rests on the layer below
const CANDIDATE = 0xff00ffff; // may carry a support

// Shapes in millimetres around the plate centre: [base, overhang], each a predicate of (x, y).
const disc = (r) => (x, y) => x * x + y * y <= r * r;
const rect = (w, h) => (x, y) => Math.abs(x) <= w / 2 && Math.abs(y) <= h / 2;
const nothing = () => false;
const SHAPES = {
  'disc on a post': [disc(4), disc(25)],
  ring: [nothing, (x, y) => disc(25)(x, y) && !disc(15)(x, y)],
  'plate with a hole': [nothing, (x, y) => rect(50, 30)(x, y) && !disc(7.5)(x, y)],
  'long bar on a post': [rect(4, 4), rect(60, 8)],
};

function render(printer, shape, turned) {
  const { width: W, height: H, pitch } = printer;
  const base = new Uint32Array(W * H).fill(BACKGROUND);
  const top = new Uint32Array(W * H).fill(BACKGROUND);
  // Pixel centres, symmetric about the raster's centre.
  for (let py = 0; py < H; ++py) {
    for (let px = 0; px < W; ++px) {
      let x = (px + 0.5 - W / 2) * pitch;
      let y = (py + 0.5 - H / 2) * pitch;
      if (turned) [x, y] = [y, x];
      const p = py * W + px;
      const under = shape[0](x, y);
      if (under) base[p] = SOLID;
      if (shape[1](x, y)) top[p] = under ? SOLID : CANDIDATE;
    }
  }
  return { base, top };
}

const call = (fn, ...args) => new Promise((resolve, reject) => {
  fn(...args, (r) => (r instanceof Error ? reject(r) : resolve(r)));
});

async function place(printer, layers, options) {
  const { width: W, height: H } = printer;
  supportscan.InitAnalyseSlice({ ...supportOptions(W, H, 2, printer.pitch), ...options });
  await call(supportscan.AnalyseSlice, layers.base.buffer, 0);
  const start = process.hrtime.bigint();
  const result = await call(supportscan.AnalyseSlice, layers.top.buffer, 1);
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  supportscan.CleanPointer();
  return { supports: result.layer.groups.flatMap((g) => g.supports), ms };
}

// Squared Euclidean distance transform (Felzenszwalb and Huttenlocher) of a W × H grid whose
// zero cells are the sites.
function distanceTransform(grid, W, H) {
  const INF = 1e20;
  const n = Math.max(W, H);
  const f = new Float64Array(n), d = new Float64Array(n), z = new Float64Array(n + 1);
  const v = new Int32Array(n);
  const line = (len) => {
    let k = 0;
    v[0] = 0; z[0] = -INF; z[1] = INF;
    for (let q = 1; q < len; ++q) {
      let s;
      for (;;) {
        s = ((f[q] + q * q) - (f[v[k]] + v[k] * v[k])) / (2 * q - 2 * v[k]);
        if (s > z[k]) break;
        --k;
      }
      ++k; v[k] = q; z[k] = s; z[k + 1] = INF;
    }
    k = 0;
    for (let q = 0; q < len; ++q) {
      while (z[k + 1] < q) ++k;
      d[q] = (q - v[k]) * (q - v[k]) + f[v[k]];
    }
  };
  const out = new Float64Array(W * H);
  for (let i = 0; i < W * H; ++i) out[i] = grid[i] ? INF : 0;
  for (let x = 0; x < W; ++x) {
    for (let y = 0; y < H; ++y) f[y] = out[y * W + x];
    line(H);
    for (let y = 0; y < H; ++y) out[y * W + x] = d[y];
  }
  for (let y = 0; y < H; ++y) {
    for (let x = 0; x < W; ++x) f[x] = out[y * W + x];
    line(W);
    for (let x = 0; x < W; ++x) out[y * W + x] = d[x];
  }
  return out;
}

function measure(printer, layers, supports) {
  const { width: W, height: H, pitch } = printer;
  const candidate = new Uint8Array(W * H);
  let area = 0;
  for (let p = 0; p < W * H; ++p) if (layers.top[p] === CANDIDATE) { candidate[p] = 1; ++area; }
  const notSupport = new Uint8Array(W * H).fill(1);
  for (const s of supports) notSupport[s.y * W + s.x] = 0;
  // The largest circle inside the candidate pixels that holds no support: at each candidate
  // pixel, the nearer of the closest support and the closest pixel outside the candidates.
  const toSupport = distanceTransform(notSupport, W, H);
  const toOutside = distanceTransform(candidate, W, H);
  let best = 0;
  for (let p = 0; p < W * H; ++p) if (candidate[p]) best = Math.max(best, Math.min(toSupport[p], toOutside[p]));
  const radius = Math.sqrt(best);
  const split = (before) => {
    let a = 0, b = 0;
    for (const s of supports) {
      const c = before(s);
      if (c < 0) ++a; else if (c > 0) ++b;
    }
    return [a, b];
  };
  // The symmetry axes run through the raster's centre (W / 2, H / 2) between pixel centres.
  const tb = split((s) => (s.y + 0.5) - H / 2);
  const lr = split((s) => (s.x + 0.5) - W / 2);
  const spacing = supports.length ? Math.sqrt(area / supports.length) : Infinity;
  return { N: supports.length, tb, lr, radius: radius * pitch, spacing: spacing * pitch };
}

const share = ([a, b]) => (a + b ? Math.min(a, b) / (a + b) : 1);
const fmtSplit = ([a, b]) => `${a} : ${b}`.padStart(11);

async function main() {
  const before = (pitch) => ({ placementOrder: 'rowMajor', smallRadius: 1 / pitch, bigRadius: 2 / pitch });
  const configurations = [[before, 'before'], [() => ({}), 'after']];
  let worstShare = 1, worstCircle = 0, countsAgree = true;
  console.log('support spread on mirror-symmetric overhangs, vatcore slice settings (before: row-major order,'
    + ' windows 1 and 2 mm; after: spread order, windows √supportArea and twice that)');
  console.log(`  ${'printer / shape'.padEnd(40)} ${''.padEnd(6)} ${'N'.padStart(5)} ${'top : bottom'.padStart(13)}`
    + ` ${'left : right'.padStart(13)} ${'empty circle radius'.padStart(20)} ${'asked spacing'.padStart(14)} ${'ratio'.padStart(6)}`);
  for (const printer of [PRINTERS.Pellix30, PRINTERS.Pellix10]) {
    for (const [name, shape] of Object.entries(SHAPES)) {
      for (const turned of [false, true]) {
        const layers = render(printer, shape, turned);
        const counts = [];
        for (const [options, label] of configurations) {
          const { supports } = await place(printer, layers, options(printer.pitch));
          const m = measure(printer, layers, supports);
          counts.push(m.N);
          const ratio = m.radius / m.spacing;
          if (label === 'after') {
            worstShare = Math.min(worstShare, share(m.tb), share(m.lr));
            worstCircle = Math.max(worstCircle, ratio);
          }
          console.log(`  ${`${printer.name} ${name}${turned ? ', turned 90°' : ''}`.padEnd(40)} ${label.padEnd(6)}`
            + ` ${String(m.N).padStart(5)} ${fmtSplit(m.tb)}  ${fmtSplit(m.lr)}  ${`${m.radius.toFixed(2)} mm`.padStart(19)}`
            + ` ${`${m.spacing.toFixed(2)} mm`.padStart(14)} ${ratio.toFixed(2).padStart(6)}`);
        }
        if (counts[0] !== counts[1]) countsAgree = false;
      }
    }
  }
  const pct = (x) => `${(100 * x).toFixed(1)} : ${(100 * (1 - x)).toFixed(1)}`;
  console.log(`  after: worst split ${pct(worstShare)} (goal within 45 : 55), largest empty circle`
    + ` ${worstCircle.toFixed(2)} × the asked spacing (goal ≤ 1.5), N the same before and after: ${countsAgree ? 'yes' : 'NO'}`);
  if (worstShare < 0.45 || worstCircle > 1.5 || !countsAgree) process.exitCode = 1;
}

main();
