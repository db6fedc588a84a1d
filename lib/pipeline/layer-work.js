'use strict';
// The work on each layer besides its slicing: the analyses, the encoders, the layer images, the
// check that every layer rests on the one below, and the resin volume.
const path = require('node:path');
const { findAddon } = require('../native/loader');
const { timed } = require('../native/call');
const { supportOptions, SupportSession, IslandSession } = require('../native/analysis');
const { ENCODERS, FormatWriter } = require('../io/formats');
const { LayerPngWriter } = require('../io/layer-png');
const { repeatedSum } = require('./repeated-sum');
const { FloatingCheck } = require('./supports');
const { PrintChecks } = require('./print-checks');
const { analysisPitch } = require('./printers');
const { layerFor } = require('./printfile');

// An addon's exports object, or null where it is not available.
const addon = (name) => findAddon(name).addon;

// Waits for every promise, then rejects with the first failure if any: no addon call of a
// layer is still running when the caller sees the failure (and may close the sessions).
async function settleAll(promises) {
  const results = await Promise.allSettled(promises);
  const failed = results.find((r) => r.status === 'rejected');
  if (failed) throw failed.reason;
}

// One stage of the work on each layer (an analysis or an encoder): its calls run one at a time,
// layer after layer, each made when the previous one has finished. A call takes (copies) its
// layer's raster before it returns; `taken` says so, `done` when its result is handled.
class Stage {
  constructor(call, handle) {
    this.call = call;
    this.handle = handle;
    this.last = Promise.resolve();
  }

  queue(layer, slot) {
    let markTaken;
    const taken = new Promise((resolve) => { markTaken = resolve; });
    this.last = this.last.then(() => {
      try {
        return this.call(layer, slot);
      } finally {
        markTaken();
      }
    }, (e) => {
      markTaken();
      throw e;
    }).then((result) => this.handle(layer, result));
    this.last.catch(() => {}); // seen by finish(), by close() and by the layer's gate
    return { taken, done: this.last };
  }
}

// The work on each layer besides its slicing: the island and support analyses, the encoders,
// the layer image and the resin volume. With overlap every analysis and encoder is a stage of
// its own, so a quick stage goes on to the next layer while a slower one still works on this
// one; layer images are written two at a time on their own threads. The rasters of a layer
// stay in their slot until every stage has taken them (the slot is written again two layers
// later), so at most one layer per stage is in flight and memory does not grow with the layer
// count.
//
// What a pass over the layers does, `roles`: `analyse` runs the island and support analyses;
// `columns` (a SupportBuilder) is given every layer's solid pixels; `output` writes the layer
// images and the per-layer formats and checks that every layer rests on the one below. Without
// supports one pass does all of it; with supports the first pass analyses the lifted model alone
// and the second writes the model and its supports.
class LayerWork {
  constructor(run, raster, roles) {
    this.run = run;
    this.raster = raster;
    this.roles = roles;
    this.found = { islands: [], supports: [], floating: [], checks: null };
    this.floatingCount = 0;
    this.resin = 0;
    this.areas = new Array(run.layerCount).fill(0); // lit area per layer, mm²
    this.stages = [];
    this.gates = new Map();
    this.images = [];
    this.writer = roles.output ? new FormatWriter(run.partial.formats) : null;
    this.pngs = roles.output ? new LayerPngWriter(2, { v8Flags: run.o.v8Flags }) : null;
    this.islands = null;
    this.supports = null;
    this.check = null;
    this.printChecks = null;
  }

