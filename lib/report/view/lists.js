// The island list, the floating-group list and the lists of the pre-print checks' findings: a
// button per entry going to its layer and bringing its box into view, the button of the shown
// layer marked by setLayer.
function addListButton(list, text, attributes, s) {
  const button = el('button', text, { type: 'button', ...attributes });
  button.addEventListener('click', () => { setLayer(s.layer); focusBox(s); view.focus(); });
  const item = el('li');
  item.append(button);
  list.append(item);
}

function fillIslands() {
  const list = $('island-list');
  $('islands-title').textContent = data.islands ? `Islands (${islands.length})` : 'Islands (not analysed)';
  if (data.islands && islands.length === 0) list.append(el('li', 'none: every part grows from the plate or the layer below', { class: 'none' }));
  islands.forEach((s, k) => {
    const area = s.pixels * pitch * pitchY;
    addListButton(list, `Layer ${s.layer} · ${fixed(heightOf(s.layer - 0.5), 3)} mm · ${fixed(area, 2)} mm²`,
      { 'data-island': String(k), 'data-layer': String(s.layer) }, s);
  });
}

// Shown when the summary says whether the print is printable, with the legend of the marks.
function fillFloating() {
  if (!data.floating && data.printable === null) return;
  $('floating').hidden = false;
  const count = data.floatingGroups ?? floating.length;
  $('floating-title').textContent = `Floating groups (${count})`;
  const list = $('floating-list');
  if (data.printable && floating.length === 0) list.append(el('li', 'none: every layer rests on the one below', { class: 'none' }));
  floating.forEach((s, k) => {
    const height = s.height ?? heightOf(s.layer - 0.5);
    const area = s.area ?? s.pixels * pitch * pitchY;
    addListButton(list, `Layer ${s.layer} · ${fixed(height, 3)} mm · ${fixed(area, 2)} mm²`,
      { 'data-floating': String(k), 'data-layer': String(s.layer) }, s);
  });
  if (count > floating.length) $('floating').append(el('p', `the first ${floating.length} listed`, { class: 'more' }));
  showLegend();
}

// The legend under the viewer, its support key shaded with the height colours.
function showLegend() {
  const legend = $('legend');
  legend.style.setProperty('--stops', `linear-gradient(90deg, ${data.heightStops.map((c) => `rgb(${c.join(',')})`).join(', ')})`);
  legend.hidden = false;
}

// Each kind of finding: its list's name, what it is and what to do, what its entries and its
// "none" say.
const FINDING_KINDS = [
  {
    kind: 'traps', key: 'trap', title: 'Resin traps',
    about: 'A hollow closed on every side: uncured resin stays inside and can burst the part later. Drill a drain hole at its lowest point (the marker on its drain layer), and a vent near its top.',
    none: (s) => `none${s.minTrapVolume !== null ? ` of ${fixed(s.minTrapVolume, 1)} mm³ or more` : ''}`,
    entry: (f) => `${layerSpanText(f)} · ${fixed(f.volume, 1)} mm³${f.drain ? ` · drain at layer ${f.drain.layer}` : ''}`,
  },
  {
    kind: 'cups', key: 'cup', title: 'Suction cups',
    about: 'A hollow open towards the film: every peel over these layers pulls a vacuum, which can tear the print off its supports. Vent it (a hole through its wall or roof), or turn the opening away from the film.',
    none: (s) => `none${s.minCupArea !== null ? ` of ${fixed(s.minCupArea, 1)} mm² or more` : ''}`,
    entry: (f) => `${layerSpanText(f)} · ${fixed(f.area, 2)} mm² at layer ${f.maxAreaLayer}`,
  },
  {
    kind: 'peel', key: 'peel', title: 'Peel jumps',
    about: 'A layer with much more area than the one below: its peel pulls far harder than the layers before. Tilt the part so the area grows gradually, or slow the lift.',
    none: (s) => (s.peelFactor !== null ? `none (area over ${s.peelFactor} × the layer below, by ${fixed(s.peelMinArea, 0)} mm² or more)` : 'none'),
    entry: (f) => `Layer ${f.layer} · ${fixed(f.height, 3)} mm · ${fixed(f.area, 2)} mm² (× ${fixed(f.factor, 1)} over ${fixed(f.below, 2)} mm²)`,
  },
  {
    kind: 'thin', key: 'thin', title: 'Thin walls',
    about: 'A wall or pin narrower than the narrowest sound one: it may not form, or break off. Thicken it, or support it.',
    none: (s) => (s.minWall !== null ? `none narrower than ${fixed(s.minWall, 2)} mm${s.minWallPx !== null ? ` (${s.minWallPx} px)` : ''}` : 'none'),
    entry: (f) => `${layerSpanText(f)} · ${fixed(f.from, 3)}–${fixed(f.to, 3)} mm · ${f.pixels} px`,
  },
];

// The findings' lists, each titled with its count: shown when the summary has the checks.
function fillChecks() {
  if (!checks) return;
  $('checks').hidden = false;
  for (const { kind, key, title, about, none, entry } of FINDING_KINDS) {
    const k = checks[kind];
    const block = $(`${key}s`);
    if (!k) {
      $(`${key}-title`).textContent = `${title} (not computed)`;
      continue;
    }
    $(`${key}-title`).textContent = `${title} (${k.count})`;
    const list = $(`${key}-list`);
    if (k.count === 0) {
      list.append(el('li', none(checks.settings), { class: 'none' }));
      continue;
    }
    block.insertBefore(el('p', about, { class: 'about' }), list);
    k.list.forEach((f, i) => addListButton(list, entry(f), { [`data-${key}`]: String(i), 'data-layer': String(f.layer) }, f));
    if (k.count > k.list.length) block.append(el('p', `the first ${k.list.length} listed`, { class: 'more' }));
  }
  for (const key of [...Object.keys(FINDING_COLOURS), 'drain']) $('legend').querySelector(`.${key}`).hidden = false;
  showLegend();
}
