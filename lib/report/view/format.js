// What the page's drawing shares: numbers and text as shown, new elements, the colours of the
// marks and of heights, and canvases cleared for a new frame.
const fixed = (v, digits) => (v === null || v === undefined ? '—' : Number(v).toFixed(digits));
const mm = (v) => `${fixed(v, 2)} mm`;
const ml = (mm3) => `${fixed(mm3 / 1000, 3)} ml`;
const plural = (count, what) => `${count} ${what}${count === 1 ? '' : 's'}`;
const heightOf = (layer) => layer * data.layerHeight;
const el = (tag, text, attributes = {}) => {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  return e;
};
const css = (name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim();

// The overlay's frame colours, bright on the dark viewer in both schemes.
const ISLAND_COLOUR = '#ff3b30';
const FLOATING_COLOUR = '#e54bff';
// The findings' frames (the legend's keys in report.css use the same colours).
const FINDING_COLOURS = { trap: '#ff9f0a', cup: '#2ad4ff', peel: '#ffe14d', thin: '#3ddc6a' };

// A time in seconds as "12.4 s", "13 min 5 s" or "2 h 13 min 5 s".
function duration(seconds) {
  if (seconds === null || seconds === undefined) return '—';
  if (seconds < 60) return `${fixed(seconds, 1)} s`;
  const whole = Math.round(seconds);
  const [h, m, s] = [Math.floor(whole / 3600), Math.floor(whole / 60) % 60, whole % 60];
  return h > 0 ? `${h} h ${m} min ${s} s` : `${m} min ${s} s`;
}
// "Layers 3–9", or "Layer 3" for a finding on one layer.
const layerSpanText = (s) => (s.firstLayer === s.lastLayer ? `Layer ${s.firstLayer}` : `Layers ${s.firstLayer}–${s.lastLayer}`);

// Colour of a height fraction t in [0, 1], between the same stops as the top view's.
function heightColour(t) {
  const stops = data.heightStops;
  const u = Math.min(1, Math.max(0, Number.isFinite(t) ? t : 0)) * (stops.length - 1);
  const i = Math.min(stops.length - 2, Math.floor(u));
  const f = u - i;
  const c = stops[i].map((v, k) => Math.round(v + f * (stops[i + 1][k] - v)));
  return `rgb(${c.join(',')})`;
}
const supportColour = (s) => heightColour((s.z - 1) / Math.max(1, N - 1));

// A canvas sized to its box at the screen's pixel ratio, cleared: its 2D context in CSS pixels.
function clearedContext(canvas, w, h) {
  const ratio = window.devicePixelRatio || 1;
  if (canvas.width !== Math.round(w * ratio) || canvas.height !== Math.round(h * ratio)) {
    canvas.width = Math.round(w * ratio);
    canvas.height = Math.round(h * ratio);
  }
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, w, h);
  return g;
}
