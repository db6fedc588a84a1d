// rasterpack: one layer image in, one printer-format byte buffer out, plus pixel statistics.
// `pixels` holds imageWidth × imageHeight pixels of 4 bytes (R, G, B, A), row-major; numbers
// are read as unsigned 32-bit integers (a negative offset becomes a large one). Bad calls throw
// a plain Error synchronously and never call the callback; a failure of the work itself (memory
// exhausted) calls the callback with one Error instead of the results. The one-level encoders
// (Chitu, Photon S, SparkMaker WOW, GR1) also take the layer as its lit bits (LitBitLayer).
// EncodeLayer and DecodeLayer code grey images (one byte a pixel) for the print files; they throw
// a TypeError for an argument of the wrong kind and a RangeError for one out of range.

export interface SliceStats {
  /** Sum of v / 255 over the pixels whose first byte v is not 0. */
  numPixelsNotBlack: number;
  /** factorA × factorB added once per pixel whose first byte is not 0. */
  layerVolume: number;
}

/**
 * A layer given as its lit bits instead of its pixel words: `imageHeight` rows of
 * ⌈imageWidth / 64⌉ little-endian 64-bit words, row-major; bit x % 64 of word x / 64 of row y is
 * pixel (x, y), 1 = lit. Bits past the width in a row's last word are ignored. At least
 * imageHeight × ⌈imageWidth / 64⌉ × 8 bytes, in an ArrayBuffer or any view on one (Uint8Array,
 * BigUint64Array, Buffer, DataView, …); copied at the call.
 */
export interface LitBitLayer {
  litBits: ArrayBuffer | ArrayBufferView;
}

/** Layer data formats EncodeLayer writes. */
export type LayerFormat = 'goo' | 'ctb' | 'pw0' | 'photons';
/** Layer data formats DecodeLayer reads: those, and CBDDLP level sets. */
export type LayerDecodeFormat = LayerFormat | 'rle1';

export interface Rasterpack {
  /** GR1 segment list: 32-bit big-endian count, then (first row, last row, column) as 16-bit big-endian values. */
  PixelToGR1Columns(pixels: ArrayBuffer | LitBitLayer, imageWidth: number, imageHeight: number, offsetX: number, offsetY: number,
    callback: (segments: Buffer | Error) => void): undefined;
  /** SparkMaker WOW bit plane: ⌈screenWidth × screenHeight / 8⌉ bytes, first sample in bit 0. */
  PixelsToSparkMakerWow(pixels: ArrayBuffer | LitBitLayer, imageWidth: number, imageHeight: number, offsetX: number, offsetY: number,
    screenWidth: number, screenHeight: number, callback: (bitPlane: Buffer | Error) => void): undefined;
  /** Chitu run bytes of the column scan. */
  PixelToChituColums(pixels: ArrayBuffer | LitBitLayer, imageWidth: number, imageHeight: number, offsetX: number, offsetY: number,
    screenWidth: number, screenHeight: number, callback: (runBytes: Buffer | Error) => void): undefined;
  /** Chitu V2: one run-byte chunk per grey level, with 32-bit little-endian chunk starts and lengths. */
  PixelToChituV2Colums(pixels: ArrayBuffer, imageWidth: number, imageHeight: number, offsetX: number, offsetY: number,
    screenWidth: number, screenHeight: number, levelCount: number, rowOrder: boolean,
    callback: (chunks: Buffer | Error, starts?: Buffer, lengths?: Buffer) => void): undefined;
  /** Photon S run bytes of the column scan. */
  PixelsToPhotonSColums(pixels: ArrayBuffer | LitBitLayer, imageWidth: number, imageHeight: number, offsetX: number, offsetY: number,
    screenWidth: number, screenHeight: number, callback: (runBytes: Buffer | Error) => void): undefined;
  /** Synchronous: brightness-weighted count of non-black pixels and the layer's resin volume. */
  AnalyseSlice(pixels: ArrayBuffer, imageWidth: number, imageHeight: number, factorA: number, factorB: number): SliceStats;
  /** The layer data of `width` × `height` grey bytes (row-major) in `format`. */
  EncodeLayer(format: LayerFormat, grey: ArrayBuffer | ArrayBufferView, width: number, height: number,
    callback: (data: Buffer | Error) => void): undefined;
  /** The `width` × `height` grey bytes of layer data; `sets` level sets for 'rle1' (pass 1 otherwise). */
  DecodeLayer(format: LayerDecodeFormat, data: ArrayBuffer | ArrayBufferView, width: number, height: number, sets: number,
    callback: (grey: Buffer | Error) => void): undefined;
}
