'use strict';
// The lines `vatcore slice` prints of a summary: the print time, the resin's mass and cost, and
// one line per kind of finding of the checks before printing.
const test = require('node:test');
const assert = require('node:assert/strict');
const { summaryLines } = require('../lib/cli/summary-lines');

const SETTINGS = {
  minWall_mm: 0.3, minWall_px: 6, peelFactor: 2, peelMinArea_mm2: 50, minTrapVolume_mm3: 1, minCupArea_mm2: 1,
};
const none = { count: 0, list: [] };

// A summary of a run without supports or analyses, with `fields` over it.
function summary(fields) {
  return {
    model: '/prints/part.stl',
    triangles: 12,
    mesh: 'skipped',
    size_mm: [10, 10, 10],
    scale: 1,
    rotate_deg: [0, 0, 0],
    printer: { name: 'Pellix30', width: 100, height: 100, pitch_mm: 0.05 },
    settings: { layerTime_ms: 8000, bottomLayerHigh: 6, bottomLayerTime_ms: 60000 },
    layers: 400,
    layerHeight_mm: 0.05,
    meshCheck: { closed: true, shells: 1, repairs: [], warnings: [] },
    islands: 'skipped',
    supports: 'skipped',
    supportStructure: { mode: 'none' },
    printable: true,
    resinVolume_mm3: 12345,
    time_ms: { wall: 1000, cpu: 900, stagesBusy: {} },
    outputs: { layers: '/out/layers', topView: '/out/top-view.png', sideView: '/out/side-view.png', summary: '/out/summary.json' },
    ...fields,
  };
}

const PRINT_TIME = {
  total_s: 7985.4,
  bottomLayers: 6,
  layers: 394,
  bottomLayer: { rest_s: 1, exposure_s: 60, lift_s: 4.6, retract_s: 2.5, total_s: 68.1 },
  layer: { rest_s: 1, exposure_s: 8, lift_s: 2.3, retract_s: 1.1, total_s: 12.4 },
  lift_mm: { bottom: 7, normal: 7 },
};
const RESIN = {
  density_g_ml: 1.1, pricePerLitre: 100, volume_ml: 12.345, mass_g: 13.5795, cost: 1.2345,
  model: { volume_ml: 10, mass_g: 11, cost: 1 }, supports: { volume_ml: 2.345, mass_g: 2.5795, cost: 0.2345 },
};
const FOUND = {
  settings: SETTINGS,
  traps: {
    count: 1,
    list: [{
      firstLayer: 21, lastLayer: 180, from_mm: 1.025, to_mm: 8.975, volume_mm3: 1520.31, xMin: 600, yMin: 1100, xMax: 800, yMax: 1300,
      drain: { layer: 21, x: 700, y: 1200, height_mm: 1.025 },
    }],
  },
  cups: {
    count: 2,
    list: [{
      firstLayer: 21, lastLayer: 21, from_mm: 1.025, to_mm: 1.025, area_mm2: 400, maxAreaLayer: 21, volume_mm3: 20, xMin: 600, yMin: 1100, xMax: 800, yMax: 1300,
    }],
  },
  peel: {
    count: 3,
    list: [{
      layer: 41, height_mm: 2.025, area_mm2: 310.04, below_mm2: 20, factor: 15.5, xMin: 10, yMin: 20, xMax: 31, yMax: 41,
    }],
  },
  thin: {
    count: 4,
    list: [{
      firstLayer: 10, lastLayer: 40, from_mm: 0.475, to_mm: 1.975, pixels: 1200, xMin: 300, yMin: 400, xMax: 304, yMax: 500,
    }],
  },
};

test('the command prints the print time, the resin\'s mass and cost, and the findings of the checks', () => {
  const lines = (fields) => {
    const all = summaryLines(summary(fields));
    return all.slice(all.findIndex((l) => l.startsWith('printable:')) + 1, all.findIndex((l) => l.startsWith('time:')));
  };
  const printTime = 'print time: 2 h 13 min 5 s (6 bottom layers of 68.1 s, 394 layers of 12.4 s: rest 1 s, exposure 8 s, lift 2.3 s, retract 1.1 s)';
  const resin = 'resin: 12.345 ml, 13.58 g, cost 1.23 (model 10.000 ml, supports 2.345 ml)';
  // [what, the summary's fields, the lines from the print time to the time]
  const cases = [
    ['findings', { printTime: PRINT_TIME, resin: RESIN, checks: FOUND }, [
      printTime,
      resin,
      'resin traps: 1 (layers 21–180, 1520.3 mm³, drain at layer 21, pixel 700,1200); drill a drain hole at its lowest point',
      'suction cups: 2 (first: layer 21, 400.0 mm² facing the film); vent them or turn the openings away from the film',
      'peel jumps: 3 (first: layer 41, 310.0 mm² over 20.0 mm² below, at pixel 20,30); tilt the model so the area grows gradually, or slow the lift',
      'thin walls: 4 narrower than 0.3 mm (6 px) (first: layers 10–40, 1200 pixels, at pixel 301,449); thicken them, or they may break or not print',
    ]],
    ['no findings, no price, no supports, one bottom layer', {
      printTime: {
        ...PRINT_TIME, total_s: 59.6, bottomLayers: 1, layers: 1,
      },
      resin: {
        ...RESIN, pricePerLitre: null, cost: null, supports: null,
      },
      checks: {
        settings: { ...SETTINGS, peelFactor: 3 }, traps: none, cups: none, peel: none, thin: none,
      },
    }, [
      'print time: 1 min 0 s (1 bottom layer of 68.1 s, 1 layer of 12.4 s: rest 1 s, exposure 8 s, lift 2.3 s, retract 1.1 s)',
      'resin: 12.345 ml, 13.58 g',
      'resin traps: none',
      'suction cups: none',
      'peel jumps: none (area more than 3 times the layer below\'s by 50 mm² or more)',
      'thin walls: none narrower than 0.3 mm (6 px)',
    ]],
    ['the thin check off', {
      printTime: PRINT_TIME,
      resin: RESIN,
      checks: {
        settings: { ...SETTINGS, minWall_mm: 0, minWall_px: 0 }, traps: none, cups: none, peel: none, thin: none,
      },
    }, [printTime, resin, 'resin traps: none', 'suction cups: none',
      'peel jumps: none (area more than doubling over the layer below by 50 mm² or more)', 'thin walls: not checked (--min-wall 0)']],
    ['checks skipped', { printTime: PRINT_TIME, resin: RESIN, checks: 'skipped' }, [printTime, resin, 'checks: skipped']],
    // A summary of an earlier version: the resin's volume only, no time, no checks.
    ['an older summary', {}, ['resin: 12.345 ml']],
  ];
  for (const [what, fields, expected] of cases) assert.deepEqual(lines(fields), expected, what);
});
