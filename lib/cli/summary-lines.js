'use strict';
// The few lines `vatcore slice` prints of a run's summary.
const path = require('node:path');

// A count of things: "1 layer", "3 layers".
const counted = (n, what) => `${n} ${what}${n === 1 ? '' : 's'}`;
// Seconds to a tenth, without a trailing ".0".
const tenth = (v) => String(Number(v.toFixed(1)));
// A layer or a run of layers.
const layerRange = (first, last) => (last > first ? `layers ${first}–${last}` : `layer ${first}`);
// The middle pixel of a box (maxima exclusive).
const middle = (f) => `${Math.floor((f.xMin + f.xMax - 1) / 2)},${Math.floor((f.yMin + f.yMax - 1) / 2)}`;

// A time in seconds as hours, minutes and seconds: "2 h 13 min 5 s", "4 min 0 s", "12 s".
function duration(seconds) {
  const t = Math.round(seconds);
  const h = Math.floor(t / 3600);
  const min = Math.floor((t % 3600) / 60);
  const parts = [];
  if (h) parts.push(`${h} h`);
  if (h || min) parts.push(`${min} min`);
  parts.push(`${t % 60} s`);
  return parts.join(' ');
}

// The print time line: the total, then the layers of each kind and where a layer's time goes.
function printTimeLine({ printTime: t }) {
  const l = t.layer;
  return `print time: ${duration(t.total_s)} (${t.bottomLayers} bottom layer${t.bottomLayers === 1 ? '' : 's'} of ${tenth(t.bottomLayer.total_s)} s,`
    + ` ${counted(t.layers, 'layer')} of ${tenth(l.total_s)} s: rest ${tenth(l.rest_s)} s, exposure ${tenth(l.exposure_s)} s,`
    + ` lift ${tenth(l.lift_s)} s, retract ${tenth(l.retract_s)} s)`;
}

// The resin line's start: the volume, and with the resin's figures its mass, cost and parts.
function resinFigures(s) {
  const ml = (v) => `${v.toFixed(3)} ml`;
  const r = s.resin;
  if (!r || typeof r !== 'object') return `resin: ${ml(s.resinVolume_mm3 / 1000)}`;
  return `resin: ${ml(r.volume_ml)}, ${r.mass_g.toFixed(2)} g${typeof r.cost === 'number' ? `, cost ${r.cost.toFixed(2)}` : ''}`
    + `${r.supports ? ` (model ${ml(r.model.volume_ml)}, supports ${ml(r.supports.volume_ml)})` : ''}`;
}

// The lines of the checks of the layers before printing: one per kind of finding, or one when
// the checks were skipped; none for a summary without them.
function checkLines({ checks }) {
  if (checks === 'skipped') return ['checks: skipped'];
  if (!checks || typeof checks !== 'object') return [];
  const { settings: c, traps, cups, peel, thin } = checks;
  // The first finding of a kind named as such only when there are more.
  const one = (kind, n, first, advice) => `${kind}: ${n ? `${n} (${n > 1 ? 'first: ' : ''}${first}); ${advice}` : 'none'}`;
  const lines = [];
  const t = traps.list[0];
  lines.push(one('resin traps', traps.count, t && `${layerRange(t.firstLayer, t.lastLayer)}, ${t.volume_mm3.toFixed(1)} mm³,`
    + ` drain at layer ${t.drain.layer}, pixel ${t.drain.x},${t.drain.y}`,
  traps.count === 1 ? 'drill a drain hole at its lowest point' : 'drill a drain hole at the lowest point of each'));
  const u = cups.list[0];
  lines.push(one('suction cups', cups.count, u && `${layerRange(u.firstLayer, u.lastLayer)}, ${u.area_mm2.toFixed(1)} mm² facing the film`,
    cups.count === 1 ? 'vent it or turn the opening away from the film' : 'vent them or turn the openings away from the film'));
  const p = peel.list[0];
  const growth = `area more than ${c.peelFactor === 2 ? 'doubling over the layer below' : `${c.peelFactor} times the layer below's`}`
    + ` by ${c.peelMinArea_mm2} mm² or more`;
  lines.push(peel.count
    ? one('peel jumps', peel.count, `layer ${p.layer}, ${p.area_mm2.toFixed(1)} mm² over ${p.below_mm2.toFixed(1)} mm² below, at pixel ${middle(p)}`,
      'tilt the model so the area grows gradually, or slow the lift')
    : `peel jumps: none (${growth})`);
  const w = thin.list[0];
  const narrower = `narrower than ${c.minWall_mm} mm (${c.minWall_px} px)`;
  if (!c.minWall_px) {
    lines.push('thin walls: not checked (--min-wall 0)');
  } else {
    lines.push(thin.count
      ? `thin walls: ${thin.count} ${narrower} (${thin.count > 1 ? 'first: ' : ''}${layerRange(w.firstLayer, w.lastLayer)}, ${w.pixels} pixels, at pixel ${middle(w)});`
        + ` ${thin.count > 1 ? 'thicken them, or they may break' : 'thicken it, or it may break'} or not print`
      : `thin walls: none ${narrower}`);
  }
  return lines;
}

