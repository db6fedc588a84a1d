'use strict';
// The reference slicer: the plain JavaScript formulation of slicing that the native slicer is
// checked against. It cuts a triangle mesh into layers and fills each cross-section into a
// pixel mask by scanlines with the nonzero winding rule (overlapping shells stay solid, holes
// stay open); a pixel is solid when its centre lies inside the section.

// Slices one model, layer after layer from the bottom. Layer i is the cross-section at
// (i + 0.5) × layerHeight above the plate; a pixel is solid when its centre lies inside it.
class LayerSlicer {
  // `corners`: 9 floats per triangle (mm); `place`: from placeOnPlate; `width`, `height`: pixels.
  constructor(corners, place, width, height, layerHeight) {
    this.width = width;
    this.height = height;
    this.layerHeight = layerHeight;
    const count = corners.length / 9;
    // Corners in pixel columns, pixel rows and millimetres above the plate.
    const tri = new Float64Array(count * 9);
    const zMin = new Float64Array(count);
    const zMax = new Float64Array(count);
    for (let t = 0; t < count; t++) {
      let lo = Infinity;
      let hi = -Infinity;
      for (let k = 0; k < 3; k++) {
        const i = t * 9 + k * 3;
        tri[i] = place.toColumn(corners[i]);
        tri[i + 1] = place.toRow(corners[i + 1]);
        const z = place.toZ(corners[i + 2]);
        tri[i + 2] = z;
        if (z < lo) lo = z;
        if (z > hi) hi = z;
      }
      zMin[t] = lo;
      zMax[t] = hi;
    }
    this.tri = tri;
    this.zMax = zMax;
    this.order = Uint32Array.from({ length: count }, (_, i) => i).sort((a, b) => zMin[a] - zMin[b]);
    this.zMinSorted = Float64Array.from(this.order, (t) => zMin[t]);
    this.next = 0; // the next triangle of `order` not yet active
    this.active = [];
    // Pixel window that holds every layer: the model's box, clipped to the image.
    let c0 = Infinity; let c1 = -Infinity; let r0 = Infinity; let r1 = -Infinity;
    for (let i = 0; i < tri.length; i += 3) {
      c0 = Math.min(c0, tri[i]); c1 = Math.max(c1, tri[i]);
      r0 = Math.min(r0, tri[i + 1]); r1 = Math.max(r1, tri[i + 1]);
    }
    this.x0 = Math.max(0, Math.floor(c0));
    this.x1 = Math.min(width, Math.ceil(c1) + 1);
    this.y0 = Math.max(0, Math.floor(r0));
    this.y1 = Math.min(height, Math.ceil(r1) + 1);
    const rows = this.y1 - this.y0;
    this.rowCount = new Int32Array(rows + 1);
    this.segments = new Float64Array(4 * 1024);
    this.crossX = new Float64Array(1024);
    this.crossW = new Int8Array(1024);
  }

  // Fills `mask` (width × height bytes; only the window [x0, x1) × [y0, y1) is written) with 255
  // on the solid pixels of layer `index` and 0 elsewhere in the window. Layers must be asked for
  // in increasing order. Returns the number of solid pixels.
  sliceInto(index, mask) {
    const z = (index + 0.5) * this.layerHeight;
    const { tri, zMax, order, zMinSorted } = this;
    while (this.next < order.length && zMinSorted[this.next] <= z) this.active.push(order[this.next++]);
    this.active = this.active.filter((t) => zMax[t] > z);
    // Cross-section segments, oriented so that every closed contour keeps the mesh's winding.
    let segCount = 0;
    for (const t of this.active) {
      const b = t * 9;
      const above0 = tri[b + 2] > z;
      const above1 = tri[b + 5] > z;
      const above2 = tri[b + 8] > z;
      if (above0 === above1 && above1 === above2) continue;
      // The lone corner is the one on its own side of the plane.
      const lone = above0 === above1 ? 2 : above0 === above2 ? 1 : 0;
      const loneAbove = lone === 0 ? above0 : lone === 1 ? above1 : above2;
      const a = b + lone * 3;
      const n = b + ((lone + 1) % 3) * 3;
      const p = b + ((lone + 2) % 3) * 3;
      // Point on edge lone→next, then on edge previous→lone.
      const s1 = (z - tri[a + 2]) / (tri[n + 2] - tri[a + 2]);
      const ax = tri[a] + s1 * (tri[n] - tri[a]);
      const ay = tri[a + 1] + s1 * (tri[n + 1] - tri[a + 1]);
      const s2 = (z - tri[p + 2]) / (tri[a + 2] - tri[p + 2]);
      const bx = tri[p] + s2 * (tri[a] - tri[p]);
      const by = tri[p + 1] + s2 * (tri[a + 1] - tri[p + 1]);
      if (4 * segCount + 4 > this.segments.length) {
        const grown = new Float64Array(this.segments.length * 2);
        grown.set(this.segments);
        this.segments = grown;
      }
      const s = this.segments;
      const o = 4 * segCount++;
      if (loneAbove) { s[o] = ax; s[o + 1] = ay; s[o + 2] = bx; s[o + 3] = by; } else { s[o] = bx; s[o + 1] = by; s[o + 2] = ax; s[o + 3] = ay; }
    }
    return this.fill(segCount, mask);
  }

