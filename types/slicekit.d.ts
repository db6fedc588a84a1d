// slicekit: the mesh check and repair and the layer slicer of `vatcore slice`.
// The constructor and every method throw a plain Error synchronously on a bad call (the
// messages name the argument or option); a failure inside the worker calls back with a single
// Error instead of the result.

/** Where the model stands and how it is cut (numbers, all finite). */
export interface SlicerOptions {
  /** The model point (mm) that lands on the middle of the image. */
  centreX: number;
  centreY: number;
  /** The model height (mm) that rests on the plate. */
  zMin: number;
  /** Millimetres per pixel (the width of a column), above 0. */
  pitch: number;
  /** Millimetres a row is high, above 0; default: pitch (square pixels). */
  pitchY?: number;
  /** Image size in pixels, whole numbers from 1 to 65536. */
  width: number;
  height: number;
  /** Layer thickness in mm, above 0; layer i is cut at (i + 0.5) × layerHeight above the plate. */
  layerHeight: number;
  /** Grey levels: 1 (default: pixel centre rule, 0 or 255), 2, 4, 8 or 16 (covered area). */
  levels?: number;
  /** Open outline ends at most this many pixels apart are joined first: 0 to 256 (default 2). */
  gapPixels?: number;
  /**
   * The support mesh, sliced with the model (every layer is their union): 32-bit floats, 9 a
   * facet (a multiple of 36 bytes), in the plate frame (mm from the image centre, x towards
   * higher columns, y towards row 0, z up from the plate). Welded, not repaired.
   */
  supports?: ArrayBuffer | ArrayBufferView;
}

/** One hole the repair closed. */
export interface FilledHole {
  /** mm along its rim. */
  perimeter: number;
  /** mm² of the patch. */
  area: number;
  /** Facets of the patch. */
  facets: number;
}

/** What the mesh check found and what the repair did. */
export interface MeshCheck {
  facets: number;
  /** Facets dropped: zero area, a repeated corner or a corner that is not finite. */
  degenerate: number;
  vertices: number;
  edges: number;
  /** Edges of one facet only (the rims of holes). */
  openEdges: number;
  /** Edges of three facets or more. */
  nonManifoldEdges: number;
  /** Edges whose two facets ran them the same way as read. */
  disagreeingEdges: number;
  /** Edges still disagreeing after the repair (a one-sided surface). */
  unorientableEdges: number;
  /** Facet sets connected through edges of exactly two facets. */
  shells: number;
  /** Shells nested inside an odd number of others, turned to face inward. */
  cavities: number;
  /** Facets whose corner order the repair reversed. */
  flipped: number;
  /** Loops of open edges (holes touching at a vertex counted apart). */
  holes: number;
  /** Holes closed by a patch of facets. */
  holesFilled: number;
  /** Holes left open (no sound patch, larger than half their shell, or a non-manifold rim). */
  holesLeft: number;
  /** mm² of all the patches. */
  filledArea: number;
  /** The first 256 holes filled, in the order found. */
  filled: FilledHole[];
  /** No open, non-manifold or unorientable edge, once the holes are filled. */
  closed: boolean;
  /** mm³ enclosed by the repaired facets. */
  volume: number;
}

export interface LayerResult {
  /** Pixels at least half covered (value ≥ 128). */
  solid: number;
  /** Closed outlines of the section. */
  loops: number;
  /** Gaps of at most gapPixels closed between outline pieces. */
  joined: number;
  /** Joins across more than gapPixels. */
  closedAcross: number;
}