// The few lines printed after a run (on standard output, or standard error with --json).
function summaryLines(s) {
  const f2 = (v) => v.toFixed(2);
  const secs = (ms) => `${(ms / 1000).toFixed(2)} s`;
  const lines = [];
  lines.push(`${path.basename(s.model)}: ${s.triangles} triangles`
    + `${typeof s.mesh === 'object' ? `, ${s.mesh.distinctVertices} distinct vertices` : ''}, ${s.size_mm.map(f2).join(' x ')} mm`
    + `${s.scale !== 1 ? `, scaled ${s.scale}` : ''}${s.rotate_deg.some((d) => d) ? `, rotated ${s.rotate_deg.join(',')}°` : ''}`);
  lines.push(`${s.printer.name}: ${s.layers} layers of ${s.layerHeight_mm} mm, ${s.printer.width} x ${s.printer.height} pixels of ${(s.printer.pitch_mm * 1000).toFixed(2)}${s.printer.pitchY_mm !== undefined && s.printer.pitchY_mm !== s.printer.pitch_mm ? ` x ${(s.printer.pitchY_mm * 1000).toFixed(2)}` : ''} µm`
    + `; exposure ${s.settings.layerTime_ms / 1000} s, ${s.settings.bottomLayerHigh} bottom layers of ${s.settings.bottomLayerTime_ms / 1000} s`);
  if (s.printFile) lines.push(`printer file: ${s.printFile.name} (${s.printFile.title}, ${s.printFile.bytes} bytes)`);
  const c = s.meshCheck;
  lines.push(`mesh check: ${c.closed ? 'closed' : 'not closed'}, ${c.shells} shell${c.shells === 1 ? '' : 's'}`
    + `${c.openEdges ? `, ${c.openEdges} open edges` : ''}${c.nonManifoldEdges ? `, ${c.nonManifoldEdges} non-manifold edges` : ''}`
    + `${c.repairs.length ? `; ${c.repairs.join('; ')}` : '; nothing to repair'}`
    + `${c.warnings.length ? `; warning: ${c.warnings.join('; ')}` : ''}`);
  const islands = Array.isArray(s.islands)
    ? `islands: ${s.islands.length}${s.islands.length ? ` (first at layer ${s.islands[0].layer}, ${s.islands[0].height_mm} mm)` : ''}`
    : 'islands: skipped';
  const supports = typeof s.supports === 'object' ? `supports: ${s.supports.count} (${s.supports.forIslands} under islands)` : 'supports: skipped';
  lines.push(`${islands}; ${supports}`);
  const st = s.supportStructure;
  if (st && st.mode !== 'none' && st.tips !== undefined) {
    lines.push(`support structure (${st.mode}, ${st.density}): ${st.tips} tips, ${st.pillars} pillars`
      + `${st.pillarsOnModel ? ` (${st.pillarsOnModel} standing on the model)` : ''}, ${st.braces} braces`
      + `${st.pad ? `, pad of ${st.sizes.padThickness} mm` : ', no pad'}; ${st.elevation_mm ? `model lifted ${st.elevation_mm} mm` : 'model on the plate'}`
      + `${st.unsupported ? `; ${st.unsupported} point${st.unsupported === 1 ? '' : 's'} left unsupported (beside a wall, or no way down)` : ''}`
      + `; support resin ${(s.supportResin_mm3 / 1000).toFixed(3)} ml`);
  }
  if (s.printable) {
    lines.push('printable: yes, every layer rests on the one below');
  } else {
    const g = s.floating[0];
    lines.push(`printable: NO, ${s.floatingGroups} X`
      + ` (first at layer ${g.layer}, ${g.height_mm} mm, pixel ${g.x},${g.y}, ${g.area_mm2} mm²): they would cure in mid-air`
      + `${st && st.mode === 'none' ? '; slice with --supports all' : ''}`);
  }
  if (s.printTime) lines.push(printTimeLine(s));
  lines.push(resinFigures(s)
    + (typeof s.mesh === 'object' ? `; convex hull ${(s.mesh.hullVolume_mm3 / 1000).toFixed(3)} ml, footprint ${s.mesh.hullFootprint_mm2.toFixed(1)} mm²`
      + `; projected area per axis, normalised (${['x', 'y', 'z'].map((a) => s.mesh.projectedAreaPerAxis[a].toFixed(2)).join(', ')})` : ''));
  lines.push(...checkLines(s));
  const busy = s.time_ms.stagesBusy;
  const order = ['read', 'repair', 'mesh', 'slice', 'png', 'islands', 'supports', 'columns', 'build supports', 'check', 'checks',
    ...Object.keys(busy).filter((k) => k.startsWith('encode ') || k.startsWith('write ')), 'volume', 'stl', 'pictures', 'pack'];
  lines.push(`time: ${secs(s.time_ms.wall)} wall, ${secs(s.time_ms.cpu)} CPU; busy per stage (stages overlap): `
    + order.filter((k) => busy[k] !== undefined).map((k) => `${k} ${secs(busy[k])}`).join(', '));
  const meshes = [s.outputs.supportsStl, s.outputs.exportStl].filter(Boolean).map((f) => `, ${path.basename(f)}`).join('');
  lines.push(`outputs: ${s.outputs.printFile ?? s.outputs.layerFile ?? s.outputs.layers}, ${path.basename(s.outputs.topView)}, ${path.basename(s.outputs.sideView)}${meshes}, ${path.basename(s.outputs.summary)} (in ${path.dirname(s.outputs.summary)})`);
  if (s.outputs.report) lines.push(`report: ${s.outputs.report}`);
  return lines;
}

module.exports = { summaryLines };
