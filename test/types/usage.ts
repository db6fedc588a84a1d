// Calls every export the way a slicer host does; `tsc --noEmit` checks it against index.d.ts.
import * as vatcore from '../..';

function check(): void {
  const raster = new ArrayBuffer(16);
  const { supportscan, minimascan, meshkit, rasterpack, slicekit } = vatcore;
  if (supportscan) {
    supportscan.InitAnalyseSlice({
      width: 2, height: 2, numLayer: 1, needBuffer: true, addSupport: true, supportStrength: 30,
      growthStrength: 10, strengthTransmited: 1, firstSupportMinStrength: 2, numberOfSamplePerSupport: 10,
      islandSupportMultiplier: 1.5, islandStrengthSupport: 2, smallRadius: 5, bigRadius: 10, strengthOfPlatePixel: 1,
    });
    supportscan.AnalyseSlice(raster, 0, (result) => {
      if (result instanceof Error) return;
      const supports = result.layer.groups.flatMap((g) => g.supports.map((s) => [s.x, s.y, s.z, s.isMinima]));
      void supports;
    });
    supportscan.GroupToBitmap(0, 1, (bitmap: Buffer | Error, w: number, h: number) => void [bitmap, w, h]);
    supportscan.CleanPointer();
  }
  if (minimascan) {
    minimascan.InitAnalyseSlice({ width: 2, height: 2, numLayer: 1, needBuffer: false, miniPixelNumber: 10 });
    minimascan.AnalyseSlice(raster, 0, (result) => void (result instanceof Error || result.layer.groups.filter((g) => g.isMinima)));
    // The same layer as bit planes (one object serves both analyses: minimascan reads solidBits only).
    const planes: vatcore.LayerBitPlanes = { solidBits: new BigUint64Array(2), candidateBits: new Uint8Array(16) };
    minimascan.AnalyseSlice(planes, 1, (result) => void (result instanceof Error || result.layer.groupCount));
    if (supportscan) supportscan.AnalyseSlice({ solidBits: planes.solidBits }, 1, (result) => void result);
    minimascan.GroupToBitmap(0, 1, (bitmap: Buffer | Error, w: number, h: number) => void [bitmap, w, h]);
    minimascan.CleanPointer();
  }
  if (meshkit) {
    meshkit.QuickHull(raster, (indices: Buffer | Error, vertices?: Buffer) => void [indices, vertices]);
    meshkit.IndexUni(raster, (r) => void (r instanceof Error || [r.indices, r.biggestIndex, r.uniqVertexCount]));
    meshkit.GlobalNormal(raster, (n) => void (n instanceof Error || [n.x, n.y, n.z]));
  }
  if (slicekit) {
    const corners = new Float32Array(36).buffer;
    const slicer = new slicekit.Slicer(corners, { centreX: 0, centreY: 0, zMin: 0, pitch: 0.05, width: 2, height: 2, layerHeight: 0.05, levels: 4 });
    const closed: boolean = slicer.check.closed;
    const patches: number[] = slicer.check.filled.map((h) => h.area + h.perimeter + h.facets);
    const repaired: Float32Array = slicer.repairedCorners();
    const x1: number = slicer.window.x1;
    slicer.slice(0, raster, (r) => void (r instanceof Error || [r.solid, r.loops, r.joined, r.closedAcross]));
    const solid: number = slicer.sliceSync(0, raster).solid;
    slicer.close();
    void [closed, patches, repaired, x1, solid];
    const opening = slicekit.Slicer.open(corners, { centreX: 0, centreY: 0, zMin: 0, pitch: 0.05, width: 2, height: 2, layerHeight: 0.05, supports: new Float32Array(9) },
      (s) => void (s instanceof Error || [s.check.facets, s.window.x0, s.close()]));
    opening.cancel();
    const floating = new slicekit.FloatCheck({ width: 64, height: 1 });
    floating.add(0, new BigUint64Array(1), (r) => void (r instanceof Error || r.map((g) => [g.layer, g.numPixel, g.xMin, g.yMax])));
    floating.close();
    const checks = new slicekit.PrintCheck({ width: 64, height: 1, x0: 0, y0: 0, x1: 64, y1: 1, cavities: true, thinWidth: 6,
      thinMinPixels: 0, peelFactor: 2, peelMinPixels: 100, minTrapPixels: 0, minCupPixels: 0 });
    checks.add(0, new BigUint64Array(1), (r) => void (r instanceof Error || [r.layer, r.solid, r.peel?.grown, r.cups[0]?.maxArea, r.traps[0]?.drainX]));
    checks.finish((r) => void (r instanceof Error || r.thin.map((t) => [t.firstLayer, t.pixels, t.xMax])));
    checks.close();
  }
  if (rasterpack) {
    rasterpack.PixelToChituColums(raster, 2, 2, 0, 0, 2, 2, (b: Buffer | Error) => void b);
    rasterpack.PixelsToPhotonSColums(raster, 2, 2, 0, 0, 2, 2, (b: Buffer | Error) => void b);
    rasterpack.PixelsToSparkMakerWow(raster, 2, 2, 0, 0, 2, 2, (b: Buffer | Error) => void b);
    rasterpack.PixelToChituV2Colums(raster, 2, 2, 0, 0, 2, 2, 8, false, (c: Buffer | Error, s?: Buffer, l?: Buffer) => void [c, s, l]);
    rasterpack.PixelToGR1Columns(raster, 2, 2, 0, 0, (b: Buffer | Error) => void b);
    const bits = { litBits: new BigUint64Array(2) };
    rasterpack.PixelToChituColums(bits, 2, 2, 0, 0, 2, 2, (b: Buffer | Error) => void b);
    rasterpack.PixelsToPhotonSColums({ litBits: raster }, 2, 2, 0, 0, 2, 2, (b: Buffer | Error) => void b);
    rasterpack.PixelsToSparkMakerWow({ litBits: new Uint8Array(raster) }, 2, 2, 0, 0, 2, 2, (b: Buffer | Error) => void b);
    rasterpack.PixelToGR1Columns({ litBits: Buffer.alloc(16) }, 2, 2, 0, 0, (b: Buffer | Error) => void b);
    // @ts-expect-error Chitu V2 keeps grey levels: it takes the pixel words only.
    rasterpack.PixelToChituV2Colums(bits, 2, 2, 0, 0, 2, 2, 8, false, () => undefined);
    const stats: { numPixelsNotBlack: number; layerVolume: number } = rasterpack.AnalyseSlice(raster, 2, 2, 0.05, 0.05);
    void stats;
  }
}
void check;
