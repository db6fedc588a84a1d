// The island list and the floating-group list: a button per entry going to its layer and
// bringing its box into view, the button of the shown layer marked by setLayer.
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
