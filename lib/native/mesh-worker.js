'use strict';
// Child process of the mesh stage: receives the corners, runs meshkit's IndexUni, GlobalNormal
// and QuickHull one after another and sends back their results. Its standard output (where
// meshkit writes diagnostic lines) goes nowhere.
const { callAddon: call, requireAddon, timed } = require('./call');

process.once('message', async ({ corners }) => {
  try {
    const meshkit = requireAddon('meshkit');
    const buffer = corners.buffer.slice(corners.byteOffset, corners.byteOffset + corners.byteLength);
    const milliseconds = {};
    const [weld] = await timed(milliseconds, 'weld', () => call(meshkit.IndexUni, buffer));
    const [normal] = await timed(milliseconds, 'normal', () => call(meshkit.GlobalNormal, buffer));
    // The hull of the distinct vertices only: the first corner of each welded position.
    const index = new Uint32Array(weld.indices.buffer, weld.indices.byteOffset, weld.indices.byteLength / 4);
    const points = new Float32Array(weld.uniqVertexCount * 3);
    let n = 0;
    for (let v = 0; v < index.length; v++) {
      if (index[v] === 3 * v) { points.set(corners.subarray(3 * v, 3 * v + 3), 3 * n); n++; }
    }
    const [hullIndices, hullVertices] = await timed(milliseconds, 'hull', () => call(meshkit.QuickHull, points.buffer));
    process.send({
      uniqVertexCount: weld.uniqVertexCount,
      globalNormal: { x: normal.x, y: normal.y, z: normal.z },
      hullIndices: new Uint8Array(hullIndices),
      hullVertices: new Uint8Array(hullVertices),
      milliseconds,
    });
  } catch (e) {
    process.send({ error: e.message });
  }
});
