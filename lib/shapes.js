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

// Turns a triangle list about the horizontal line y = cy, z = cz by `degrees` (x towards z),
// in place; a rotation keeps every triangle's winding outward.
function tiltAboutY(tri, cx, cz, degrees) {
  const a = (degrees * Math.PI) / 180;
  for (let i = 0; i < tri.length; i += 3) {
    const [x, z] = [tri[i] - cx, tri[i + 2] - cz];
    tri[i] = cx + x * Math.cos(a) - z * Math.sin(a);
    tri[i + 2] = cz + x * Math.sin(a) + z * Math.cos(a);
  }
  return tri;
}

// Moves a triangle list up or down so that its lowest corner is at z = 0, in place.
function onPlate(tri) {
  let low = Infinity;
  for (let i = 2; i < tri.length; i += 3) low = Math.min(low, tri[i]);
  for (let i = 2; i < tri.length; i += 3) tri[i] -= low;
  return tri;
}

// Models that need supports, for the support structures and their benchmark against a peer.

// Two posts 4 × 8 mm, 15 mm tall and 22 mm apart, joined by a 3 mm slab across their tops:
// the span between them is an overhang to support from the plate.
function bridge() {
  return Float32Array.from([
    ...box(0, 0, 0, 4, 8, 15), ...box(26, 0, 0, 30, 8, 15), ...box(0, 0, 15, 30, 8, 18),
  ]);
}

// A T: a post 4 × 4 mm, 20 mm tall, under a crossbar 30 × 6 × 3 mm; both arms overhang 13 mm.
function tee() {
  return Float32Array.from([...box(13, 1, 0, 17, 5, 20), ...box(0, 0, 20, 30, 6, 23)]);
}

// A stem 4 mm across and 12 mm tall under a round cap 20 mm across: a flat underside of 10 mm
// radius and a dome 5 mm high over it, so the whole ring round the stem overhangs.
function mushroom(rings = 16, sectors = 48) {
  const r = 10;
  const h = 5;
  const rise = (r * r - h * h) / (2 * h); // the dome is a cap of a sphere of radius rise + h
  const cap = revolve(10, 10, rings, sectors, (i) => {
    if (i === rings) return [0, 12]; // the middle of the flat underside
    const t = (i / (rings - 1)) * Math.atan2(r, rise);
    return [(rise + h) * Math.sin(t), 12 - rise + (rise + h) * Math.cos(t)];
  });
  return Float32Array.from([...cylinder(10, 10, 2, 0, 12, 24), ...cap]);
}

// A ball 16 mm across resting on its lowest point: one corner touches z = 0, and every layer
// up to the equator overhangs the one below.
function ballOnPoint() {
  return Float32Array.from(sphere(8, 8, 8, 8));
}

// A flat plate 30 × 20 × 2 mm tilted 30° about its width, its lowest edge at z = 0: a slope of
// 30° from the horizontal, whose underside overhangs all along.
function tiltedPlate() {
  return Float32Array.from(onPlate(tiltAboutY(plate(0, 0, 30, 20, 0, 2), 0, 0, 30)));
}

// A column 5 × 10 mm, 15 mm tall, with a slab 25 mm long and 3 mm thick reaching out from its
// top (underside at 12 mm), and under the slab a separate low block 12 × 6 × 8 mm standing on
// the plate: 4 mm below the slab, so a pillar from the slab's underside must go round the block
// or stand on it.
function overhangAbove() {
  return Float32Array.from([
    ...box(0, 0, 0, 5, 10, 15), ...box(5, 0, 12, 30, 10, 15), ...box(12, 2, 0, 24, 8, 8),
  ]);
}

// A plate 64 × 116 × 2 mm lying flat, nearly as wide as the whole Pellix30 screen
// (68.04 × 120.96 mm): lifted on supports, the pad's brim and the pillars' base cones along its
// edges reach past the screen's edge.
function widePlate() {
  return Float32Array.from(box(0, 0, 0, 64, 116, 2));
}

// Scan faults: meshes with holes, each beside the closed mesh it was cut from.

// The facets of `corners` whose middle `cut(x, y, z)` does not take.
function withoutFacets(corners, cut) {
  const out = [];
  for (let f = 0; f < corners.length; f += 9) {
    const c = corners.slice(f, f + 9);
    if (!cut((c[0] + c[3] + c[6]) / 3, (c[1] + c[4] + c[7]) / 3, (c[2] + c[5] + c[8]) / 3)) out.push(...c);
  }
  return out;
}

