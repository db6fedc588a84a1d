// minimascan: reports, layer by layer, the islands of a print (groups that start in mid-air).
// Bad calls throw a plain Error synchronously and never call the callback; a failure of the
// work itself (memory exhausted) calls the callback with one Error instead of the results.

import type { LayerBitPlanes } from './supportscan';

export interface MinimaOptions {
  /** Raster width in pixels (low 16 bits kept). */
  width: number;
  /** Raster height in pixels (low 16 bits kept). */
  height: number;
  /** Number of layers the host intends to send; only echoed back as sliceCount. */
  numLayer: number;
  /** Whether each result carries the labelled raster as pixelBuffer. */
  needBuffer: boolean;
  /** The smallest pixel count of a reported island. */
  miniPixelNumber: number;
  /**
   * Whether every analysed layer keeps its labels as runs, so that GroupToBitmap answers for any
   * layer (true, the default). With false only the last analysed layer is kept (what the next
   * layer's island rule reads): memory does not grow with the layer count, and GroupToBitmap
   * answers for the last layer only.
   */
  keepLayers?: boolean;
}

export interface MinimaGroup {
  numPixel: number;
  /** Pixels lying on a solid pixel of the layer below. */
  supportedPixel: number;
  /** Always empty (kept for the report format). */
  supports: never[];
  xMin: number;
  yMin: number;
  /** Exclusive. */
  xMax: number;
  /** Exclusive. */
  yMax: number;
  /** The group starts in mid-air and is large enough to matter. */
  isMinima: boolean;
}

export interface MinimaLayer {
  width: number;
  height: number;
  pixelCount: number;
  groupCount: number;
  /** Groups by id: position k holds group k + 1. */
  groups: MinimaGroup[];
}

export interface MinimaResult {
  /** null unless needBuffer: then width × height little-endian u32, 0x80000000 | group id on solid pixels. */
  pixelBuffer: Buffer | null;
  width: number;
  height: number;
  sliceCount: number;
  needBuffer: boolean;
  /** The call's layerIndex, low 16 bits. */
  layerIndex: number;
  layer: MinimaLayer;
}

export interface Minimascan {
  /**
   * Scans the next layer (bottom first, one call at a time); raster is width × height RGBA pixels,
   * or the layer's bit planes (only solidBits is read; refused with needBuffer).
   */
  AnalyseSlice(raster: ArrayBuffer | LayerBitPlanes, layerIndex: number, callback: (result: MinimaResult | Error) => void): undefined;
  /** Opens an analysis; frees the layers of any earlier one. */
  InitAnalyseSlice(options: MinimaOptions): undefined;
  /** The group's bounding box as bytes: 255 where the group lies, 0 elsewhere. */
  GroupToBitmap(layerIndex: number, groupId: number,
    callback: (bitmap: Buffer | Error, width: number, height: number) => void): undefined;
  /** Frees every analysed layer. */
  CleanPointer(): undefined;
}
