'use strict';
// Simple closed solids as triangle lists (9 floats per triangle, counter-clockwise seen from
// outside), for the bundled sample model and for test fixtures.

// Axis-aligned box from (x0, y0, z0) to (x1, y1, z1): 12 triangles.
function box(x0, y0, z0, x1, y1, z1) {
  const p = [
    [x0, y0, z0], [x1, y0, z0], [x1, y1, z0], [x0, y1, z0],
    [x0, y0, z1], [x1, y0, z1], [x1, y1, z1], [x0, y1, z1],
  ];
  const quads = [
    [0, 3, 2, 1], [4, 5, 6, 7], // bottom (facing −z), top (+z)
    [0, 1, 5, 4], [2, 3, 7, 6], // front (−y), back (+y)
    [1, 2, 6, 5], [3, 0, 4, 7], // right (+x), left (−x)
  ];
  const out = [];
  for (const [a, b, c, d] of quads) out.push(...p[a], ...p[b], ...p[c], ...p[a], ...p[c], ...p[d]);
  return out;
}

// Upright cylinder of radius r around (cx, cy) from z0 to z1, as a prism of `sides` sides.
function cylinder(cx, cy, r, z0, z1, sides = 24) {
  const out = [];
  for (let i = 0; i < sides; i++) {
    const a0 = (2 * Math.PI * i) / sides;
    const a1 = (2 * Math.PI * (i + 1)) / sides;
    const p0 = [cx + r * Math.cos(a0), cy + r * Math.sin(a0)];
    const p1 = [cx + r * Math.cos(a1), cy + r * Math.sin(a1)];
    out.push(cx, cy, z1, p0[0], p0[1], z1, p1[0], p1[1], z1); // top
    out.push(cx, cy, z0, p1[0], p1[1], z0, p0[0], p0[1], z0); // bottom
    out.push(p0[0], p0[1], z0, p1[0], p1[1], z0, p1[0], p1[1], z1); // side
    out.push(p0[0], p0[1], z0, p1[0], p1[1], z1, p0[0], p0[1], z1);
  }
  return out;
}

// Square plate from (x0, y0) to (x1, y1), z0 to z1, with a square hole of side `hole` in its
// middle, as one closed surface (outer walls, inner walls, top and bottom rings).
function plateWithHole(x0, y0, x1, y1, z0, z1, hole) {
  const cx = (x0 + x1) / 2;
  const cy = (y0 + y1) / 2;
  const h = hole / 2;
  const outer = [[x0, y0], [x1, y0], [x1, y1], [x0, y1]];
  const inner = [[cx - h, cy - h], [cx + h, cy - h], [cx + h, cy + h], [cx - h, cy + h]];
  const out = [];
  for (let i = 0; i < 4; i++) {
    const j = (i + 1) % 4;
    const [o0, o1, i0, i1] = [outer[i], outer[j], inner[i], inner[j]];
    // top ring (+z) and bottom ring (−z)
    out.push(o0[0], o0[1], z1, o1[0], o1[1], z1, i1[0], i1[1], z1, o0[0], o0[1], z1, i1[0], i1[1], z1, i0[0], i0[1], z1);
    out.push(o0[0], o0[1], z0, i1[0], i1[1], z0, o1[0], o1[1], z0, o0[0], o0[1], z0, i0[0], i0[1], z0, i1[0], i1[1], z0);
    // outer wall (facing out) and inner wall (facing into the hole)
    out.push(o0[0], o0[1], z0, o1[0], o1[1], z0, o1[0], o1[1], z1, o0[0], o0[1], z0, o1[0], o1[1], z1, o0[0], o0[1], z1);
    out.push(i0[0], i0[1], z0, i1[0], i1[1], z1, i1[0], i1[1], z0, i0[0], i0[1], z0, i0[0], i0[1], z1, i1[0], i1[1], z1);
  }
  return out;
}

// The bundled sample: a 24 × 16 mm base plate with a square hole, a column with an arm that
// overhangs, a thin pillar, and a block floating beside the column that starts mid-print.
function sampleModel() {
  return Float32Array.from([
    ...plateWithHole(0, 0, 24, 16, 0, 2, 5),
    ...box(2, 2, 2, 6, 6, 12), // column
    ...box(6, 2, 9, 14, 6, 11), // arm reaching out from the column at 9 mm: an overhang
    ...cylinder(20, 12, 0.3, 2, 10, 12), // thin pillar, 0.6 mm across
    ...box(16, 2, 6, 20, 5, 8), // floating block: an island that appears at 6 mm
  ]);
}

module.exports = { box, cylinder, plateWithHole, sampleModel };
