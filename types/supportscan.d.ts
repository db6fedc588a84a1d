// Type declarations of the supportscan addon: support analysis over a stack of layer rasters.

/**
 * One bit plane of a layer: height rows of ceil(width / 64) little-endian 64-bit words, row-major;
 * bit x % 64 of word x / 64 of row y is pixel (x, y); bits past the row's end are ignored. Any
 * ArrayBuffer or view of one (Uint8Array, BigUint64Array, Buffer, DataView, ...) of at least
 * height × ceil(width / 64) × 8 bytes.
 */
export type BitPlane = ArrayBuffer | ArrayBufferView;

/**
 * A layer given as bit planes instead of RGBA pixels (not with needBuffer). The results are those
 * of the RGBA form for solid pixels 0xFFFFFFFF, candidates 0xFF00FFFF and background 0xFF000000.
 */
export interface LayerBitPlanes {
  /** The solid pixels. */
  solidBits: BitPlane;
  /** The solid pixels that may carry a support (a bit over a non-solid pixel counts as nothing); none when absent or null. */
  candidateBits?: BitPlane | null;
}

export interface SupportscanOptions {
  /** Raster width in pixels (low 16 bits kept). */
  width: number;
  /** Raster height in pixels (low 16 bits kept). */
  height: number;
  /** Number of layers the host intends to send; only reported back as "sliceCount". */
  numLayer: number;
  /** Whether each AnalyseSlice result carries pixelBuffer, topPixelBuffer and supportedPixels. */
  needBuffer: boolean;
  /** Whether supports are computed and placed. */
  addSupport: boolean;
  /** Finite and above 0. */
  supportStrength: number;
  /** Finite and above 0. */
  growthStrength: number;
  strengthTransmited: number;
  /** Finite and above 0. */
  firstSupportMinStrength: number;
  /** Finite and above 0. */
  numberOfSamplePerSupport: number;
  islandSupportMultiplier: number;
  islandStrengthSupport: number;
  smallRadius: number;
  bigRadius: number;
  strengthOfPlatePixel: number;
  /**
   * Which of several equally crowded samples the thinning removes first: "spread" (the default)
   * sweeps the grid rows in bit-reversed order, each in a fixed pseudo-random direction, so the
   * supports spread over the whole overhang; "rowMajor" takes the first in row-major order (the
   * supports may crowd towards the last rows of a regular overhang). Any other value throws an
   * Error.
   */
  placementOrder?: 'spread' | 'rowMajor';
  /**
   * Whether every analysed layer keeps its group records, so that GroupToBitmap answers for any
   * layer (true, the default). With false only the last analysed layer is kept (what the next
   * analysis reads): memory does not grow with the layer count, and GroupToBitmap answers for
   * the last layer only.
   */
  keepLayers?: boolean;
}

export interface Support {
  x: number;
  y: number;
  /** 1-based number of the layer in which the support starts (16 bits). */
  z: number;
  /** The support belongs to a group resting on nothing (an island). */
  isMinima: boolean;
}

export interface PixelGroup {
  numPixel: number;
  supportedPixel: number;
  supports: Support[];
  xMin: number;
  yMin: number;
  /** Exclusive. */
  xMax: number;
  /** Exclusive. */
  yMax: number;
}

export interface SliceLayer {
  width: number;
  height: number;
  pixelCount: number;
  groupCount: number;
  /** Group id k + 1 at position k. */
  groups: PixelGroup[];
}

export interface AnalyseSliceResult {
  /** With needBuffer: width × height little-endian words, 0x80000000 | group id for solid pixels. */
  pixelBuffer: Buffer | null;
  /** With needBuffer: width × height little-endian words, 0xFE000000 | highest solid layer index. */
  topPixelBuffer: Buffer | null;
  width: number;
  height: number;
  sliceCount: number;
  needBuffer: boolean;
  /** The call's layerIndex, low 16 bits. */
  layerIndex: number;
  layer: SliceLayer;
  /** With needBuffer only: the blue byte of each solid pixel, 0 elsewhere. */
  supportedPixels?: Buffer;
}

export interface Supportscan {
  /**
   * Analyses the next layer: RGBA pixels (at least width × height × 4 bytes), or its bit planes
   * (refused with needBuffer). Throws Error on a bad call.
   */
  AnalyseSlice(raster: ArrayBuffer | LayerBitPlanes, layerIndex: number, callback: (result: AnalyseSliceResult | Error) => void): undefined;
  /** Opens a new analysis (frees the layers of any previous one). Throws Error on a bad call. */
  InitAnalyseSlice(options: SupportscanOptions): undefined;
  /**
   * The roles of a group's box cells (0 not a candidate, 150 excluded, 255 support, 25 active
   * sample). Throws Error for a layer or group the stack does not hold.
   */
  GroupToBitmap(
    layerIndex: number,
    groupId: number,
    callback: (bitmap: Buffer | Error, width: number, height: number) => void,
  ): undefined;
  /** Frees every analysed layer. */
  CleanPointer(): undefined;
}
