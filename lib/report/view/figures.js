// The parts of the page that stay as they are whatever layer is shown: the title, the print's
// figures (its print time, resin and checks among them) and its support structure, the time
// per stage, the note naming missing layer images and the top and side views.
function fillHeader() {
  $('title').textContent = data.model;
  $('subtitle').textContent = `${data.printer.name} · ${W} × ${H} pixels of ${fixed(pitch * 1000, 2)}${pitchY !== pitch ? ` × ${fixed(pitchY * 1000, 2)}` : ''} µm`;
}

// add(key, label, value, attributes): appends a figure to the list `figures` and returns its
// <dd>, which data-figure names by `key`.
function figureAdder(figures) {
  return (key, label, value, attributes = {}) => {
    const dd = el('dd', value, { 'data-figure': key, ...attributes });
    figures.append(el('dt', label), dd);
    return dd;
  };
}

function fillFigures() {
  const add = figureAdder($('figures'));
  if (data.printable !== null) {
    if (data.printable) add('printable', 'Printable', 'yes');
    else add('printable', 'Printable', `NO: ${plural(data.floatingGroups ?? floating.length, 'floating group')}`, { class: 'warn' });
  }
  if (data.printFile) {
    const f = data.printFile;
    add('print-file', 'Printer file', `${f.name} (${f.title}${f.bytes !== null ? `, ${f.bytes} bytes` : ''})`);
  }
  add('layers', 'Layers', `${N} of ${data.layerHeight} mm`);
  add('height', 'Height', mm(heightOf(N)));
  if (data.size) add('size', 'Size', `${data.size.map((v) => fixed(v, 2)).join(' × ')} mm`);
  addPrintTime(add);
  if (data.resinVolume !== null) add('resin', 'Resin', `${fixed(data.resinVolume / 1000, 3)} ml (${fixed(data.resinVolume, 1)} mm³)`);
  else if (data.resin) add('resin', 'Resin', `${fixed(data.resin.volume, 3)} ml`);
  if (data.resin) addResin(add, data.resin);
  else if (data.supportStructure?.built && data.modelResin !== null && data.supportResin !== null) {
    add('resin-split', 'Resin split', `model ${ml(data.modelResin)} · supports ${ml(data.supportResin)}`);
  }
  addChecks(add);
  addStructure(add);
  add('supports', 'Supports', data.supports
    ? `${supports.length}${data.supportsForIslands !== null ? ` (${data.supportsForIslands} under islands)` : ''}` : 'not analysed');
  add('islands', 'Islands', data.islands ? String(islands.length) : 'not analysed');
  if (data.bases !== null) add('bases', 'On the plate', `${data.bases} part${data.bases === 1 ? '' : 's'}`);
  if (data.triangles !== null) add('triangles', 'Triangles', String(data.triangles));
  addMeshWarnings(add);
  if (data.milliseconds.total !== undefined) add('total-time', 'Total time', `${fixed(data.milliseconds.total / 1000, 2)} s`);
}

// The print's time on the printer and what a bottom layer and a normal layer take.
function addPrintTime(add) {
  const t = data.printTime;
  if (!t) return;
  add('print-time', 'Print time', duration(t.total));
  const parts = (l) => `${fixed(l.total, 1)} s: rest ${fixed(l.rest, 1)} s · exposure ${fixed(l.exposure, 1)} s · lift ${fixed(l.lift, 1)} s · retract ${fixed(l.retract, 1)} s`;
  const lifted = (mm) => (mm !== null ? { title: `lifted ${fixed(mm, 2)} mm` } : {});
  if (t.bottomLayer && t.bottomLayers > 0) add('bottom-layer-time', `Bottom layers (${t.bottomLayers})`, parts(t.bottomLayer), lifted(t.lift.bottom));
  if (t.layer && t.layers > 0) add('layer-time', `Other layers (${t.layers})`, parts(t.layer), lifted(t.lift.normal));
}