export interface RasterWindow {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/** Where `sliceRaster` writes one layer's rasters (every buffer written only around the window). */
export interface RasterTarget {
  /** Window-sized 16-bit: the highest solid layer per pixel (1-based). */
  top: ArrayBuffer;
  /** Window-sized 16-bit: the layer a stretch of material starting at the pixel stands on. */
  standsOn: ArrayBuffer;
  /** A byte per window column for each height band. */
  sideRows: ArrayBuffer;
  /** This layer's height band. */
  band: number;
  /** RGBA pixel words, width × height × 4 bytes. */
  words?: ArrayBuffer;
  /** Grey pixel words, width × height × 4 bytes. */
  grey?: ArrayBuffer;
  /** Bit planes of height × ceil(width / 64) little-endian 64-bit words. */
  solidBits?: ArrayBuffer;
  candidateBits?: ArrayBuffer;
  /** Rows of a 1-bit greyscale PNG image: height × (1 + ceil(width / 8)) bytes. */
  imageRows?: ArrayBuffer;
}

/** What Slicer.open returns. */
export interface SlicerOpening {
  cancel(): undefined;
}

export declare class Slicer {
  /** Checks and repairs the mesh (`corners`: 32-bit floats, 9 per facet, mm) on the calling thread. */
  constructor(corners: ArrayBuffer, options: SlicerOptions);
  /**
   * As the constructor, with the repair and the layer preparation on a worker thread: the
   * callback receives the Slicer, or one Error ("Out of memory repairing the mesh", ...). The
   * corners are copied and the options read before this returns (bad arguments throw the
   * constructor's messages). `cancel()` makes the worker give the repair up; the callback then
   * receives "The opening of the slicer was cancelled" (or the Slicer, if it was already made).
   */
  static open(corners: ArrayBuffer, options: SlicerOptions, callback: (slicer: Slicer | Error) => void): SlicerOpening;
  readonly check: MeshCheck;
  /** Columns [x0, x1) and rows [y0, y1) that every layer is written within. */
  readonly window: RasterWindow;
  /**
   * Slices layer `index` on a worker thread and writes it into `mask` (width × height bytes, only
   * the window) just before the callback; a mask detached by then gets an Error instead. One call
   * at a time: any slice call or close() before the callback throws "The slicer is busy: ...";
   * from the callback both work. Memory running out calls back with an Error naming the layer
   * (1-based) and the stage.
   */
  slice(index: number, mask: ArrayBuffer, callback: (result: LayerResult | Error) => void): undefined;
  sliceSync(index: number, mask: ArrayBuffer): LayerResult;
  /**
   * Slices layer `index` on a worker thread and, just before the callback, writes it into `mask`
   * and rebuilds from it and `below` (the layer below's mask) the rasters of `target`. Each field
   * of `target` is read once; its getters may not close the slicer or slice (they throw "The
   * slicer is busy: ..."). A buffer detached before the callback gets an Error instead.
   */
  sliceRaster(index: number, mask: ArrayBuffer, below: ArrayBuffer, target: RasterTarget,
    callback: (result: (LayerResult & { brightness: number }) | Error) => void): undefined;
  /** The repaired model, patches of filled holes included: 9 floats a facet, model coordinates. */
  repairedCorners(): Float32Array;
  /** Frees the session now; later calls throw. Throws while a slice call runs (busy), works from its callback. */
  close(): undefined;
}

/** A pixel group of a layer that rests on nothing in the layer below. */
export interface FloatingGroup {
  /** 1-based. */
  layer: number;
  numPixel: number;
  /** Its box in pixels, maxima exclusive. */
  xMin: number;
  yMin: number;
  xMax: number;
  yMax: number;
}

/** The check that every pixel group of every layer above the first rests on the layer below. */
export declare class FloatCheck {
  constructor(options: { width: number; height: number });
  /**
   * Checks layer `index` (0, 1, 2 … in order) given as its solid bit plane (height ×
   * ceil(width / 64) little-endian 64-bit words), copied before this returns; the callback
   * receives the layer's groups that rest on nothing (none for the first layer). One call at a
   * time.
   */
  add(index: number, solidBits: ArrayBuffer | ArrayBufferView, callback: (floating: FloatingGroup[] | Error) => void): undefined;
  close(): undefined;
}

/** The options of a PrintCheck; every key is required. */
export interface PrintCheckOptions {
  /** The plane, 1 to 65535 pixels each way. */
  width: number;
  height: number;
  /** The window holding every solid pixel: 0 ≤ x0 < x1 ≤ width, 0 ≤ y0 < y1 ≤ height (maxima exclusive). */
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  /** Cups and traps on or off. */
  cavities: boolean;
  /** Narrowest sound wall or pin, pixels: 0 (off) or 2 to 255. */
  thinWidth: number;
  /** Least pixels of a thin group, over all its layers. */
  thinMinPixels: number;
  /** 0 (off), or above 1 up to 1000: a layer more than this many times the one below is a peel jump ... */
  peelFactor: number;
  /** ... when it also grows by at least this many pixels. */
  peelMinPixels: number;
  /** Least pixels of a trap, over all its layers. */
  minTrapPixels: number;
  /** Least largest area of a cup facing the film, pixels. */
  minCupPixels: number;
}

/** Layer numbers are 1-based; boxes in plane pixels, maxima exclusive. */
interface PixelBox {
  xMin: number;
  yMin: number;
  xMax: number;
  yMax: number;
}

/** A layer more than peelFactor times the one below: `grown` pixels solid here and not below, boxed. */
export interface PeelJump extends PixelBox {
  layer: number;
  pixels: number;
  below: number;
  grown: number;
}

/** A cavity that pulls a vacuum on every peel from firstLayer to lastLayer. */
export interface SuctionCup extends PixelBox {
  firstLayer: number;
  lastLayer: number;
  /** Its largest area facing the film, pixels, first reached at maxAreaLayer. */
  maxArea: number;
  maxAreaLayer: number;
  /** Summed over its layers. */
  pixels: number;
}

/** A cavity the finished print closes on every side; drain: a pixel of it in its lowest layer. */
export interface ResinTrap extends PixelBox {
  firstLayer: number;
  lastLayer: number;
  pixels: number;
  drainLayer: number;
  drainX: number;
  drainY: number;
}

/** Solid pixels no disc of thinWidth covers, grouped over layers. */
export interface ThinGroup extends PixelBox {
  firstLayer: number;
  lastLayer: number;
  pixels: number;
}

/** What ended with the layer below (or, from finish, reaches the last layer). */
export interface PrintCheckFindings {
  cups: SuctionCup[];
  traps: ResinTrap[];
  thin: ThinGroup[];
}

export interface PrintCheckLayer extends PrintCheckFindings {
  /** 1-based. */
  layer: number;
  /** Solid pixels of the layer. */
  solid: number;
  peel: PeelJump | null;
}

/** The checks before a print: suction cups, resin traps, peel jumps and thin features. */
export declare class PrintCheck {
  constructor(options: PrintCheckOptions);
  /**
   * Checks layer `index` (0, 1, 2 … in order) given as its solid bit plane (height ×
   * ceil(width / 64) little-endian 64-bit words), copied before this returns. One call at a time.
   */
  add(index: number, solidBits: ArrayBuffer | ArrayBufferView, callback: (result: PrintCheckLayer | Error) => void): undefined;
  /** After the last layer: the cups and thin groups reaching it (never a trap). add throws afterwards. */
  finish(callback: (result: PrintCheckFindings | Error) => void): undefined;
  close(): undefined;
}

export interface SupportBuilderOptions {
  width: number;
  height: number;
  /** Pixel pitch and layer height, mm: pitch is the width of a column. */
  pitch: number;
  /** Millimetres a row is high, above 0; default: pitch (square pixels). */
  pitchY?: number;
  layerHeight: number;
  layers: number;
}

/** A support point: the first solid layer (0-based) of a stretch starting in mid-air, at pixel column x, row y. */
export interface SupportPointInput {
  layer: number;
  x: number;
  y: number;
  island?: boolean;
}

/** Millimetres and degrees; a missing field takes its default, a field out of range throws a RangeError. */
export interface SupportSizes {
  contactDiameter?: number;
  penetration?: number;
  tipLength?: number;
  pillarDiameter?: number;
  baseDiameter?: number;
  baseHeight?: number;
  braceFrom?: number;
  braceLength?: number;
  maxLean?: number;
  elevation?: number;
  pad?: boolean;
  padThickness?: number;
  padBrim?: number;
  sides?: number;
}

/** A point of the plate frame, mm: origin at the screen centre, X towards higher columns, Y towards row 0, Z up. */
export type PlateXYZ = [number, number, number];

export interface SupportStructure {
  tips: { point: number; top: PlateXYZ; bottom: PlateXYZ; topRadius: number; bottomRadius: number; inverted: boolean }[];
  pillars: {
    point: number;
    segments: { from: PlateXYZ; to: PlateXYZ; fromRadius: number; toRadius: number }[];
    landsOn: 'plate' | 'pad' | 'model';
  }[];
  braces: { points: [number, number]; from: PlateXYZ; to: PlateXYZ; radius: number }[];
  bases: { point: number; centre: PlateXYZ; radius: number; height: number }[];
  /** `outline` is the top face, `bottom` the foot of the 45° walls, both clipped to the plate. */
  pad: { outline: [number, number][]; bottom: [number, number][]; thickness: number }[];
  /** The points given nothing (indices into the points): no room under them, a wall beside them the tip would cut into, or no clear way down. */
  unsupported: number[];
  /** Closed outward shells, 9 floats a triangle, plate frame. */
  mesh: Float32Array;
  triangles: number;
  /** The sum of the shells' volumes: an upper bound of the structure's. */
  volume_mm3: number;
}

export declare class SupportBuilder {
  constructor(options: SupportBuilderOptions);
  /** Adds the solid bit plane of the next layer (0, 1, 2 ...): height × ceil(width / 64) 64-bit words. */
  addLayer(index: number, solidBits: ArrayBuffer | ArrayBufferView): undefined;
  /** Builds on a worker thread; no layer can be added afterwards. One build at a time. */
  build(points: SupportPointInput[], sizes: SupportSizes | undefined,
    callback: (result: SupportStructure | Error) => void): undefined;
  close(): undefined;
}

export interface Slicekit {
  Slicer: typeof Slicer;
  FloatCheck: typeof FloatCheck;
  PrintCheck: typeof PrintCheck;
  SupportBuilder: typeof SupportBuilder;
}
