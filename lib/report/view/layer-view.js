// The layer viewer: the shown layer's image, zoomed and panned, with the plate's edge, the
// islands, floating groups and findings of that layer framed, the drain points on it, the
// supports starting on it and a scale bar drawn on the overlay canvas. A layer pixel (x, y) is drawn at (tx + x·scale, ty + y·scale).
function fitBox(x0, y0, x1, y1, margin) {
  const vw = view.clientWidth;
  const vh = view.clientHeight;
  const w = Math.max(1, x1 - x0) * (1 + 2 * margin);
  const h = Math.max(1, y1 - y0) * (1 + 2 * margin);
  state.scale = Math.min(vw / w, vh / h);
  state.tx = vw / 2 - ((x0 + x1) / 2) * state.scale;
  state.ty = vh / 2 - ((y0 + y1) / 2) * state.scale;
  render();
}
const win = data.window;
const fitPrint = () => (win && win.w > 0 ? fitBox(win.x0, win.y0, win.x0 + win.w, win.y0 + win.h, 0.08) : fitPlate());
const fitPlate = () => fitBox(0, 0, W, H, 0.02);
// Brings an island's box into view: the view stays as it is when the box is in it already.
function focusBox(s) {
  const x0 = state.tx + s.xMin * state.scale;
  const y0 = state.ty + s.yMin * state.scale;
  const x1 = state.tx + (s.xMax + 1) * state.scale;
  const y1 = state.ty + (s.yMax + 1) * state.scale;
  if (x0 >= 0 && y0 >= 0 && x1 <= view.clientWidth && y1 <= view.clientHeight && x1 - x0 >= 8) return;
  const size = Math.max(s.xMax - s.xMin, s.yMax - s.yMin);
  const pad = Math.max(1.5 * size, 60);
  fitBox(s.xMin - pad, s.yMin - pad, s.xMax + pad, s.yMax + pad, 0);
}
function zoomAt(factor, cx, cy) {
  const scale = Math.min(64, Math.max(0.02, state.scale * factor));
  state.tx = cx - ((cx - state.tx) * scale) / state.scale;
  state.ty = cy - ((cy - state.ty) * scale) / state.scale;
  state.scale = scale;
  render();
}

// Shows layer n (any value: rounded and held to the print's layers) in the viewer, the slider,
// the label, the lists and the plot.
function setLayer(n) {
  if (N < 1) {
    $('layer-note').textContent = 'This print has no layers';
    $('layer-note').hidden = false;
    return;
  }
  n = Math.min(N, Math.max(1, Math.round(Number(n) || 1)));
  state.layer = n;
  slider.value = String(n);
  $('layer-label').textContent = `Layer ${n} / ${N} · ${mm(heightOf(n))}`;
  showLayerImage(n);
  $('layer-details').textContent = layerDetails(n);
  for (const b of document.querySelectorAll('#island-list button, #floating-list button, .findings button')) b.classList.toggle('current', Number(b.dataset.layer) === n);
  render();
  drawPlot();
}

// The image of layer n, or the note that it is missing.
function showLayerImage(n) {
  const note = $('layer-note');
  if (missing.has(n)) {
    image.removeAttribute('src');
    image.hidden = true;
    note.textContent = `Layer ${n}: layers/${n}.png is missing`;
    note.hidden = false;
  } else {
    image.hidden = false;
    note.hidden = true;
    image.src = `layers/${n}.png`;
    // The neighbours are fetched ahead, so stepping shows them at once.
    for (const m of [n - 1, n + 1]) if (m >= 1 && m <= N && !missing.has(m)) new Image().src = `layers/${m}.png`;
  }
}

// "lit 12.00 mm² · 3 supports start here · 1 island starts here · 1 floating group here".
function layerDetails(n) {
  const here = supportsAt.get(n) || [];
  const found = islandsAt.get(n) || [];
  const parts = [];
  if (data.layerAreas) parts.push(`lit ${fixed(data.layerAreas[n - 1], 2)} mm²`);
  const start = (count, what) => `${count} ${what}${count === 1 ? ' starts' : 's start'} here`;
  if (data.supports) parts.push(start(here.length, 'support'));
  if (found.length) parts.push(start(found.length, 'island'));
  const adrift = floatingAt.get(n) || [];
  if (adrift.length) parts.push(`${plural(adrift.length, 'floating group')} here`);
  for (const [count, what] of [[spanning(traps, n).length, 'resin trap'], [(drainsAt.get(n) || []).length, 'drain point'],
    [spanning(cups, n).length, 'suction cup'], [(peelsAt.get(n) || []).length, 'peel jump'], [spanning(thins, n).length, 'thin wall']]) {
    if (count) parts.push(`${plural(count, what)} here`);
  }
  return parts.join(' · ');
}

// The note for a layer image the browser could not load.
function showImageError() {
  if (!image.getAttribute('src')) return;
  const note = $('layer-note');
  note.textContent = `Layer ${state.layer}: layers/${state.layer}.png could not be loaded`;
  note.hidden = false;
}

function render() {
  image.style.width = `${W}px`;
  image.style.height = `${H}px`;
  image.style.transform = `translate(${state.tx}px, ${state.ty}px) scale(${state.scale})`;
  image.classList.toggle('pixelated', state.scale >= 2);
  drawOverlay();
}

