// The page's input (buttons, slider, keys, wheel, dragging, the plots) and its start: the lists
// and figures filled, the print fitted, layer 1 shown. The last of the page's script files.
function wireControls() {
  slider.addEventListener('input', () => setLayer(slider.value));
  $('previous').addEventListener('click', () => setLayer(state.layer - 1));
  $('next').addEventListener('click', () => setLayer(state.layer + 1));
  $('fit').addEventListener('click', fitPrint);
  $('plate').addEventListener('click', fitPlate);
  $('theme').addEventListener('click', switchTheme);
  plot.addEventListener('click', (e) => setLayer(layerAtPlot(e.clientX)));
  plot.addEventListener('mousemove', (e) => { plot.title = plotTitle(e.clientX); });
  timePlot.addEventListener('click', (e) => setLayer(layerAtPlot(e.clientX, timePlot)));
  timePlot.addEventListener('mousemove', (e) => { timePlot.title = timePlotTitle(e.clientX); });
  image.addEventListener('error', showImageError);
  window.addEventListener('resize', () => { render(); drawPlot(); });
}

// Dark when light, light when dark: the scheme the system asks for until switched.
function switchTheme() {
  const root = document.documentElement;
  const dark = root.dataset.theme ? root.dataset.theme === 'dark' : matchMedia('(prefers-color-scheme: dark)').matches;
  root.dataset.theme = dark ? 'light' : 'dark';
  drawPlot();
}

// The layers PgUp and PgDn step: ten, or a twentieth of a longer print.
const page = Math.max(10, Math.round(N / 20));

// What `key` does, as a function; null for a key the page leaves to the browser.
function keyAction(key) {
  const steps = {
    ArrowLeft: -1, ArrowDown: -1, ArrowRight: 1, ArrowUp: 1, PageDown: -page, PageUp: page,
  };
  if (key in steps) return () => setLayer(state.layer + steps[key]);
  if (key === 'Home') return () => setLayer(1);
  if (key === 'End') return () => setLayer(N);
  if (key === '+' || key === '=') return () => zoomAt(1.25, view.clientWidth / 2, view.clientHeight / 2);
  if (key === '-') return () => zoomAt(0.8, view.clientWidth / 2, view.clientHeight / 2);
  if (key === '0') return fitPrint;
  if (key === 'p') return fitPlate;
  return null;
}

// Keys with a modifier, and Enter and space on a button, are the browser's.
function wireKeys() {
  document.addEventListener('keydown', (e) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    if (e.target instanceof HTMLButtonElement && (e.key === 'Enter' || e.key === ' ')) return;
    const action = keyAction(e.key);
    if (!action) return;
    action();
    e.preventDefault();
  });
}

// The wheel zooms at the pointer, dragging pans, a double click fits the print.
function wireView() {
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
    $('cursor').textContent = cursorText(e);
    if (!drag) return;
    state.tx = drag.tx + e.clientX - drag.x;
    state.ty = drag.ty + e.clientY - drag.y;
    render();
  });
  const endDrag = () => { drag = null; view.classList.remove('dragging'); };
  view.addEventListener('pointerup', endDrag);
  view.addEventListener('pointercancel', endDrag);
  view.addEventListener('dblclick', fitPrint);
}

wireControls();
wireKeys();
wireView();
slider.max = String(Math.max(1, N));
fillHeader();
fillFigures();
fillTimes();
fillIslands();
showMissing();
showPictures();
fillFloating();
fillChecks();
fitPrint();
setLayer(1);
document.body.dataset.ready = 'true';
