// rasterpack: one layer image in, one printer-format byte buffer out, plus pixel statistics.
// `pixels` holds imageWidth × imageHeight pixels of 4 bytes (R, G, B, A), row-major; numbers
// are read as unsigned 32-bit integers (a negative offset becomes a large one). Bad calls throw
// a plain Error synchronously and never call the callback; a failure of the work itself (memory
// exhausted) calls the callback with one Error instead of the results.

export interface SliceStats {
  /** Sum of v / 255 over the pixels whose first byte v is not 0. */
  numPixelsNotBlack: number;
  /** factorA × factorB added once per pixel whose first byte is not 0. */
  layerVolume: number;
}

export interface Rasterpack {
  /** GR1 segment list: 32-bit big-endian count, then (first row, last row, column) as 16-bit big-endian values. */
  PixelToGR1Columns(pixels: ArrayBuffer, imageWidth: number, imageHeight: number, offsetX: number, offsetY: number,
    callback: (segments: Buffer | Error) => void): undefined;
  /** SparkMaker WOW bit plane: ⌈screenWidth × screenHeight / 8⌉ bytes, first sample in bit 0. */
  PixelsToSparkMakerWow(pixels: ArrayBuffer, imageWidth: number, imageHeight: number, offsetX: number, offsetY: number,
    screenWidth: number, screenHeight: number, callback: (bitPlane: Buffer | Error) => void): undefined;
  /** Chitu run bytes of the column scan. */
  PixelToChituColums(pixels: ArrayBuffer, imageWidth: number, imageHeight: number, offsetX: number, offsetY: number,
    screenWidth: number, screenHeight: number, callback: (runBytes: Buffer | Error) => void): undefined;
  /** Chitu V2: one run-byte chunk per grey level, with 32-bit little-endian chunk starts and lengths. */
  PixelToChituV2Colums(pixels: ArrayBuffer, imageWidth: number, imageHeight: number, offsetX: number, offsetY: number,
    screenWidth: number, screenHeight: number, levelCount: number, rowOrder: boolean,
    callback: (chunks: Buffer | Error, starts?: Buffer, lengths?: Buffer) => void): undefined;
  /** Photon S run bytes of the column scan. */
  PixelsToPhotonSColums(pixels: ArrayBuffer, imageWidth: number, imageHeight: number, offsetX: number, offsetY: number,
    screenWidth: number, screenHeight: number, callback: (runBytes: Buffer | Error) => void): undefined;
  /** Synchronous: brightness-weighted count of non-black pixels and the layer's resin volume. */
  AnalyseSlice(pixels: ArrayBuffer, imageWidth: number, imageHeight: number, factorA: number, factorB: number): SliceStats;
}