  // Scanline fill of the window from the first `segCount` segments.
  fill(segCount, mask) {
    return this.fillRows(this.crossingsByRow(segCount), mask);
  }

  // The crossings of the first `segCount` segments with the centre of each row of the window,
  // grouped by row: their x in crossX, their direction in crossW (+1 for a segment running
  // towards higher rows, −1 otherwise). Returns the rows' starts: the crossings of row r are
  // [counts[r], counts[r + 1]).
  crossingsByRow(segCount) {
    const { y0, y1 } = this;
    const rows = y1 - y0;
    const counts = this.rowCount;
    counts.fill(0);
    const s = this.segments;
    // A segment crosses the centre of row r (at r + 0.5) when r + 0.5 lies in [low, high).
    const rowRange = (ya, yb) => {
      const lo = Math.min(ya, yb);
      const hi = Math.max(ya, yb);
      return [Math.max(y0, Math.ceil(lo - 0.5)), Math.min(y1, Math.ceil(hi - 0.5))];
    };
    let total = 0;
    for (let i = 0; i < segCount; i++) {
      const [ra, rb] = rowRange(s[4 * i + 1], s[4 * i + 3]);
      for (let r = ra; r < rb; r++) counts[r - y0 + 1]++;
      if (rb > ra) total += rb - ra;
    }
    for (let r = 1; r <= rows; r++) counts[r] += counts[r - 1];
    if (total > this.crossX.length) {
      this.crossX = new Float64Array(total * 2);
      this.crossW = new Int8Array(total * 2);
    }
    const xs = this.crossX;
    const ws = this.crossW;
    const cursor = Int32Array.from(counts.subarray(0, rows));
    for (let i = 0; i < segCount; i++) {
      const xa = s[4 * i]; const ya = s[4 * i + 1]; const xb = s[4 * i + 2]; const yb = s[4 * i + 3];
      const [ra, rb] = rowRange(ya, yb);
      const dir = yb > ya ? 1 : -1;
      const slope = (xb - xa) / (yb - ya);
      for (let r = ra; r < rb; r++) {
        const k = cursor[r - y0]++;
        xs[k] = xa + (r + 0.5 - ya) * slope;
        ws[k] = dir;
      }
    }
    return counts;
  }

  // Fills each row of the window of `mask` from its crossings (`counts` from crossingsByRow):
  // 255 between a crossing where the winding leaves 0 and the one where it comes back, 0
  // elsewhere. Returns the number of solid pixels.
  fillRows(counts, mask) {
    const { x0, x1, y0, y1, width } = this;
    const rows = y1 - y0;
    const xs = this.crossX;
    const ws = this.crossW;
    let solid = 0;
    for (let r = 0; r < rows; r++) {
      const rowStart = (r + y0) * width;
      mask.fill(0, rowStart + x0, rowStart + x1);
      const from = counts[r];
      const to = counts[r + 1];
      // Insertion sort of the row's crossings by x (rows hold few crossings).
      for (let i = from + 1; i < to; i++) {
        const x = xs[i]; const w = ws[i];
        let j = i - 1;
        while (j >= from && xs[j] > x) { xs[j + 1] = xs[j]; ws[j + 1] = ws[j]; j--; }
        xs[j + 1] = x; ws[j + 1] = w;
      }
      let winding = 0;
      let spanStart = 0;
      for (let i = from; i < to; i++) {
        const before = winding;
        winding += ws[i];
        if (before === 0 && winding !== 0) spanStart = xs[i];
        else if (before !== 0 && winding === 0) {
          // Pixels whose centre c + 0.5 lies in [spanStart, x).
          const c0 = Math.max(x0, Math.ceil(spanStart - 0.5));
          const c1 = Math.min(x1, Math.ceil(xs[i] - 0.5));
          if (c1 > c0) { mask.fill(255, rowStart + c0, rowStart + c1); solid += c1 - c0; }
        }
      }
    }
    return solid;
  }
}

module.exports = { LayerSlicer };
