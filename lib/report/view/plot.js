// The lit-area plot: lit area per layer as steps (layer n spans n − ½ to n + ½), islands and
// the layers holding floating groups marked, the shown layer as a line.
const PLOT_PAD = { left: 44, right: 10, top: 10, bottom: 20 };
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
}

// The area scale from 0 to `top` (null: no areas, said instead) and the first and last layer.
function drawPlotAxes(g, w, h, top) {
  const bottom = h - PLOT_PAD.bottom;
  g.font = '11px system-ui, sans-serif';
  g.fillStyle = css('--muted');
  g.textAlign = 'right';
  g.fillText(top ?? '', PLOT_PAD.left - 6, PLOT_PAD.top + 8);
  g.fillText('mm²', PLOT_PAD.left - 6, (PLOT_PAD.top + bottom) / 2 + 4);
  g.fillText('0', PLOT_PAD.left - 6, bottom);
  g.textAlign = 'left';
  if (top === null) g.fillText('no lit area per layer in this summary', PLOT_PAD.left + 8, PLOT_PAD.top + 24);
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
  g.lineTo(plotX(N + 0.5, w), bottom);
  g.closePath();
  g.fillStyle = css('--plot');
  g.globalAlpha = 0.55;
  g.fill();
  g.globalAlpha = 1;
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

// The layer under the screen x `clientX` on the plot (not held to the print's layers).
const layerAtPlot = (clientX) => {
  const rect = plot.getBoundingClientRect();
  const span = rect.width - PLOT_PAD.left - PLOT_PAD.right;
  return 1 + Math.floor(((clientX - rect.left - PLOT_PAD.left) / Math.max(1, span)) * N);
};

// The plot's tooltip for the pointer at `clientX`: the layer and its lit area.
function plotTitle(clientX) {
  const n = Math.min(N, Math.max(1, layerAtPlot(clientX)));
  return `layer ${n}${data.layerAreas ? `: ${fixed(data.layerAreas[n - 1], 2)} mm²` : ''}`;
}
