'use strict';
// Mesh measurements from meshkit: welded vertex count (IndexUni), overall direction
// (GlobalNormal) and convex hull (QuickHull) with its volume and footprint.
const path = require('node:path');
const { fork } = require('node:child_process');
const { Interrupted } = require('./call');

// Volume enclosed by a closed triangle list given as hull indices and vertices (mm³).
function hullVolume(indices, vertices) {
  let six = 0;
  for (let t = 0; t + 2 < indices.length; t += 3) {
    const a = indices[t] * 3; const b = indices[t + 1] * 3; const c = indices[t + 2] * 3;
    const ax = vertices[a]; const ay = vertices[a + 1]; const az = vertices[a + 2];
    const bx = vertices[b]; const by = vertices[b + 1]; const bz = vertices[b + 2];
    const cx = vertices[c]; const cy = vertices[c + 1]; const cz = vertices[c + 2];
    six += ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
  }
  return Math.abs(six) / 6;
}

// Area of the convex outline of the points' projection on the plate (mm²), by the monotone chain.
function footprintArea(vertices) {
  const pts = [];
  for (let i = 0; i + 2 < vertices.length; i += 3) pts.push([vertices[i], vertices[i + 1]]);
  pts.sort((p, q) => p[0] - q[0] || p[1] - q[1]);
  if (pts.length < 3) return 0;
  const cross = (o, a, b) => (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
  const half = (list) => {
    const h = [];
    for (const p of list) {
      while (h.length >= 2 && cross(h[h.length - 2], h[h.length - 1], p) <= 0) h.pop();
      h.push(p);
    }
    h.pop();
    return h;
  };
  const outline = [...half(pts), ...half([...pts].reverse())];
  let twice = 0;
  for (let i = 0; i < outline.length; i++) {
    const [x0, y0] = outline[i];
    const [x1, y1] = outline[(i + 1) % outline.length];
    twice += x0 * y1 - x1 * y0;
  }
  return Math.abs(twice) / 2;
}

// Runs the three meshkit calls on `corners` (Float32Array, 9 per triangle) in a child process, so
// that the addon's diagnostic lines on standard output stay out of this program's output.
// Resolves to { distinctVertices, globalNormal: {x, y, z}, hullTriangles, hullVertices,
// hullVolume, footprintArea, milliseconds: { weld, normal, hull } }.
function measureMesh(corners) {
  return new Promise((resolve, reject) => {
    const child = fork(path.join(__dirname, 'mesh-worker.js'), [], {
      stdio: ['ignore', 'ignore', 'pipe', 'ipc'], serialization: 'advanced',
    });
    let stderr = '';
    let answered = false;
    child.stderr.on('data', (d) => { stderr += d; });
    child.on('message', (m) => {
      answered = true;
      if (m.error) { reject(new Error(m.error)); return; }
      const indices = new Uint32Array(m.hullIndices.slice().buffer); // copies: the message's bytes may be unaligned
      const vertices = new Float32Array(m.hullVertices.slice().buffer);
      resolve({
        distinctVertices: m.uniqVertexCount,
        globalNormal: m.globalNormal,
        hullTriangles: indices.length / 3,
        hullVertices: vertices.length / 3,
        hullVolume: hullVolume(indices, vertices),
        footprintArea: footprintArea(vertices),
        warnings: stderr.split('\n').filter(Boolean),
        milliseconds: m.milliseconds,
      });
      child.disconnect();
    });
    child.on('error', (e) => reject(new Error(`cannot run the mesh stage: ${e.message}`)));
    child.on('exit', (code, signal) => {
      // Ctrl-C on a terminal reaches the whole process group, this child included.
      if (!answered && (signal === 'SIGINT' || signal === 'SIGTERM')) { reject(new Interrupted()); return; }
      if (!answered) reject(new Error(`the mesh stage stopped (${signal || `exit status ${code}`}) ${stderr.trim().split('\n').pop() || ''}`.trim()));
    });
    child.send({ corners });
  });
}

module.exports = { measureMesh, hullVolume, footprintArea };