  // Opens the analysis sessions and the stages (what is opened is closed by close(), even if
  // this throws).
  open() {
    const { run, raster, found } = this;
    const { printer: { width: W, height: H }, layerCount, skip, ms } = run;
    const formats = this.roles.output ? run.formats : [];
    if (this.roles.analyse && !skip.has('islands')) {
      // Without keepLayers the sessions hold the last layer only (no group bitmap is asked for),
      // so their memory does not grow with the layer count.
      this.islands = new IslandSession(addon('minimascan'), {
        width: W, height: H, numLayer: layerCount, needBuffer: false, miniPixelNumber: run.minIslandPixels, keepLayers: false,
      });
      this.stages.push(new Stage((layer, slot) => timed(ms, 'islands', () => this.islands.add(slot.islandLayer, layer)),
        (layer, r) => found.islands.push(...r)));
    }
    if (this.roles.analyse && !skip.has('supports')) {
      this.supports = new SupportSession(addon('supportscan'),
        { ...supportOptions(W, H, layerCount, analysisPitch(run.printer), { supportArea: run.supportArea }), keepLayers: false });
      // Read before any later layer's slicing can start a new stretch at these pixels: a slot is
      // written again only once the supports of its layer are in.
      this.supportStage = new Stage((layer, slot) => timed(ms, 'supports', () => this.supports.add(slot.supportLayer, layer)),
        (layer, r) => { for (const p of r) found.supports.push({ ...p, standsOn: raster.standsOnAt(p.x, p.y) }); });
      this.stages.push(this.supportStage);
    }
    // Chitu V2 keeps grey levels; the one-level formats light the solid pixels.
    for (const f of formats) {
      this.stages.push(new Stage(
        (layer, slot) => timed(ms, `encode ${f}`, () => ENCODERS[f](addon('rasterpack'), f === 'chituv2' ? slot.chituV2Buffer : slot.litLayer, W, H)),
        (layer, b) => this.writer.append(f, b),
      ));
    }
    // The printer's file: each layer encoded (from a copy, taken at once) and added in layer
    // order, the encoding of a layer beside the other stages' work.
    const printFile = this.roles.output ? run.printFile : null;
    if (printFile) {
      const { module, writer } = printFile;
      this.stages.push(new Stage(
        (layer, slot) => {
          const copy = layerFor(layer, slot, module);
          return timed(ms, `encode ${module.id}`, () => writer.encode(addon('rasterpack'), copy)).then((payload) => ({ payload, copy }));
        },
        (layer, { payload, copy }) => timed(ms, `write ${module.id}`, () => writer.add(layer, payload, copy)),
      ));
    }
    if (this.roles.output) {
      // No size threshold: every group of every layer above the first must rest on the layer
      // below. The plane is copied before the call returns.
      this.check = new FloatingCheck(addon('slicekit'), W, H);
      this.stages.push(new Stage((layer, slot) => timed(ms, 'check', () => this.check.add(layer, slot.solidBits)),
        (layer, r) => {
          this.floatingCount += r.length;
          const room = MAX_FLOATING_LISTED - found.floating.length;
          if (room > 0) found.floating.push(...r.slice(0, room));
        }));
    }
    this.openPrintChecks();
  }

  // The checks before printing, on the layers of this pass: resin traps, suction cups and peel
  // jumps on the print as it is written (the pass with `output`); thin walls on the model
  // (the pass with `analyse`: with supports, the first pass slices the model alone, and support
  // tips are thin by design).
  openPrintChecks() {
    const { run, raster, found } = this;
    const { checks, printer: { width: W, height: H, pitchX, pitchY }, layerHeight, ms } = run;
    if (!checks) return;
    const cavities = Boolean(this.roles.output);
    const thinWidth = this.roles.analyse ? checks.minWall_px : 0;
    const { win } = raster;
    // A window of no pixel: nothing solid in any layer, which the run refuses once the layers are through.
    if ((!cavities && !thinWidth) || win.w <= 0 || win.h <= 0) return;
    const pixelArea = pitchX * pitchY;
    const pixels = (v, per) => Math.max(0, Math.ceil(v / per - 1e-9));
    this.printChecks = new PrintChecks(addon('slicekit'), {
      width: W,
      height: H,
      x0: win.x0,
      y0: win.y0,
      x1: win.x0 + win.w,
      y1: win.y0 + win.h,
      cavities,
      thinWidth,
      thinMinPixels: thinWidth,
      peelFactor: cavities ? checks.peelFactor : 0,
      peelMinPixels: pixels(checks.peelMinArea_mm2, pixelArea),
      minTrapPixels: pixels(checks.minTrapVolume_mm3, pixelArea * layerHeight),
      minCupPixels: pixels(checks.minCupArea_mm2, pixelArea),
    });
    found.checks = {
      cavities, thin: thinWidth > 0, traps: findings(), cups: findings(), peel: findings(), thinWalls: findings(),
    };
    this.stages.push(new Stage((layer, slot) => timed(ms, 'checks', () => this.printChecks.add(layer, slot.solidBits)),
      (layer, r) => this.takeChecks(r)));
  }

