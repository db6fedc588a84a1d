// meshkit: convex hull, vertex welding and overall normal of float-triple meshes.
// Every function borrows `floats` (32-bit little-endian floats, x, y, z per point) without
// copying: keep the ArrayBuffer unchanged, and do not detach or transfer it, until the
// callback has run. Each throws a plain Error synchronously on a bad call:
//   any argument count but two          "Expected exactly two argument"
//   first argument not an ArrayBuffer   "Expected an ArrayBuffer"
//   second argument not a function      "Expected an Function as sixth argument"
// A failure inside the worker calls back with a single Error instead of the results.

export interface GlobalNormalResult {
  x: number;
  y: number;
  z: number;
}

export interface IndexUniResult {
  /** One 32-bit unsigned integer per vertex: 3 × the number of the first vertex in its 0.0001 cell. */
  indices: Buffer;
  /** The largest index written (0 when none). */
  biggestIndex: number;
  /** The number of distinct cells. */
  uniqVertexCount: number;
}

export interface Meshkit {
  /** Unit vector of the triangles' absolute projected areas (NaN components when there is no area). */
  GlobalNormal(floats: ArrayBuffer, callback: (result: GlobalNormalResult | Error) => void): undefined;
  /**
   * Convex hull: `indices` holds three 32-bit unsigned vertex numbers per triangle
   * (counter-clockwise seen from outside), `vertices` three 32-bit floats per hull vertex.
   * Writes "pointCloud.size<n>", "6" and "indexBuffer <count> 4" lines on standard output.
   */
  QuickHull(floats: ArrayBuffer, callback: (indices: Buffer | Error, vertices?: Buffer) => void): undefined;
  /** Welds the vertices of a triangle soup on a 0.0001 grid. */
  IndexUni(floats: ArrayBuffer, callback: (result: IndexUniResult | Error) => void): undefined;
}
