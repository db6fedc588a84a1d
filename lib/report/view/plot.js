// The lit-area plot: lit area per layer as steps (layer n spans n − ½ to n + ½), islands and
// the layers holding floating groups marked, the shown layer as a line. Beside it the time
// plot: the printer's time per layer as steps, the time elapsed as a line, and the time elapsed
// at the end of the shown layer.
const PLOT_PAD = { left: 44, right: 10, top: 10, bottom: 20 };

// Closes the path of a step plot down to the axis at the last layer and fills it.
function fillDown(g, w, N, bottom) {
  g.lineTo(plotX(N + 0.5, w), bottom);
  g.closePath();
  g.fillStyle = css('--plot');
  g.globalAlpha = 0.55;
  g.fill();
  g.globalAlpha = 1;
}

function plotX(layer, w) {
  return PLOT_PAD.left + ((layer - 0.5) / Math.max(1, N)) * (w - PLOT_PAD.left - PLOT_PAD.right);
}

function drawPlot() {
  const w = plot.clientWidth;
  const h = plot.clientHeight;
  const g = clearedContext(plot, w, h);
  const bottom = h - PLOT_PAD.bottom;
  const areas = data.layerAreas;
  const most = areas ? Math.max(1e-9, ...areas) : 1;
  drawPlotAxes(g, w, h, areas ? fixed(most, most < 10 ? 2 : 0) : null);
  if (areas) drawPlotAreas(g, w, bottom, areas, most);
  drawPlotMarks(g, w, bottom);
  g.fillStyle = css('--accent');
  g.fillRect(plotX(state.layer, w) - 1, PLOT_PAD.top - 4, 2, bottom - PLOT_PAD.top + 4);
  drawTimePlot();
}

// The area scale from 0 to `top` (null: no areas, said instead) and the first and last layer.
function drawPlotAxes(g, w, h, top, unit = 'mm²', none = 'no lit area per layer in this summary') {
  const bottom = h - PLOT_PAD.bottom;
  g.font = '11px system-ui, sans-serif';
  g.fillStyle = css('--muted');
  g.textAlign = 'right';
  g.fillText(top ?? '', PLOT_PAD.left - 6, PLOT_PAD.top + 8);
  g.fillText(unit, PLOT_PAD.left - 6, (PLOT_PAD.top + bottom) / 2 + 4);
  g.fillText('0', PLOT_PAD.left - 6, bottom);
  g.textAlign = 'left';
  if (top === null) g.fillText(none, PLOT_PAD.left + 8, PLOT_PAD.top + 24);
  g.fillText('1', plotX(0.5, w), h - 5);
  g.textAlign = 'right';
  g.fillText(String(N), plotX(N + 0.5, w), h - 5);
  g.textAlign = 'left';
}

// The lit area of each layer, `most` at the top, filled down to the axis.
function drawPlotAreas(g, w, bottom, areas, most) {
  g.beginPath();
  g.moveTo(plotX(0.5, w), bottom);
  areas.forEach((a, i) => {
    const y = bottom - (a / most) * (bottom - PLOT_PAD.top);
    g.lineTo(plotX(i + 0.5, w), y);
    g.lineTo(plotX(i + 1.5, w), y);
  });
  fillDown(g, w, N, bottom);
}

// A pointer and a line at each island's first layer and each layer holding floating groups.
function drawPlotMarks(g, w, bottom) {
  for (const [layers, colour] of [[islands.map((s) => s.layer), css('--island')], [[...floatingAt.keys()], css('--floating')]]) {
    g.fillStyle = colour;
    for (const layer of layers) {
      const x = plotX(layer, w);
      g.beginPath();
      g.moveTo(x, PLOT_PAD.top + 10);
      g.lineTo(x - 5, PLOT_PAD.top);
      g.lineTo(x + 5, PLOT_PAD.top);
      g.closePath();
      g.fill();
      g.fillRect(x - 0.5, PLOT_PAD.top, 1, bottom - PLOT_PAD.top);
    }
  }
}

// The layer under the screen x `clientX` on a plot (not held to the print's layers).
const layerAtPlot = (clientX, canvas = plot) => {
  const rect = canvas.getBoundingClientRect();
  const span = rect.width - PLOT_PAD.left - PLOT_PAD.right;
  return 1 + Math.floor(((clientX - rect.left - PLOT_PAD.left) / Math.max(1, span)) * N);
};

