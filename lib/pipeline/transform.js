'use strict';
// Scale and rotation of a model before it is placed on the plate.

// Cosine and sine of `degrees`, exact at multiples of 90° so that a quarter turn keeps the
// coordinates (and the model's size) exactly.
function cosSin(degrees) {
  const turns = degrees / 90;
  if (Number.isInteger(turns)) return [[1, 0], [0, 1], [-1, 0], [0, -1]][((turns % 4) + 4) % 4];
  const r = (degrees * Math.PI) / 180;
  return [Math.cos(r), Math.sin(r)];
}

// The 3 × 3 matrix (row-major) of a rotation by rx degrees about x, then ry about y, then rz
// about z (right-handed, counter-clockwise seen from the axis' positive end), times `scale`.
function transformMatrix(scale = 1, [rx, ry, rz] = [0, 0, 0]) {
  const [cx, sx] = cosSin(rx);
  const [cy, sy] = cosSin(ry);
  const [cz, sz] = cosSin(rz);
  const X = [1, 0, 0, 0, cx, -sx, 0, sx, cx];
  const Y = [cy, 0, sy, 0, 1, 0, -sy, 0, cy];
  const Z = [cz, -sz, 0, sz, cz, 0, 0, 0, 1];
  const mul = (a, b) => Array.from({ length: 9 }, (_, k) => {
    const i = Math.floor(k / 3);
    const j = k % 3;
    return a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
  });
  return mul(Z, mul(Y, X)).map((v) => v * scale);
}

// The corners (9 floats per triangle) scaled by `scale` and rotated by `rotate` ([x, y, z]
// degrees, applied about x, then y, then z); the same array when there is nothing to do.
function transformCorners(corners, scale = 1, rotate = [0, 0, 0]) {
  if (scale === 1 && rotate.every((d) => d === 0)) return corners;
  const m = transformMatrix(scale, rotate);
  const out = new Float32Array(corners.length);
  for (let i = 0; i < corners.length; i += 3) {
    const x = corners[i];
    const y = corners[i + 1];
    const z = corners[i + 2];
    out[i] = m[0] * x + m[1] * y + m[2] * z;
    out[i + 1] = m[3] * x + m[4] * y + m[5] * z;
    out[i + 2] = m[6] * x + m[7] * y + m[8] * z;
  }
  return out;
}

// How the layer image of `printer` lies under the plate: the map [a, b, c, d] from plate
// millimetres (x across, y towards the far edge, seen from above) to the frame the slicer
// renders, x' = a·x + b·y, y' = c·x + d·y, in which columns grow with x' and row 0 is at the
// far end of y'. Landscape is the plate as seen from above; portrait turns it a quarter turn
// counter-clockwise (plate x runs up the image, towards row 0, and plate y to the left); then
// mirrorX flips the image's columns and mirrorY its rows. So the image the slicer renders is the
// one the file holds, and no pixel is moved afterwards.
function imageMap(printer) {
  let m = printer.orientation === 'portrait' ? [0, -1, 1, 0] : [1, 0, 0, 1];
  if (printer.mirrorX) m = [-m[0], -m[1], m[2], m[3]];
  if (printer.mirrorY) m = [m[0], m[1], -m[2], -m[3]];
  return m;
}

const isIdentity = (m) => m[0] === 1 && m[1] === 0 && m[2] === 0 && m[3] === 1;

// The point [x, y] under map `m`.
const mapPoint = (m, [x, y]) => [m[0] * x + m[1] * y, m[2] * x + m[3] * y];

// The inverse of map `m` (a quarter turn or flip, so its transpose).
const inverseMap = (m) => [m[0], m[2], m[1], m[3]];

// The corners (9 floats per triangle) with x and y under map `m`; a map that mirrors also swaps
// the last two corners of each triangle, so that the facets still face outward. The same array
// when `m` changes nothing. Quarter turns and flips only swap and negate, so every coordinate
// stays exact.
function mapCorners(corners, m) {
  if (isIdentity(m)) return corners;
  const out = new Float32Array(corners.length);
  const mirrors = m[0] * m[3] - m[1] * m[2] < 0;
  for (let t = 0; t < corners.length; t += 9) {
    for (let k = 0; k < 3; k++) {
      const from = t + 3 * k;
      const to = t + 3 * (mirrors && k > 0 ? 3 - k : k);
      const x = corners[from];
      const y = corners[from + 1];
      out[to] = m[0] * x + m[1] * y;
      out[to + 1] = m[2] * x + m[3] * y;
      out[to + 2] = corners[from + 2];
    }
  }
  return out;
}

// Plate corners into the frame the slicer renders `printer`'s image in, and back.
const toImageFrame = (corners, printer) => mapCorners(corners, imageMap(printer));
const fromImageFrame = (corners, printer) => mapCorners(corners, inverseMap(imageMap(printer)));

module.exports = {
  transformMatrix, transformCorners, imageMap, mapPoint, inverseMap, toImageFrame, fromImageFrame,
};