function drawOverlay() {
  const vw = view.clientWidth;
  const vh = view.clientHeight;
  const g = clearedContext(overlay, vw, vh);
  const { scale, tx, ty } = state;
  // The plate's edge.
  g.strokeStyle = 'rgba(160, 170, 190, 0.5)';
  g.lineWidth = 1;
  g.strokeRect(tx - 0.5, ty - 0.5, W * scale + 1, H * scale + 1);
  drawFrames(g);
  drawSupports(g);
  drawScaleBar(g, vh);
}

// Islands framed on their first layer, floating groups and peel jumps on theirs, traps, cups
// and thin walls on every layer they span, and the drain point of a trap on its drain layer.
// A closed hollow is a cup while printed and a trap after: the cup's frame lies farther out
// and is named below it, so both show.
function drawFrames(g) {
  const { scale, tx, ty } = state;
  const n = state.layer;
  g.lineWidth = 2;
  g.font = '12px system-ui, sans-serif';
  // Each kind: its boxes here, colour, name, frame margin and the corner its name is written at.
  const frames = [
    [islandsAt.get(n), ISLAND_COLOUR, 'island', 4, 'top left'],
    [floatingAt.get(n), FLOATING_COLOUR, 'floating', 4, 'top left'],
    [spanning(thins, n), FINDING_COLOURS.thin, 'thin wall', 2, 'bottom right'],
    [spanning(traps, n), FINDING_COLOURS.trap, 'trap', 5, 'top left'],
    [spanning(cups, n), FINDING_COLOURS.cup, 'cup', 9, 'bottom left'],
    [peelsAt.get(n), FINDING_COLOURS.peel, 'peel jump', 7, 'top right'],
  ];
  for (const [boxes, colour, name, margin, corner] of frames) {
    g.strokeStyle = colour;
    g.fillStyle = colour;
    g.textAlign = corner.endsWith('right') ? 'right' : 'left';
    for (const s of boxes || []) {
      const x = tx + s.xMin * scale - margin;
      const y = ty + s.yMin * scale - margin;
      const w = (s.xMax - s.xMin + 1) * scale + 2 * margin;
      const h = (s.yMax - s.yMin + 1) * scale + 2 * margin;
      g.strokeRect(x, y, w, h);
      g.fillText(name, corner.endsWith('right') ? x + w : x, corner.startsWith('bottom') ? y + h + 13 : y - 4);
    }
  }
  g.textAlign = 'left';
  drawDrains(g);
}

// The drain point of each trap on its drain layer: a ring with a cross, in the traps' colour.
function drawDrains(g) {
  const { scale, tx, ty } = state;
  for (const s of drainsAt.get(state.layer) || []) {
    const x = tx + (s.drain.x + 0.5) * scale;
    const y = ty + (s.drain.y + 0.5) * scale;
    const r = 7;
    g.lineWidth = 3;
    g.strokeStyle = '#000';
    g.beginPath();
    g.arc(x, y, r, 0, 2 * Math.PI);
    g.stroke();
    g.lineWidth = 2;
    g.strokeStyle = FINDING_COLOURS.trap;
    g.stroke();
    g.beginPath();
    g.moveTo(x - r - 4, y);
    g.lineTo(x + r + 4, y);
    g.moveTo(x, y - r - 4);
    g.lineTo(x, y + r + 4);
    g.stroke();
  }
}

// Supports on the layer where they start, coloured by that height.
function drawSupports(g) {
  const { scale, tx, ty } = state;
  const r = Math.max(3, Math.min(9, 0.25 / pitch * scale));
  for (const s of supportsAt.get(state.layer) || []) {
    g.beginPath();
    g.arc(tx + (s.x + 0.5) * scale, ty + (s.y + 0.5) * scale, r, 0, 2 * Math.PI);
    g.fillStyle = supportColour(s);
    g.fill();
    g.lineWidth = 1.5;
    g.strokeStyle = s.island ? ISLAND_COLOUR : '#000';
    g.stroke();
  }
}

// A scale bar of a round length in mm, about 100 screen pixels long.
function drawScaleBar(g, vh) {
  if (!(pitch > 0)) return;
  const perMm = state.scale / pitch;
  const want = 100 / perMm;
  const step = 10 ** Math.floor(Math.log10(want));
  const length = [1, 2, 5, 10].map((k) => k * step).find((v) => v >= want * 0.6) || step * 10;
  const px = length * perMm;
  g.fillStyle = '#e8eaef';
  g.fillRect(12, vh - 16, px, 3);
  g.font = '12px system-ui, sans-serif';
  g.fillText(`${Number(length.toPrecision(3))} mm`, 12, vh - 22);
}

// The pointer's place on the plate in mm and pixels; empty off the plate.
function cursorText(e) {
  const rect = view.getBoundingClientRect();
  const x = (e.clientX - rect.left - state.tx) / state.scale;
  const y = (e.clientY - rect.top - state.ty) / state.scale;
  return x >= 0 && y >= 0 && x < W && y < H
    ? `x ${fixed(x * pitch, 2)} mm · y ${fixed((H - y) * pitchY, 2)} mm · pixel ${Math.floor(x)}, ${Math.floor(y)}` : '';
}
