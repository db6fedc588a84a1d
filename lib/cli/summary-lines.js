'use strict';
// The few lines `vatcore slice` prints of a run's summary.
const path = require('node:path');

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
  lines.push(`resin: ${(s.resinVolume_mm3 / 1000).toFixed(3)} ml`
    + (typeof s.mesh === 'object' ? `; convex hull ${(s.mesh.hullVolume_mm3 / 1000).toFixed(3)} ml, footprint ${s.mesh.hullFootprint_mm2.toFixed(1)} mm²`
      + `; projected area per axis, normalised (${['x', 'y', 'z'].map((a) => s.mesh.projectedAreaPerAxis[a].toFixed(2)).join(', ')})` : ''));
  const busy = s.time_ms.stagesBusy;
  const order = ['read', 'repair', 'mesh', 'slice', 'png', 'islands', 'supports', 'columns', 'build supports', 'check',
    ...Object.keys(busy).filter((k) => k.startsWith('encode ') || k.startsWith('write ')), 'volume', 'stl', 'pictures', 'pack'];
  lines.push(`time: ${secs(s.time_ms.wall)} wall, ${secs(s.time_ms.cpu)} CPU; busy per stage (stages overlap): `
    + order.filter((k) => busy[k] !== undefined).map((k) => `${k} ${secs(busy[k])}`).join(', '));
  const meshes = [s.outputs.supportsStl, s.outputs.exportStl].filter(Boolean).map((f) => `, ${path.basename(f)}`).join('');
  lines.push(`outputs: ${s.outputs.printFile ?? s.outputs.layerFile ?? s.outputs.layers}, ${path.basename(s.outputs.topView)}, ${path.basename(s.outputs.sideView)}${meshes}, ${path.basename(s.outputs.summary)} (in ${path.dirname(s.outputs.summary)})`);
  if (s.outputs.report) lines.push(`report: ${s.outputs.report}`);
  return lines;
}

module.exports = { summaryLines };