// "12.350 ml, 13.58 g, cost 1.23": some resin, its cost left out without a price.
const resinText = (r) => [`${fixed(r.volume, 3)} ml`, r.mass !== null ? `${fixed(r.mass, 2)} g` : null, r.cost !== null ? `cost ${fixed(r.cost, 2)}` : null]
  .filter(Boolean).join(', ');

// The resin's mass at its density, its cost at the price of a litre, and the model's and the
// supports' parts when supports were built.
function addResin(add, r) {
  if (r.mass !== null) add('resin-mass', 'Resin mass', `${fixed(r.mass, 2)} g${r.density !== null ? ` at ${fixed(r.density, 2)} g/ml` : ''}`);
  if (r.cost !== null) add('resin-cost', 'Resin cost', `${fixed(r.cost, 2)}${r.pricePerLitre !== null ? ` at ${fixed(r.pricePerLitre, 2)} a litre` : ''}`);
  if (r.model && r.supports) add('resin-split', 'Resin split', `model ${resinText(r.model)} · supports ${resinText(r.supports)}`);
}

// The counts of the pre-print checks' findings, a warning when there is any; "skipped" when
// the run left the checks out.
function addChecks(add) {
  if (data.checks === 'skipped') {
    add('checks', 'Checks', 'skipped');
    return;
  }
  if (!checks) return;
  const kinds = [['traps', 'resin trap'], ['cups', 'suction cup'], ['peel', 'peel jump'], ['thin', 'thin wall']].filter(([k]) => checks[k]);
  const any = kinds.some(([k]) => checks[k].count > 0);
  add('checks', 'Checks', kinds.map(([k, what]) => plural(checks[k].count, what)).join(' · ') || 'not computed', any ? { class: 'warn' } : {});
}

// The mesh check's warnings: "none", "not checked", or their count and a list of them.
function addMeshWarnings(add) {
  if (data.meshWarnings === null) {
    add('mesh-warnings', 'Mesh warnings', 'not checked');
  } else if (data.meshWarnings.length === 0) {
    add('mesh-warnings', 'Mesh warnings', 'none');
  } else {
    const list = el('ul');
    for (const w of data.meshWarnings) list.append(el('li', w));
    add('mesh-warnings', `Mesh warnings (${data.meshWarnings.length})`, undefined).append(list);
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
  if (st.built) add('support-parts', 'Support parts', structureParts(st));
  if (data.supportsStl) {
    const dd = add('supports-stl', 'Supports mesh', undefined);
    dd.append(el('a', data.supportsStl, { href: encodeURIComponent(data.supportsStl) }));
    if (st.triangles !== null) dd.append(` (${st.triangles} triangles)`);
  }
}

// "5 tips · 4 pillars (1 on the model) · 2 braces · pad of 1 piece" for a built structure.
function structureParts(st) {
  const parts = [plural(st.tips ?? 0, 'tip'),
    `${plural(st.pillars ?? 0, 'pillar')}${st.pillarsOnModel ? ` (${st.pillarsOnModel} on the model)` : ''}`,
    plural(st.braces ?? 0, 'brace')];
  if (st.pad) parts.push(`pad${st.padPieces !== null ? ` of ${plural(st.padPieces, 'piece')}` : ''}`);
  return parts.join(' · ');
}

// One row per stage, its busy time in seconds; the total is a figure of its own.
function fillTimes() {
  const times = $('times');
  for (const [stage, ms] of Object.entries(data.milliseconds)) {
    if (stage === 'total') continue;
    const row = el('tr', undefined, { 'data-stage': stage });
    row.append(el('td', stage), el('td', `${fixed(ms / 1000, 2)} s`));
    times.append(row);
  }
}

function showMissing() {
  if (!data.missing.length) return;
  const note = $('missing');
  note.textContent = `Missing layer images (${data.missing.length} of ${N}): ${data.missingText}`;
  note.hidden = false;
}

// The top and side views beside the page; the figure of one that is not there is hidden.
function showPictures() {
  for (const [id, name] of [['top-view', data.pictures.top], ['side-view', data.pictures.side]]) {
    if (name) $(id).src = name;
    else $(id).closest('figure').hidden = true;
  }
}
