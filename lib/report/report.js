// The report page: a layer viewer (slider, keys, zoom and pan) over the layer images beside
// the page, with the islands, floating groups and supports of the shown layer drawn on top, the
// lit-area plot, the island and floating-group lists and the print's figures. The data is
// embedded in the page as JSON.
'use strict';
(() => {
  const data = JSON.parse(document.getElementById('report-data').textContent);
  const $ = (id) => document.getElementById(id);
  const N = data.layers;
  const W = data.printer.width;
  const H = data.printer.height;
  const pitch = data.printer.pitch;
  const missing = new Set(data.missing);
  const islands = data.islands || [];
  const supports = data.supports || [];
  const islandsAt = new Map();
  for (const s of islands) (islandsAt.get(s.layer) || islandsAt.set(s.layer, []).get(s.layer)).push(s);
  const supportsAt = new Map();
  for (const s of supports) (supportsAt.get(s.z) || supportsAt.set(s.z, []).get(s.z)).push(s);
  const floating = data.floating || [];
  const floatingAt = new Map();
  for (const s of floating) (floatingAt.get(s.layer) || floatingAt.set(s.layer, []).get(s.layer)).push(s);
  // The overlay's frame colours, bright on the dark viewer in both schemes.
  const ISLAND_COLOUR = '#ff3b30';
  const FLOATING_COLOUR = '#e54bff';

  const view = $('view');
  const image = $('layer-image');
  const overlay = $('overlay');
  const slider = $('slider');
  const plot = $('plot');
  const state = { layer: 1, scale: 1, tx: 0, ty: 0 };

  // ---- Formatting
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

  // ---- Figures, island list, stage times
  function fillFigures() {
    $('title').textContent = data.model;
    $('subtitle').textContent = `${data.printer.name} · ${W} × ${H} pixels of ${fixed(pitch * 1000, 2)} µm`;
    const figures = $('figures');
    const add = (key, label, value, attributes = {}) => {
      const dd = el('dd', value, { 'data-figure': key, ...attributes });
      figures.append(el('dt', label), dd);
      return dd;
    };
    if (data.printable !== null) {
      if (data.printable) add('printable', 'Printable', 'yes');
      else add('printable', 'Printable', `NO: ${plural(data.floatingGroups ?? floating.length, 'floating group')}`, { class: 'warn' });
    }
    add('layers', 'Layers', `${N} of ${data.layerHeight} mm`);
    add('height', 'Height', mm(heightOf(N)));
    if (data.size) add('size', 'Size', `${data.size.map((v) => fixed(v, 2)).join(' × ')} mm`);
    if (data.resinVolume !== null) add('resin', 'Resin', `${fixed(data.resinVolume / 1000, 3)} ml (${fixed(data.resinVolume, 1)} mm³)`);
    if (data.supportStructure?.built && data.modelResin !== null && data.supportResin !== null) {
      add('resin-split', 'Resin split', `model ${ml(data.modelResin)} · supports ${ml(data.supportResin)}`);
    }
    addStructure(add);
    add('supports', 'Supports', data.supports
      ? `${supports.length}${data.supportsForIslands !== null ? ` (${data.supportsForIslands} under islands)` : ''}` : 'not analysed');
    add('islands', 'Islands', data.islands ? String(islands.length) : 'not analysed');
    if (data.bases !== null) add('bases', 'On the plate', `${data.bases} part${data.bases === 1 ? '' : 's'}`);
    if (data.triangles !== null) add('triangles', 'Triangles', String(data.triangles));
    if (data.meshWarnings === null) {
      add('mesh-warnings', 'Mesh warnings', 'not checked');
    } else if (data.meshWarnings.length === 0) {
      add('mesh-warnings', 'Mesh warnings', 'none');
    } else {
      const dd = el('dd', undefined, { 'data-figure': 'mesh-warnings' });
      const list = el('ul');
      for (const w of data.meshWarnings) list.append(el('li', w));
      dd.append(list);
      figures.append(el('dt', `Mesh warnings (${data.meshWarnings.length})`), dd);
    }
    if (data.milliseconds.total !== undefined) add('total-time', 'Total time', `${fixed(data.milliseconds.total / 1000, 2)} s`);

    const times = $('times');
    for (const [stage, ms] of Object.entries(data.milliseconds)) {
      if (stage === 'total') continue;
      const row = el('tr', undefined, { 'data-stage': stage });
      row.append(el('td', stage), el('td', `${fixed(ms / 1000, 2)} s`));
      times.append(row);
    }

    const list = $('island-list');
    $('islands-title').textContent = data.islands ? `Islands (${islands.length})` : 'Islands (not analysed)';
    if (data.islands && islands.length === 0) list.append(el('li', 'none: every part grows from the plate or the layer below', { class: 'none' }));
    islands.forEach((s, k) => {
      const area = s.pixels * pitch * pitch;
      const button = el('button', `Layer ${s.layer} · ${fixed(heightOf(s.layer - 0.5), 3)} mm · ${fixed(area, 2)} mm²`,
        { type: 'button', 'data-island': String(k), 'data-layer': String(s.layer) });
      button.addEventListener('click', () => { setLayer(s.layer); focusBox(s); view.focus(); });
      const item = el('li');
      item.append(button);
      list.append(item);
    });

    if (data.missing.length) {
      const note = $('missing');
      note.textContent = `Missing layer images (${data.missing.length} of ${N}): ${data.missingText}`;
      note.hidden = false;
    }
    for (const [id, name] of [['top-view', data.pictures.top], ['side-view', data.pictures.side]]) {
      if (name) $(id).src = name;
      else $(id).closest('figure').hidden = true;
    }
  }

  // The support structure's settings and, when it was built, its parts, resin and mesh.
  function addStructure(add) {
    const st = data.supportStructure;
    if (!st) {
      if (data.elevation !== null) add('elevation', 'Elevation', mm(data.elevation));
      return;
    }
    const elevation = data.elevation ?? st.elevation;
    const sizes = Object.entries(st.sizes).map(([k, v]) => `${k} ${v}`).join(' · ');
    add('support-structure', 'Support structure', st.mode === 'none' ? 'none'
      : [st.mode, st.density !== null ? `density ${st.density}` : null, elevation !== null ? `elevated ${mm(elevation)}` : null, st.pad ? 'pad' : 'no pad']
        .filter(Boolean).join(' · '), sizes ? { title: sizes } : {});
    if (st.mode === 'none' && elevation) add('elevation', 'Elevation', mm(elevation));
    if (st.built) {
      const parts = [plural(st.tips ?? 0, 'tip'),
        `${plural(st.pillars ?? 0, 'pillar')}${st.pillarsOnModel ? ` (${st.pillarsOnModel} on the model)` : ''}`,
        plural(st.braces ?? 0, 'brace')];
      if (st.pad) parts.push(`pad${st.padPieces !== null ? ` of ${plural(st.padPieces, 'piece')}` : ''}`);
      add('support-parts', 'Support parts', parts.join(' · '));
    }
    if (data.supportsStl) {
      const dd = add('supports-stl', 'Supports mesh', undefined);
      dd.append(el('a', data.supportsStl, { href: encodeURIComponent(data.supportsStl) }));
      if (st.triangles !== null) dd.append(` (${st.triangles} triangles)`);
    }
  }

  // The list of floating groups: each button goes to its layer and brings its box into view.
  function fillFloating() {
    if (!data.floating && data.printable === null) return;
    $('floating').hidden = false;
    const count = data.floatingGroups ?? floating.length;
    $('floating-title').textContent = `Floating groups (${count})`;
    const list = $('floating-list');
    if (data.printable && floating.length === 0) list.append(el('li', 'none: every layer rests on the one below', { class: 'none' }));
    floating.forEach((s, k) => {
      const height = s.height ?? heightOf(s.layer - 0.5);
      const area = s.area ?? s.pixels * pitch * pitch;
      const button = el('button', `Layer ${s.layer} · ${fixed(height, 3)} mm · ${fixed(area, 2)} mm²`,
        { type: 'button', 'data-floating': String(k), 'data-layer': String(s.layer) });
      button.addEventListener('click', () => { setLayer(s.layer); focusBox(s); view.focus(); });
      const item = el('li');
      item.append(button);
      list.append(item);
    });
    if (count > floating.length) $('floating').append(el('p', `the first ${floating.length} listed`, { class: 'more' }));
    const legend = $('legend');
    legend.style.setProperty('--stops', `linear-gradient(90deg, ${data.heightStops.map((c) => `rgb(${c.join(',')})`).join(', ')})`);
    legend.hidden = false;
  }

  // ---- Zoom and pan: a layer pixel (x, y) is drawn at (tx + x·scale, ty + y·scale).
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

  // ---- The shown layer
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
    const here = supportsAt.get(n) || [];
    const found = islandsAt.get(n) || [];
    const parts = [];
    if (data.layerAreas) parts.push(`lit ${fixed(data.layerAreas[n - 1], 2)} mm²`);
    const start = (count, what) => `${count} ${what}${count === 1 ? ' starts' : 's start'} here`;
    if (data.supports) parts.push(start(here.length, 'support'));
    if (found.length) parts.push(start(found.length, 'island'));
    const adrift = floatingAt.get(n) || [];
    if (adrift.length) parts.push(`${plural(adrift.length, 'floating group')} here`);
    $('layer-details').textContent = parts.join(' · ');
    for (const b of document.querySelectorAll('#island-list button, #floating-list button')) b.classList.toggle('current', Number(b.dataset.layer) === n);
    render();
    drawPlot();
  }

  image.addEventListener('error', () => {
    if (!image.getAttribute('src')) return;
    const note = $('layer-note');
    note.textContent = `Layer ${state.layer}: layers/${state.layer}.png could not be loaded`;
    note.hidden = false;
  });

  function render() {
    image.style.width = `${W}px`;
    image.style.height = `${H}px`;
    image.style.transform = `translate(${state.tx}px, ${state.ty}px) scale(${state.scale})`;
    image.classList.toggle('pixelated', state.scale >= 2);
    drawOverlay();
  }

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

  function drawOverlay() {
    const vw = view.clientWidth;
    const vh = view.clientHeight;
    const g = clearedContext(overlay, vw, vh);
    const { scale, tx, ty } = state;
    // The plate's edge.
    g.strokeStyle = 'rgba(160, 170, 190, 0.5)';
    g.lineWidth = 1;
    g.strokeRect(tx - 0.5, ty - 0.5, W * scale + 1, H * scale + 1);
    // Islands framed on their first layer, floating groups on theirs.
    g.lineWidth = 2;
    g.font = '12px system-ui, sans-serif';
    for (const [boxes, colour, name] of [[islandsAt, ISLAND_COLOUR, 'island'], [floatingAt, FLOATING_COLOUR, 'floating']]) {
      g.strokeStyle = colour;
      g.fillStyle = colour;
      for (const s of boxes.get(state.layer) || []) {
        const x = tx + s.xMin * scale - 4;
        const y = ty + s.yMin * scale - 4;
        g.strokeRect(x, y, (s.xMax - s.xMin + 1) * scale + 8, (s.yMax - s.yMin + 1) * scale + 8);
        g.fillText(name, x, y - 4);
      }
    }
    // Supports on the layer where they start, coloured by that height.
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
    drawScaleBar(g, vh);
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

  // ---- The lit-area plot: lit area per layer as steps (layer n spans n − ½ to n + ½),
  // islands and the layers holding floating groups marked, the shown layer as a line.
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
    g.font = '11px system-ui, sans-serif';
    g.fillStyle = css('--muted');
    g.textAlign = 'right';
    g.fillText(areas ? fixed(most, most < 10 ? 2 : 0) : '', PLOT_PAD.left - 6, PLOT_PAD.top + 8);
    g.fillText('mm²', PLOT_PAD.left - 6, (PLOT_PAD.top + bottom) / 2 + 4);
    g.fillText('0', PLOT_PAD.left - 6, bottom);
    g.textAlign = 'left';
    if (!areas) g.fillText('no lit area per layer in this summary', PLOT_PAD.left + 8, PLOT_PAD.top + 24);
    g.fillText('1', plotX(0.5, w), h - 5);
    g.textAlign = 'right';
    g.fillText(String(N), plotX(N + 0.5, w), h - 5);
    g.textAlign = 'left';
    if (areas) {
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
    g.fillStyle = css('--accent');
    g.fillRect(plotX(state.layer, w) - 1, PLOT_PAD.top - 4, 2, bottom - PLOT_PAD.top + 4);
  }
  const layerAtPlot = (clientX) => {
    const rect = plot.getBoundingClientRect();
    const span = rect.width - PLOT_PAD.left - PLOT_PAD.right;
    return 1 + Math.floor(((clientX - rect.left - PLOT_PAD.left) / Math.max(1, span)) * N);
  };
  plot.addEventListener('click', (e) => setLayer(layerAtPlot(e.clientX)));
  plot.addEventListener('mousemove', (e) => {
    const n = Math.min(N, Math.max(1, layerAtPlot(e.clientX)));
    plot.title = `layer ${n}${data.layerAreas ? `: ${fixed(data.layerAreas[n - 1], 2)} mm²` : ''}`;
  });

  // ---- Input
  slider.addEventListener('input', () => setLayer(slider.value));
  $('previous').addEventListener('click', () => setLayer(state.layer - 1));
  $('next').addEventListener('click', () => setLayer(state.layer + 1));
  $('fit').addEventListener('click', fitPrint);
  $('plate').addEventListener('click', fitPlate);
  $('theme').addEventListener('click', () => {
    const root = document.documentElement;
    const dark = root.dataset.theme ? root.dataset.theme === 'dark' : matchMedia('(prefers-color-scheme: dark)').matches;
    root.dataset.theme = dark ? 'light' : 'dark';
    drawPlot();
  });

  const page = Math.max(10, Math.round(N / 20));
  document.addEventListener('keydown', (e) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    if (e.target instanceof HTMLButtonElement && (e.key === 'Enter' || e.key === ' ')) return;
    const steps = {
      ArrowLeft: -1, ArrowDown: -1, ArrowRight: 1, ArrowUp: 1, PageDown: -page, PageUp: page,
    };
    if (e.key in steps) setLayer(state.layer + steps[e.key]);
    else if (e.key === 'Home') setLayer(1);
    else if (e.key === 'End') setLayer(N);
    else if (e.key === '+' || e.key === '=') zoomAt(1.25, view.clientWidth / 2, view.clientHeight / 2);
    else if (e.key === '-') zoomAt(0.8, view.clientWidth / 2, view.clientHeight / 2);
    else if (e.key === '0') fitPrint();
    else if (e.key === 'p') fitPlate();
    else return;
    e.preventDefault();
  });

  view.addEventListener('wheel', (e) => {
    e.preventDefault();
    const rect = view.getBoundingClientRect();
    zoomAt(Math.exp(-e.deltaY * 0.0015), e.clientX - rect.left, e.clientY - rect.top);
  }, { passive: false });
  let drag = null;
  view.addEventListener('pointerdown', (e) => {
    drag = { x: e.clientX, y: e.clientY, tx: state.tx, ty: state.ty };
    view.setPointerCapture(e.pointerId);
    view.classList.add('dragging');
  });
  view.addEventListener('pointermove', (e) => {
    const rect = view.getBoundingClientRect();
    const x = (e.clientX - rect.left - state.tx) / state.scale;
    const y = (e.clientY - rect.top - state.ty) / state.scale;
    $('cursor').textContent = x >= 0 && y >= 0 && x < W && y < H
      ? `x ${fixed(x * pitch, 2)} mm · y ${fixed((H - y) * pitch, 2)} mm · pixel ${Math.floor(x)}, ${Math.floor(y)}` : '';
    if (!drag) return;
    state.tx = drag.tx + e.clientX - drag.x;
    state.ty = drag.ty + e.clientY - drag.y;
    render();
  });
  const endDrag = () => { drag = null; view.classList.remove('dragging'); };
  view.addEventListener('pointerup', endDrag);
  view.addEventListener('pointercancel', endDrag);
  view.addEventListener('dblclick', fitPrint);
  window.addEventListener('resize', () => { render(); drawPlot(); });

  slider.max = String(Math.max(1, N));
  fillFigures();
  fillFloating();
  fitPrint();
  setLayer(1);
  document.body.dataset.ready = 'true';
})();
