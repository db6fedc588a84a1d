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

// Closed surface of revolution around the vertical line through (cx, cy): `profile(i)` gives
// [radius, z] of ring i (0 … rings, from the top down; radius 0 at an end is a pole shared by
// its fan), swept over `sectors` sides. Shared corners are the same floats, as a mesh writer
// welds them.
function revolve(cx, cy, rings, sectors, profile) {
  const at = (i, j) => {
    const [r, z] = profile(i);
    const a = (2 * Math.PI * (j % sectors)) / sectors;
    return r === 0 ? [cx, cy, z] : [cx + r * Math.cos(a), cy + r * Math.sin(a), z];
  };
  const out = [];
  for (let i = 0; i < rings; i++) {
    for (let j = 0; j < sectors; j++) {
      const a = at(i, j); const b = at(i + 1, j); const c = at(i + 1, j + 1); const d = at(i, j + 1);
      if (profile(i)[0] !== 0) out.push(...a, ...b, ...d);
      if (profile(i + 1)[0] !== 0) out.push(...b, ...c, ...d);
    }
  }
  return out;
}

// Sphere of radius r centred on (cx, cy, cz).
function sphere(cx, cy, cz, r, rings = 24, sectors = 32) {
  return revolve(cx, cy, rings, sectors, (i) => {
    if (i === 0) return [0, cz + r];
    if (i === rings) return [0, cz - r];
    const t = (Math.PI * i) / rings;
    return [r * Math.sin(t), cz + r * Math.cos(t)];
  });
}

// Torus lying flat: tube of radius `tube` around a circle of radius `ring` at height cz.
function torus(cx, cy, cz, ring, tube, rings = 24, sectors = 48) {
  const out = [];
  const point = (i, j) => {
    const u = (2 * Math.PI * (i % sectors)) / sectors;
    const v = (2 * Math.PI * (j % rings)) / rings;
    const r = ring + tube * Math.cos(v);
    return [cx + r * Math.cos(u), cy + r * Math.sin(u), cz + tube * Math.sin(v)];
  };
  for (let i = 0; i < sectors; i++) {
    for (let j = 0; j < rings; j++) {
      const a = point(i, j); const b = point(i + 1, j); const c = point(i + 1, j + 1); const d = point(i, j + 1);
      out.push(...a, ...b, ...c, ...a, ...c, ...d);
    }
  }
  return out;
}

// Upright plate `length` long and `thickness` thick, centred on (cx, cy), turned `degrees`
// from the x axis, from z0 to z1.
function plate(cx, cy, length, thickness, z0, z1, degrees = 0) {
  const flat = box(-length / 2, -thickness / 2, z0, length / 2, thickness / 2, z1);
  const a = (degrees * Math.PI) / 180;
  for (let i = 0; i < flat.length; i += 3) {
    const [x, y] = [flat[i], flat[i + 1]];
    flat[i] = cx + x * Math.cos(a) - y * Math.sin(a);
    flat[i + 1] = cy + x * Math.sin(a) + y * Math.cos(a);
  }
  return flat;
}

// Thin plates on a common foot: 0.3, 0.4 and 0.5 mm thick, along the pixel rows, along the
// columns and at 30° to both, 5 mm tall; thin walls are where black-and-white layers lose or
// gain the most resin.
function thinPlates() {
  const out = [...box(0, 0, 0, 30, 24, 1)];
  [0.3, 0.4, 0.5].forEach((t, k) => {
    out.push(...plate(8, 3 + 3 * k, 12, t, 1, 6, 0));
    out.push(...plate(17 + 3 * k, 12, 12, t, 1, 6, 90));
    out.push(...plate(9, 14 + 3 * k, 12, t, 1, 6, 30));
  });
  return Float32Array.from(out);
}

module.exports = {
  box, cylinder, plateWithHole, sampleModel, sphere, torus, plate, thinPlates,
};
