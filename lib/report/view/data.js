// The report page: a layer viewer (slider, keys, zoom and pan) over the layer images beside
// the page, with the islands, floating groups, supports and findings of the shown layer drawn on
// top, the lit-area and time plots, the lists of islands, floating groups and findings and the
// print's figures. Its script is the
// files of this folder in one function scope. This first one holds what the others read: the
// data embedded in the page as JSON, its islands, supports, floating groups and findings by
// the layer they are drawn on, the elements drawn into and the viewer's state.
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
// The pre-print checks as the summary has them (null when skipped or absent), and their lists.
const checks = data.checks && data.checks !== 'skipped' ? data.checks : null;
const found = (kind) => (checks && checks[kind] ? checks[kind].list : []);
const traps = found('traps');
const cups = found('cups');
const peels = found('peel');
const thins = found('thin');

// The entries of `list` by their value of `key`, in list order.
function byLayer(list, key) {
  const at = new Map();
  for (const s of list) (at.get(s[key]) || at.set(s[key], []).get(s[key])).push(s);
  return at;
}
const islandsAt = byLayer(islands, 'layer');
const supportsAt = byLayer(supports, 'z');
const floatingAt = byLayer(floating, 'layer');
const peelsAt = byLayer(peels, 'layer');
const drainsAt = byLayer(traps.filter((s) => s.drain), 'layer');
// The findings spanning layers (traps, cups, thin walls) present at layer n.
const spanning = (list, n) => list.filter((s) => s.firstLayer <= n && n <= s.lastLayer);

const view = $('view');
const image = $('layer-image');
const overlay = $('overlay');
const slider = $('slider');
const plot = $('plot');
const timePlot = $('time-plot');
// The shown layer, and the zoom and pan of the viewer (see layer-view.js).
const state = { layer: 1, scale: 1, tx: 0, ty: 0 };
