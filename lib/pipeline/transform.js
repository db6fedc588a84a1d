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

module.exports = { transformMatrix, transformCorners };