  // Keeps what the checks found (the first MAX_FINDINGS_LISTED of each kind; all are counted).
  takeChecks(r) {
    const c = this.found.checks;
    const keep = (into, list) => {
      into.count += list.length;
      const room = MAX_FINDINGS_LISTED - into.list.length;
      if (room > 0) into.list.push(...list.slice(0, room));
    };
    if (r.peel) keep(c.peel, [r.peel]);
    keep(c.cups, r.cups);
    keep(c.traps, r.traps);
    // A thin group over fewer layers than twice the width asked for is the tip of a cone or
    // the top of a dome, which the layers below hold: not a wall or pin.
    keep(c.thinWalls, r.thin.filter((t) => t.lastLayer - t.firstLayer + 1 >= this.run.checks.minWall_layers));
  }

  // Starts the work on the layer just rasterised (0-based `layer`, `counts` what rasterise()
  // resolved to): its image and resin volume now, its stages queued (without overlap: run one
  // after another, resolving when all of it is done).
  async start(layer, counts) {
    const { run, raster } = this;
    const { ms, overlap, printer: { pitchX, pitchY }, layerHeight } = run;
    const slot = raster.slot(layer);
    slot.counts = counts;
    if (this.roles.columns) {
      const began = process.hrtime.bigint();
      this.roles.columns.addLayer(layer, slot.solidBits);
      ms.columns = (ms.columns || 0) + Number(process.hrtime.bigint() - began) / 1e6;
    }
    if (this.roles.output) await this.writeImage(layer, slot);
    // The layer measure's figures: one pixel's volume added once per lit pixel, row-major; grey
    // pixels hold resin in proportion to their brightness.
    const pixelVolume = Math.fround(layerHeight) * Math.fround(pitchX * pitchY);
    const volume = raster.levels === 1 ? repeatedSum(pixelVolume, counts.solid)
      : counts.brightness * Math.fround(layerHeight) * Math.fround(pitchX * pitchY);
    this.resin += volume;
    this.areas[layer] = Number((volume / layerHeight).toFixed(4));
    if (!overlap) {
      // One stage at a time, so that each stage's busy time is its own.
      for (const stage of this.stages) await stage.queue(layer, slot).done;
      return;
    }
    const queued = this.stages.map((stage) => [stage, stage.queue(layer, slot)]);
    // The slot may be written again once every stage has taken this layer and its supports are in.
    const gate = Promise.all(queued.map(([stage, q]) => (stage === this.supportStage ? q.done : q.taken)));
    gate.catch(() => {});
    this.gates.set(layer, gate);
  }

  // Writes the image of layer `layer` from its slot, two at a time with overlap.
  async writeImage(layer, slot) {
    const { run } = this;
    const { ms, overlap, printer: { width: W, height: H } } = run;
    // Copies moved to the image writer's thread (into buffers it hands back).
    const source = slot.imageRows || slot.mask;
    const pixels = this.pngs.bytes(source.length);
    pixels.set(source);
    const depth = slot.imageRows ? 1 : 8;
    const image = () => timed(ms, 'png', () => this.pngs.write(path.join(run.partial.layers, `${layer + 1}.png`), W, H, pixels, depth));
    if (overlap) {
      if (this.images.length >= 2) await this.images.shift();
      const written = image();
      written.catch(() => {});
      this.images.push(written);
    } else {
      await image();
    }
  }

  // Waits until the slot of layer `layer` may be written again (its layer two below is through);
  // rejects with a stage's failure.
  async slotFree(layer) {
    const gate = this.gates.get(layer - 2);
    this.gates.delete(layer - 2);
    if (gate) await gate;
  }

  // Waits for everything started; rejects with the first failure.
  async finish() {
    await settleAll([...this.stages.map((stage) => stage.last), ...this.images]);
    // What is still open after the last layer: cups reaching the top, thin walls in the last layer.
    if (this.printChecks) this.takeChecks(await timed(this.run.ms, 'checks', () => this.printChecks.finish()));
  }

  // Closes the files and the sessions, after whatever still runs (no session may close while
  // its worker runs), success or not.
  async close() {
    await Promise.allSettled([...this.stages.map((stage) => stage.last), ...this.images]);
    this.writer?.close();
    await this.pngs?.close();
    this.islands?.close();
    this.supports?.close();
    this.check?.close();
    this.printChecks?.close();
  }
}

// A kind of finding of the checks: how many, and the first of them.
const findings = () => ({ count: 0, list: [] });
// The most findings of each kind a summary lists.
const MAX_FINDINGS_LISTED = 1000;

// The most groups that rest on nothing a summary lists (all are counted).
const MAX_FLOATING_LISTED = 1000;

module.exports = { LayerWork };