// The plot's tooltip for the pointer at `clientX`: the layer and its lit area.
function plotTitle(clientX) {
  const n = Math.min(N, Math.max(1, layerAtPlot(clientX)));
  return `layer ${n}${data.layerAreas ? `: ${fixed(data.layerAreas[n - 1], 2)} mm²` : ''}`;
}

// The printer's seconds for layer n (a bottom layer or another), and the seconds elapsed at the
// end of layer n; null without the time of a layer in the summary.
const printTime = data.printTime;
const bottomSeconds = printTime?.bottomLayer?.total ?? printTime?.layer?.total ?? null;
const layerSeconds = printTime?.layer?.total ?? bottomSeconds;
const timeOf = (n) => (bottomSeconds === null ? null : n <= printTime.bottomLayers ? bottomSeconds : layerSeconds);
const elapsedAt = (n) => (bottomSeconds === null ? null
  : Math.min(n, printTime.bottomLayers) * bottomSeconds + Math.max(0, n - printTime.bottomLayers) * layerSeconds);

function drawTimePlot() {
  if (!printTime) {
    timePlot.hidden = true;
    return;
  }
  const w = timePlot.clientWidth;
  const h = timePlot.clientHeight;
  const g = clearedContext(timePlot, w, h);
  const bottom = h - PLOT_PAD.bottom;
  const most = Math.max(1e-9, bottomSeconds ?? 0, layerSeconds ?? 0);
  drawPlotAxes(g, w, h, bottomSeconds === null ? null : fixed(most, 1), 's', `${duration(printTime.total)} in all; no time per layer in this summary`);
  if (bottomSeconds === null) return;
  // The time of each layer, filled; the bottom layers and the rest are two runs of steps.
  g.beginPath();
  g.moveTo(plotX(0.5, w), bottom);
  for (const [from, to] of [[1, Math.min(N, printTime.bottomLayers)], [printTime.bottomLayers + 1, N]]) {
    if (from > to) continue;
    const y = bottom - (timeOf(from) / most) * (bottom - PLOT_PAD.top);
    g.lineTo(plotX(from - 0.5, w), y);
    g.lineTo(plotX(to + 0.5, w), y);
  }
  fillDown(g, w, N, bottom);
  // The time elapsed, from nothing at the first layer's start to all at the last one's end.
  const end = Math.max(1e-9, elapsedAt(N));
  const yElapsed = (n) => bottom - (elapsedAt(n) / end) * (bottom - PLOT_PAD.top);
  g.beginPath();
  g.moveTo(plotX(0.5, w), bottom);
  for (const n of [Math.min(N, printTime.bottomLayers), N]) if (n >= 1) g.lineTo(plotX(n + 0.5, w), yElapsed(n));
  g.strokeStyle = css('--elapsed');
  g.lineWidth = 1.5;
  g.stroke();
  // The shown layer: its line, and the time elapsed when it is done.
  const x = plotX(state.layer, w);
  g.fillStyle = css('--accent');
  g.fillRect(x - 1, PLOT_PAD.top - 4, 2, bottom - PLOT_PAD.top + 4);
  g.beginPath();
  g.arc(plotX(state.layer + 0.5, w), yElapsed(state.layer), 3, 0, 2 * Math.PI);
  g.fillStyle = css('--elapsed');
  g.fill();
  g.font = '11px system-ui, sans-serif';
  g.fillStyle = css('--text');
  const label = `elapsed ${elapsedText(state.layer)}`;
  g.textAlign = x > w / 2 ? 'right' : 'left';
  g.fillText(label, x + (x > w / 2 ? -6 : 6), PLOT_PAD.top + 10);
  g.textAlign = 'left';
}

// "13 min 5 s of 2 h 13 min 5 s" at the end of layer n.
const elapsedText = (n) => `${duration(elapsedAt(n))} of ${duration(printTime.total)}`;

// The time plot's tooltip for the pointer at `clientX`: the layer, its time and the time elapsed.
function timePlotTitle(clientX) {
  const n = Math.min(N, Math.max(1, layerAtPlot(clientX, timePlot)));
  return bottomSeconds === null ? `print time ${duration(printTime.total)}` : `layer ${n}: ${fixed(timeOf(n), 1)} s, elapsed ${elapsedText(n)}`;
}