// A sphere of radius 10 standing on the plate, 48 × 64, and the same with five caps of 6° to
// 22° (angular radius) cut out of its underside, none over the bottom pole.
function cappedSphere() {
  const closed = sphere(0, 0, 10, 10, 48, 64);
  const caps = [[35, 0, 6], [40, 80, 10], [45, 160, 14], [55, 240, 18], [62, 310, 22]].map(([polar, azimuth, radius]) => {
    const p = (polar * Math.PI) / 180; const a = (azimuth * Math.PI) / 180;
    return { d: [Math.sin(p) * Math.cos(a), Math.sin(p) * Math.sin(a), -Math.cos(p)], cos: Math.cos((radius * Math.PI) / 180) };
  });
  const holed = withoutFacets(closed, (x, y, z) => {
    const l = Math.hypot(x, y, z - 10);
    return caps.some(({ d, cos }) => (x * d[0] + y * d[1] + (z - 10) * d[2]) / l > cos);
  });
  return { closed, holed, holes: caps.length };
}

// A torus lying flat (ring 12, tube 4) with one narrow band of facets all round the tube, `slot`
// mm wide on the ring, and the same with that band removed: a slot through the torus.
function slottedTorus(slot = 0.1, rings = 32, sectors = 64) {
  const ring = 12; const tube = 4;
  const slotAngle = slot / ring;
  // Sector angles: the slot's band first, the others share the rest of the turn.
  const angle = (i) => (i === 0 ? 0 : slotAngle + ((2 * Math.PI - slotAngle) * (i - 1)) / (sectors - 1));
  const point = (i, j) => {
    const u = i === sectors ? 0 : angle(i);
    const v = (2 * Math.PI * (j % rings)) / rings;
    const r = ring + tube * Math.cos(v);
    return [r * Math.cos(u), r * Math.sin(u), tube + tube * Math.sin(v)];
  };
  const closed = []; const holed = [];
  for (let i = 0; i < sectors; i++) {
    for (let j = 0; j < rings; j++) {
      const a = point(i, j); const b = point(i + 1, j); const c = point(i + 1, j + 1); const d = point(i, j + 1);
      const facets = [...a, ...b, ...c, ...a, ...c, ...d];
      closed.push(...facets);
      if (i !== 0) holed.push(...facets);
    }
  }
  return { closed, holed, holes: 2 };
}

// A cube of side `side` at the origin with every face a grid of n × n squares (two facets
// each), and the same with its top face missing and two triangles of its front face (y = 0)
// removed that touch at one grid point: three holes, two of them pinched together.
function openCube(side = 8, n = 8) {
  const h = side / n;
  const faces = [
    [[0, 0, 0], [0, 1, 0], [1, 0, 0]], [[0, 0, 1], [1, 0, 0], [0, 1, 0]],
    [[0, 0, 0], [1, 0, 0], [0, 0, 1]], [[0, 1, 0], [0, 0, 1], [1, 0, 0]],
    [[0, 0, 0], [0, 0, 1], [0, 1, 0]], [[1, 0, 0], [0, 1, 0], [0, 0, 1]],
  ];
  const closed = []; const holed = [];
  faces.forEach(([o, u, v], face) => {
    const at = (i, j) => [0, 1, 2].map((a) => side * o[a] + h * i * u[a] + h * j * v[a]);
    for (let i = 0; i < n; i++) {
      for (let j = 0; j < n; j++) {
        const first = [...at(i, j), ...at(i + 1, j), ...at(i + 1, j + 1)];
        const second = [...at(i, j), ...at(i + 1, j + 1), ...at(i, j + 1)];
        closed.push(...first, ...second);
        if (face === 1) continue;
        // Front face: the lower triangle of square (2, 2) and the upper of (3, 3) share the
        // grid point (3, 3).
        const pinched = face === 2 && ((i === 2 && j === 2) || (i === 3 && j === 3));
        if (!(pinched && i === 2)) holed.push(...first);
        if (!(pinched && i === 3)) holed.push(...second);
      }
    }
  });
  return { closed, holed, holes: 3 };
}

module.exports = {
  box, cylinder, plateWithHole, sampleModel, sphere, torus, plate, thinPlates,
  bridge, tee, mushroom, ballOnPoint, tiltedPlate, overhangAbove, widePlate,
  withoutFacets, cappedSphere, slottedTorus, openCube,
};
