'use strict';
// The resin and the settings of the checks before printing, as a run takes them from
// sliceModel's options: defaults, the narrowest wall in the printer's pixels, one-line refusals.
const test = require('node:test');
const assert = require('node:assert/strict');
const { resinOf, checksOf } = require('../lib/pipeline/prepare');

const PRINTER = { name: 'Test', pitchX: 0.05 };
const DEFAULTS = {
  minWall_mm: 0.3, minWall_px: 6, minWall_layers: 12, peelFactor: 2, peelMinArea_mm2: 50, minTrapVolume_mm3: 1, minCupArea_mm2: 10,
};

test('the run\'s resin and checks: defaults, given values, the narrowest wall in pixels', () => {
  assert.deepEqual(resinOf({}), { density_g_ml: 1.1, pricePerLitre: null });
  assert.deepEqual(resinOf({ resinDensity: 1.25, resinPrice: 0 }), { density_g_ml: 1.25, pricePerLitre: 0 });
  const none = new Set();
  // [options, printer's pixel width, minWall_mm, minWall_px]
  const walls = [
    [{}, 0.05, 0.3, 6],
    [{ minWall: 0 }, 0.05, 0, 0],
    [{ minWall: 0.1 }, 0.05, 0.1, 2],
    [{ minWall: 0.12 }, 0.05, 0.12, 2],
    [{ minWall: 0.13 }, 0.05, 0.13, 3],
    [{ minWall: 5 }, 0.05, 5, 100],
    [{ minWall: 0.0945 }, 0.04725, 0.0945, 2],
    // The default on pixels wider than half of it: 2 pixels.
    [{}, 0.2, 0.3, 2],
    [{ minWall: 4.845 }, 0.019, 4.845, 255],
  ];
  for (const [o, pitchX, mm, px] of walls) {
    const c = checksOf(o, { ...PRINTER, pitchX }, none, 0.05);
    assert.deepEqual([c.minWall_mm, c.minWall_px], [mm, px], `${JSON.stringify(o)} on pixels of ${pitchX} mm`);
  }
  assert.deepEqual(checksOf({
    peelFactor: 1.5, peelMinArea: 0, minTrapVolume: 2.5, minCupArea: 1e6,
  }, PRINTER, none, 0.05), {
    ...DEFAULTS, peelFactor: 1.5, peelMinArea_mm2: 0, minTrapVolume_mm3: 2.5, minCupArea_mm2: 1e6,
  });
  assert.deepEqual(checksOf({}, PRINTER, none, 0.05), DEFAULTS);
  // A thin group counts over twice the width high, in whole layers, at least 2.
  for (const [minWall, layerHeight, layers] of [[0.3, 0.05, 12], [0.3, 0.1, 6], [0.1, 0.1, 2], [0.3, 0.5, 2], [0.12, 0.025, 10]]) {
    assert.equal(checksOf({ minWall }, PRINTER, none, layerHeight).minWall_layers, layers, `${minWall} mm walls, ${layerHeight} mm layers`);
  }
  // Skipped, the checks have no settings, and their options are not checked.
  assert.equal(checksOf({ minWall: 0.01 }, PRINTER, new Set(['checks'])), null);
});

test('resin and check options out of range are refused with one line', () => {
  // [options, pixel width, message]
  const cases = [
    [{ resinDensity: 0.4 }, 0.05, 'the resin density must be 0.5 to 3 g/ml, not 0.4'],
    [{ resinDensity: '1.1' }, 0.05, 'the resin density must be 0.5 to 3 g/ml, not 1.1'],
    [{ resinPrice: -1 }, 0.05, 'the price of a litre of resin must be 0 to 100000, not -1'],
    [{ resinPrice: NaN }, 0.05, 'the price of a litre of resin must be 0 to 100000, not NaN'],
    [{ minWall: 0.09 }, 0.05, 'the narrowest wall checked must be 0 (off) or 0.1 to 5 mm on the Test (2 to 100 pixels of 0.05 mm), not 0.09'],
    [{ minWall: 0.09 }, 0.04725, 'the narrowest wall checked must be 0 (off) or 0.0945 to 5 mm on the Test (2 to 105 pixels of 0.04725 mm), not 0.09'],
    [{ minWall: 4.9 }, 0.019, 'the narrowest wall checked must be 0 (off) or 0.038 to 4.845 mm on the Test (2 to 255 pixels of 0.019 mm), not 4.9'],
    [{ minWall: 6 }, 0.05, 'the narrowest wall checked must be 0 to 5 mm, not 6'],
    [{ peelFactor: 1 }, 0.05, 'the peel factor must be 1.1 to 1000, not 1'],
    [{ peelMinArea: -5 }, 0.05, 'the smallest peel jump area must be 0 to 100000 mm², not -5'],
    [{ minTrapVolume: Infinity }, 0.05, 'the smallest resin trap volume must be 0 to 1000000 mm³, not Infinity'],
    [{ minCupArea: 'big' }, 0.05, 'the smallest suction cup area must be 0 to 1000000 mm², not big'],
  ];
  for (const [o, pitchX, message] of cases) {
    assert.throws(() => {
      resinOf(o);
      checksOf(o, { ...PRINTER, pitchX }, new Set(), 0.05);
    }, { message }, JSON.stringify(o));
  }
});
