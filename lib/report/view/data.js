// The report page: a layer viewer (slider, keys, zoom and pan) over the layer images beside
// the page, with the islands, floating groups and supports of the shown layer drawn on top, the
// lit-area plot, the island and floating-group lists and the print's figures. Its script is the
// files of this folder in one function scope. This first one holds what the others read: the
// data embedded in the page as JSON, its islands, supports and floating groups by the layer
// they are drawn on, the elements drawn into and the viewer's state.
const data = JSON.parse(document.getElementById('report-data').textContent);
const $ = (id) => document.getElementById(id);
const N = data.layers;
const W = data.printer.width;
const H = data.printer.height;
const pitch = data.printer.pitch;
const pitchY = data.printer.pitchY || pitch;
const missing = new Set(data.missing);
const islands = data.islands || [];
const supports = data.supports || [];
const floating = data.floating || [];

// The entries of `list` by their value of `key`, in list order.
function byLayer(list, key) {
  const at = new Map();
  for (const s of list) (at.get(s[key]) || at.set(s[key], []).get(s[key])).push(s);
  return at;
}
const islandsAt = byLayer(islands, 'layer');
const supportsAt = byLayer(supports, 'z');
const floatingAt = byLayer(floating, 'layer');

const view = $('view');
const image = $('layer-image');
const overlay = $('overlay');
const slider = $('slider');
const plot = $('plot');
// The shown layer, and the zoom and pan of the viewer (see layer-view.js).
const state = { layer: 1, scale: 1, tx: 0, ty: 0 };
