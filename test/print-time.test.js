'use strict';
// The print time of a job's settings: where one layer's time goes, bottom layers apart, and the
// total the print files and the summary take.
const test = require('node:test');
const assert = require('node:assert/strict');
const { printTime, printTimeParts } = require('../lib/pipeline/printfile');

// Lifts of 6 mm (5 + a second stage of 1) at 1 mm/s, bottom lifts of 7 mm at 0.5 mm/s, all
// retracted at 2 mm/s.
const TWO_STAGES = {
  exposure: 2, bottomExposure: 30, bottomLayers: 3, lightOff: 1, bottomLightOff: 3,
  liftHeight: 5, bottomLiftHeight: 6, liftSpeed: 60, bottomLiftSpeed: 30, retractSpeed: 120, secondLiftHeight: 1,
};
// No rest, one stage: 6 mm up at 3 mm/s (bottom: 1 mm/s), down at 6 mm/s.
const NO_REST = {
  exposure: 2.5, bottomExposure: 20, bottomLayers: 2, lightOff: 0, bottomLightOff: 0,
  liftHeight: 6, bottomLiftHeight: 6, liftSpeed: 180, bottomLiftSpeed: 60, retractSpeed: 360, secondLiftHeight: 0,
};

test('the print time adds per layer the rest, the exposure, the lift of both stages and the retract', () => {
  // [settings, layers, bottom layers printed, bottom layer [rest, exposure, lift, retract, total],
  //  layer [...], lift mm [bottom, normal], total s]
  const cases = [
    [TWO_STAGES, 10, 3, [3, 30, 14, 3.5, 50.5], [1, 2, 6, 3, 12], [7, 6], 3 * 50.5 + 7 * 12],
    [TWO_STAGES, 2, 2, [3, 30, 14, 3.5, 50.5], [1, 2, 6, 3, 12], [7, 6], 2 * 50.5],
    [TWO_STAGES, 3, 3, [3, 30, 14, 3.5, 50.5], [1, 2, 6, 3, 12], [7, 6], 3 * 50.5],
    [NO_REST, 5, 2, [0, 20, 6, 1, 27], [0, 2.5, 2, 1, 5.5], [6, 6], 2 * 27 + 3 * 5.5],
    [{ ...NO_REST, bottomLayers: 0, secondLiftHeight: undefined }, 4, 0, [0, 20, 6, 1, 27], [0, 2.5, 2, 1, 5.5], [6, 6], 4 * 5.5],
  ];
  const layer = ([rest_s, exposure_s, lift_s, retract_s, total_s]) => ({
    rest_s, exposure_s, lift_s, retract_s, total_s,
  });
  for (const [settings, count, bottom, bottomLayer, normal, [liftBottom, liftNormal], total] of cases) {
    const what = `${count} layers, ${settings.bottomLayers} bottom`;
    assert.deepEqual(printTimeParts(settings, count), {
      total_s: total,
      bottomLayers: bottom,
      layers: count - bottom,
      bottomLayer: layer(bottomLayer),
      layer: layer(normal),
      lift_mm: { bottom: liftBottom, normal: liftNormal },
    }, what);
    assert.equal(printTime(settings, count), total, what);
  }
});
