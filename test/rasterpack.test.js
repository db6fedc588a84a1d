'use strict';
// Host boundary of rasterpack: export table, messages, callback convention, buffers and
// calls in flight.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { SKIP_CHILDREN } = require('./helpers/children');
const { rasterpack } = require('..');

const LIT = 0xffffffff;
const DARK = 0xff000000;

function pixels(words) {
  return new Uint32Array(words).buffer;
}

function call(name, ...args) {
  return new Promise((resolve) => rasterpack[name](...args, (...results) => resolve(results)));
}

test('exports the eight functions in order, unnamed', () => {
  assert.deepEqual(Object.keys(rasterpack), [
    'PixelToGR1Columns', 'PixelsToSparkMakerWow', 'PixelToChituColums',
    'PixelToChituV2Colums', 'PixelsToPhotonSColums', 'AnalyseSlice', 'EncodeLayer', 'DecodeLayer',
  ]);
  for (const f of Object.values(rasterpack)) assert.equal(f.name, '');
});

// Valid arguments for each export (the callback last where there is one).
const px6 = pixels(new Array(6).fill(LIT));
const valid = {
  PixelToGR1Columns: [px6, 2, 3, 0, 0, () => {}],
  PixelsToSparkMakerWow: [px6, 2, 3, 0, 0, 2, 3, () => {}],
  PixelToChituColums: [px6, 2, 3, 0, 0, 2, 3, () => {}],
  PixelToChituV2Colums: [px6, 2, 3, 0, 0, 2, 3, 4, false, () => {}],
  PixelsToPhotonSColums: [px6, 2, 3, 0, 0, 2, 3, () => {}],
  AnalyseSlice: [px6, 2, 3, 0.5, 0.25],
};
const numbers = ['Second', 'Third', 'fourth', 'fifth', 'sixth', 'senventh'];
const typeMessages = {
  PixelToGR1Columns: ['First', ...numbers.slice(0, 4), 'sixth'],
  PixelsToSparkMakerWow: ['First', ...numbers, 'eigth'],
  PixelToChituColums: ['First', ...numbers, 'nineth'],
  PixelToChituV2Colums: ['First', ...numbers, 'eight', 'nineth', 'tenth'],
  PixelsToPhotonSColums: ['First', ...numbers, 'eigth'],
  AnalyseSlice: ['First', ...numbers.slice(0, 4)],
};
const countMessages = {
  PixelToGR1Columns: ['Expected exactly 6 argument', 5],
  PixelsToSparkMakerWow: ['Expected exactly height argument', 7],
  PixelToChituColums: ['Expected exactly 8 arguments', 7],
  PixelToChituV2Colums: ['Expected exactly 9 arguments', 8],
  PixelsToPhotonSColums: ['Expected exactly height argument', 7],
  AnalyseSlice: ['Expected exactly one argument', 4],
};

function expectError(fn, message) {
  let thrown;
  try {
    fn();
  } catch (e) {
    thrown = e;
  }
  assert.ok(thrown, `expected "${message}"`);
  assert.equal(thrown.constructor, Error, `${message}: a plain Error`);
  assert.equal(thrown.message, message);
}

test('count messages: one argument fewer throws, the callback never runs', () => {
  for (const [name, [message, fewer]] of Object.entries(countMessages)) {
    let called = false;
    const args = valid[name].slice(0, fewer).map((a) => (typeof a === 'function' ? () => { called = true; } : a));
    expectError(() => rasterpack[name](...args), message);
    assert.equal(called, false);
  }
});

test('type messages: each tested argument in turn', () => {
  for (const [name, positions] of Object.entries(typeMessages)) {
    positions.forEach((position, i) => {
      const args = valid[name].slice();
      const expected = i === 0 ? 'ArrayBuffer' : typeof args[i] === 'function' ? 'Function' : 'Number';
      // rowOrder is tested as a boolean and named a Number.
      args[i] = typeof args[i] === 'number' || typeof args[i] === 'boolean' ? 'x' : 7;
      expectError(() => rasterpack[name](...args), `Expected an ${expected} as ${position} argument`);
    });
  }
});

test('typed arrays and plain arrays are not ArrayBuffers', () => {
  for (const wrong of [new Uint32Array(6), [1, 2, 3]]) {
    expectError(() => rasterpack.PixelToChituColums(wrong, 2, 3, 0, 0, 2, 3, () => {}),
      'Expected an ArrayBuffer as First argument');
  }
});

test('Chitu V2 with nine arguments fails on the missing callback', () => {
  expectError(() => rasterpack.PixelToChituV2Colums(px6, 2, 3, 0, 0, 2, 3, 4, false),
    'Expected an Function as tenth argument');
  expectError(() => rasterpack.PixelToChituV2Colums(px6, 2, 3, 0, 0, 2, 3, 4, 1, () => {}),
    'Expected an Number as nineth argument');
});

test('short buffers and oversized sides throw before anything is queued', () => {
  let called = false;
  const cb = () => { called = true; };
  const short = new ArrayBuffer(23);
  for (const [name, args] of Object.entries(valid)) {
    const a = args.slice();
    a[0] = short;
    if (typeof a[a.length - 1] === 'function') a[a.length - 1] = cb;
    assert.throws(() => rasterpack[name](...a), (e) => e.constructor === Error && /24/.test(e.message) && /23/.test(e.message));
  }
  const big = new ArrayBuffer(4);
  assert.throws(() => rasterpack.PixelToChituColums(big, 1, 1, 0, 0, 65536, 1, cb), /65535/);
  assert.throws(() => rasterpack.PixelsToSparkMakerWow(big, 1, 1, 0, 0, 1, 70000, cb), /65535/);
  assert.throws(() => rasterpack.PixelToGR1Columns(new ArrayBuffer(65536 * 4), 65536, 1, 0, 0, cb), /65535/);
  assert.throws(() => rasterpack.AnalyseSlice(new ArrayBuffer(65536 * 4), 1, 65536, 1, 1), /65535/);
  assert.equal(called, false);
});

test('image sizes whose byte count does not fit in 64 bits are refused, never read: 2^31 × 2^31 and its neighbours', () => {
  let called = false;
  const cb = () => { called = true; };
  const small = new ArrayBuffer(64);
  const T31 = 2 ** 31;
  const MAX = 2 ** 32 - 1;
  const overflowing = [[T31, T31], [MAX, MAX], [T31, T31 + 1], [MAX, 2 ** 30 + 1]];
  const fitting = [[T31 - 1, T31], [T31, 2 ** 30], [MAX, 1], [1, MAX], [65536, 65536]];
  // width, height → the arguments of each export that takes image dimensions.
  const calls = {
    PixelToChituColums: (w, h) => [small, w, h, 0, 0, 2, 3, cb],
    PixelsToPhotonSColums: (w, h) => [small, w, h, 0, 0, 2, 3, cb],
    PixelsToSparkMakerWow: (w, h) => [small, w, h, 0, 0, 2, 3, cb],
    PixelToChituV2Colums: (w, h) => [small, w, h, 0, 0, 2, 3, 4, false, cb],
    PixelToGR1Columns: (w, h) => [small, w, h, 0, 0, cb],
    AnalyseSlice: (w, h) => [small, w, h, 1, 1],
  };
  const sidesLimited = new Set(['PixelToGR1Columns', 'AnalyseSlice']); // sides above 65535 refused first
  for (const [name, args] of Object.entries(calls)) {
    for (const [w, h] of overflowing) {
      assert.throws(() => rasterpack[name](...args(w, h)), (e) => e.constructor === Error
        && (sidesLimited.has(name) ? /65535/ : new RegExp(`^Image of ${w} x ${h} pixels is too large`)).test(e.message), `${name} ${w} x ${h}`);
    }
    for (const [w, h] of fitting) {
      // The product fits: the 64-byte buffer is then too short for it, and that is the refusal.
      assert.throws(() => rasterpack[name](...args(w, h)), (e) => e.constructor === Error
        && (sidesLimited.has(name) ? /65535/ : /ArrayBuffer too small/).test(e.message), `${name} ${w} x ${h}`);
    }
  }
  assert.equal(called, false);
});

test('worked examples arrive as Buffers, results positional, this undefined', async () => {
  const seen = await new Promise((resolve) => {
    const ret = rasterpack.PixelToChituColums(px6, 2, 3, 0, 0, 2, 3, function (...args) {
      resolve({ self: this, args });
    });
    assert.equal(ret, undefined);
  });
  assert.equal(seen.self, undefined);
  assert.equal(seen.args.length, 1);
  assert.ok(Buffer.isBuffer(seen.args[0]));
  assert.deepEqual([...seen.args[0]], [0x01, 0x82, 0x01, 0x82]);

  assert.deepEqual([...(await call('PixelsToPhotonSColums', px6, 2, 3, 0, 1, 2, 3))[0]], [0xa1]);
  assert.deepEqual([...(await call('PixelsToSparkMakerWow', px6, 2, 3, 0, 0, 2, 3))[0]], [0x36]);
  const grey = pixels([0xff404040, 0xff808080, 0xffc0c0c0, 0xffffffff]);
  const [bytes, starts, lengths] = await call('PixelToChituV2Colums', grey, 1, 4, 0, 1, 1, 4, 4, false);
  assert.deepEqual([...bytes], [0x82, 0x02, 0x83, 0x01, 0x84, 0x84]);
  assert.deepEqual([...new Uint32Array(starts.buffer, starts.byteOffset, 4)], [0, 2, 4, 5]);
  assert.deepEqual([...new Uint32Array(lengths.buffer.slice(lengths.byteOffset, lengths.byteOffset + 16))], [2, 2, 1, 1]);
  const gr1 = await call('PixelToGR1Columns', pixels([DARK, LIT, LIT, DARK, LIT, DARK, LIT, DARK, DARK, DARK]), 1, 10, 5, 100);
  assert.equal(gr1[0].toString('hex'), '00000003' + '006500660005' + '006800680005' + '006a006a0005');
  assert.deepEqual(rasterpack.AnalyseSlice(new Uint8Array([255, 0, 0, 0, 51, 0, 0, 0]).buffer, 2, 1, 0.5, 0.25),
    { numPixelsNotBlack: 1.2, layerVolume: 0.25 });
  assert.deepEqual(Object.keys(rasterpack.AnalyseSlice(px6, 2, 3, 1, 1)), ['numPixelsNotBlack', 'layerVolume']);
});

test('surplus arguments are ignored; numbers arrive as unsigned 32-bit', async () => {
  const [bytes] = await new Promise((resolve) =>
    rasterpack.PixelToChituColums(px6, 2, 3, 0, 0, 2, 3, (...r) => resolve(r), 'surplus'));
  assert.deepEqual([...bytes], [0x01, 0x82, 0x01, 0x82]);
  // A negative offset is a huge unsigned one: everything is dark (6 samples).
  assert.deepEqual([...(await call('PixelToChituColums', px6, 2, 3, -1, 0, 2, 3))[0]], [0x06]);
  // GR1 values wrap at 65536: offsetY −1.
  const [gr1] = await call('PixelToGR1Columns', pixels([LIT, LIT, DARK]), 1, 3, 0, -1);
  assert.equal(gr1.toString('hex'), '00000001ffff00000000');
  // factorA 0.1 is used as the nearest single-precision value.
  assert.equal(rasterpack.AnalyseSlice(new Uint8Array([9, 0, 0, 0]).buffer, 1, 1, 0.1, 1).layerVolume, Math.fround(0.1));
});

test('level counts keep their low eight bits', async () => {
  assert.deepEqual((await call('PixelToChituV2Colums', px6, 2, 3, 0, 0, 2, 3, 256, false)).map((b) => b.length), [0, 0, 0]);
  const one = await call('PixelToChituV2Colums', px6, 2, 3, 0, 0, 2, 3, 257, false);
  const zero = await call('PixelToChituV2Colums', px6, 2, 3, 0, 0, 2, 3, 0, false);
  const chitu = await call('PixelToChituColums', px6, 2, 3, 0, 0, 2, 3);
  assert.deepEqual(one[0], chitu[0]);
  assert.deepEqual(zero[0], chitu[0]);
});

test('many calls in flight: each gets its own result, and the input was copied at the call', async () => {
  const layers = [];
  for (let n = 0; n < 40; n++) {
    const words = new Uint32Array(64 * 48);
    for (let i = 0; i < words.length; i++) words[i] = ((i * (n + 3)) % 17 < 8) ? LIT : DARK;
    layers.push(words);
  }
  const expected = [];
  for (const words of layers) expected.push((await call('PixelToChituColums', words.buffer, 64, 48, 3, 2, 80, 60))[0]);
  const inFlight = layers.map((words) => {
    const p = call('PixelToChituColums', words.buffer, 64, 48, 3, 2, 80, 60);
    words.fill(0); // the caller may reuse its buffer as soon as the call returns
    return p;
  });
  const results = await Promise.all(inFlight);
  results.forEach(([bytes], i) => assert.deepEqual(bytes, expected[i]));
});

test('every encoder: the input is read at the call, and results held together stay apart', async () => {
  // Each export's call on a layer of 64 × 48 inside an 80 × 60 screen; the results are Buffers
  // over blocks the pool hands out again once they are freed, so overlapping results must not
  // share memory.
  const encoders = {
    PixelToChituColums: (b) => [b, 64, 48, 3, 2, 80, 60],
    PixelsToPhotonSColums: (b) => [b, 64, 48, 3, 2, 80, 60],
    PixelsToSparkMakerWow: (b) => [b, 64, 48, 3, 2, 80, 60],
    PixelToChituV2Colums: (b) => [b, 64, 48, 3, 2, 80, 60, 8, false],
    PixelToGR1Columns: (b) => [b, 64, 48, 3, 2],
  };
  const layers = [];
  for (let n = 0; n < 12; n++) {
    const words = new Uint32Array(64 * 48);
    for (let i = 0; i < words.length; i++) words[i] = 0xff000000 + ((i * (n + 3)) % 251) * 0x010101;
    layers.push(words);
  }
  for (const [name, args] of Object.entries(encoders)) {
    const expected = [];
    for (const words of layers) expected.push(await call(name, ...args(words.slice().buffer)));
    const inFlight = layers.map((words) => {
      const copy = words.slice();
      const p = call(name, ...args(copy.buffer));
      copy.fill(LIT); // the caller may reuse its buffer as soon as the call returns
      return p;
    });
    const results = await Promise.all(inFlight);
    results.forEach((r, i) => assert.deepEqual(r, expected[i], `${name} layer ${i}`));
  }
});

test('Chitu V2 levels beyond one sweep of the image match a plain column coding of each level', async () => {
  // 255 levels of a 2100 × 1000 image take more than one sweep's memory: the levels are then
  // packed in several sweeps from a copy of the image.
  const width = 2100, height = 1000, levels = 255;
  const words = new Uint32Array(width * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) words[y * width + x] = 0xff000000 + ((x * 7 + y * 3) % 256) * 0x010101;
  }
  const [bytes, starts, lengths] = await call('PixelToChituV2Colums', words.buffer, width, height, 0, 0, width, height,
    levels, false);
  const start = new Uint32Array(starts.buffer, starts.byteOffset, levels);
  const length = new Uint32Array(lengths.buffer, lengths.byteOffset, levels);
  for (const level of [0, 127, 253, 254]) {
    const grey = Math.trunc(255 - (level + 1) * (255 / levels)) & 0xff;
    const threshold = 0xff000000 + grey * 0x010101;
    const expected = [];
    let lit = false, count = 0;
    const emit = () => { if (count > 0) expected.push((lit ? 0x80 : 0) + count); count = 0; };
    for (let x = 0; x < width; x++) {
      for (let y = height; y >= 1; y--) {
        const sample = y < height && words[y * width + x] > threshold;
        if (sample !== lit) { emit(); lit = sample; }
        if (++count === 125) emit();
      }
    }
    emit();
    assert.deepEqual(bytes.subarray(start[level], start[level] + length[level]), Buffer.from(expected), `level ${level}`);
  }
});

test('a callback that throws is reported as uncaught and the addon keeps working', { skip: SKIP_CHILDREN }, () => {
  const script = `
    const { rasterpack } = require(${JSON.stringify(require.resolve('..'))});
    process.on('uncaughtException', (e) => {
      console.log('uncaught:' + e.message);
      setImmediate(() => rasterpack.PixelToChituColums(new ArrayBuffer(4), 1, 1, 0, 0, 1, 1,
        (b) => console.log('after:' + b.length)));
    });
    rasterpack.PixelToChituColums(new ArrayBuffer(4), 1, 1, 0, 0, 1, 1, () => { throw new Error('boom'); });
  `;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /uncaught:boom\nafter:1/);
});

// ---- The one-level encoders' bit form: { litBits } in place of the pixel words ----------------

// The lit bits of `words` (width × height) in the bit-plane layout: rows of ceil(width / 64)
// little-endian 64-bit words. The bits past the width are set: the encoders must ignore them.
function litBitsOf(words, width, height) {
  const rowWords = Math.ceil(width / 64);
  const bits = new BigUint64Array(rowWords * height).fill(~0n & 0xffffffffffffffffn);
  for (let y = 0; y < height; y++) {
    for (let w = 0; w < rowWords; w++) {
      let word = 0n;
      for (let b = 0; b < 64; b++) {
        const x = w * 64 + b;
        if (x >= width || words[y * width + x] > DARK) word |= 1n << BigInt(b);
      }
      bits[y * rowWords + w] = word;
    }
  }
  return bits;
}

// The one-level encoders, each as a call on a layer given either way.
const oneLevel = {
  PixelToChituColums: (layer, w) => [layer, w.width, w.height, w.ox, w.oy, w.sw, w.sh],
  PixelsToPhotonSColums: (layer, w) => [layer, w.width, w.height, w.ox, w.oy, w.sw, w.sh],
  PixelsToSparkMakerWow: (layer, w) => [layer, w.width, w.height, w.ox, w.oy, w.sw, w.sh],
  PixelToGR1Columns: (layer, w) => [layer, w.width, w.height, w.ox, w.oy],
};

// A layer as the slicer makes it: solid, solid with blue 0 (a support candidate), background.
function pipelineLayer(width, height, seed) {
  let s = seed;
  const random = () => ((s = (Math.imul(s, 1103515245) + 12345) >>> 0) / 2 ** 32);
  const words = new Uint32Array(width * height).fill(DARK);
  const cx = random() * width, cy = random() * height, r = 3 + random() * 30;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const inside = (x - cx) ** 2 + (y - cy) ** 2 < r * r || random() < 0.05;
      if (inside) words[y * width + x] = random() < 0.3 ? 0xff00ffff : LIT;
    }
  }
  return words;
}

test('bit form: every one-level encoder gives the word form\'s bytes, whatever view holds the bits', async () => {
  const shapes = [
    { name: 'image equals screen', width: 64, height: 40, ox: 0, oy: 0, sw: 64, sh: 40 },
    { name: 'width not a multiple of 64, centred', width: 131, height: 37, ox: 5, oy: 9, sw: 150, sh: 60 },
    { name: 'image past the right and bottom edges', width: 150, height: 90, ox: 20, oy: 10, sw: 120, sh: 70 },
    { name: 'negative offsets', width: 70, height: 50, ox: -3, oy: -1, sw: 80, sh: 60 },
    { name: 'off the screen', width: 30, height: 30, ox: 200, oy: 0, sw: 40, sh: 40 },
    { name: 'no image', width: 0, height: 10, ox: 0, oy: 0, sw: 12, sh: 12 },
  ];
  // The same bits as any of the views a caller may hold.
  const views = {
    BigUint64Array: (bits) => bits,
    ArrayBuffer: (bits) => bits.buffer,
    'Uint8Array at an odd offset': (bits) => {
      const bytes = new Uint8Array(bits.byteLength + 3);
      bytes.set(new Uint8Array(bits.buffer), 3);
      return bytes.subarray(3);
    },
    Buffer: (bits) => Buffer.from(bits.buffer),
    DataView: (bits) => new DataView(bits.buffer),
  };
  for (const shape of shapes) {
    for (const seed of [1, 2]) {
      const words = pipelineLayer(shape.width, shape.height, seed);
      const bits = litBitsOf(words, shape.width, shape.height);
      for (const [name, args] of Object.entries(oneLevel)) {
        const [expected] = await call(name, ...args(words.buffer, shape));
        for (const [kind, view] of Object.entries(views)) {
          const [got] = await call(name, ...args({ litBits: view(bits) }, shape));
          assert.deepEqual(got, expected, `${name}, ${shape.name}, seed ${seed}, ${kind}`);
        }
      }
    }
  }
});

test('bit form: wrong kinds and short planes throw, naming litBits and the bytes needed; nothing is queued', () => {
  let called = false;
  const cb = () => { called = true; };
  for (const [name, args] of Object.entries(oneLevel)) {
    const window = { width: 120, height: 3, ox: 0, oy: 0, sw: 120, sh: 3 };
    const tail = args(null, window).slice(1);
    for (const wrong of [undefined, null, 7, 'bits', [1, 2, 3], {}]) {
      expectError(() => rasterpack[name]({ litBits: wrong }, ...tail, cb),
        'Expected an ArrayBuffer or a TypedArray as litBits of the First argument');
    }
    // 3 rows of two words: 48 bytes, however the view counts its elements.
    for (const short of [new ArrayBuffer(47), new BigUint64Array(5), new Uint8Array(64).subarray(20)]) {
      expectError(() => rasterpack[name]({ litBits: short }, ...tail, cb),
        `litBits too small: 120 x 3 pixels need 48 bytes (3 rows of 16 bytes), litBits holds ${short.byteLength}`);
    }
    // The kind is tested in the first argument's place, before the other arguments.
    const badNumbers = tail.map((a) => (typeof a === 'number' ? 'x' : a));
    expectError(() => rasterpack[name]({ litBits: 7 }, ...badNumbers, cb),
      'Expected an ArrayBuffer or a TypedArray as litBits of the First argument');
    expectError(() => rasterpack[name]({ litBits: new ArrayBuffer(48) }, ...badNumbers, cb),
      'Expected an Number as Second argument');
    // A detached buffer holds nothing.
    const detached = new ArrayBuffer(48);
    structuredClone(detached, { transfer: [detached] });
    expectError(() => rasterpack[name]({ litBits: detached }, ...tail, cb),
      'litBits too small: 120 x 3 pixels need 48 bytes (3 rows of 16 bytes), litBits holds 0');
  }
  assert.throws(() => rasterpack.PixelToChituColums({ litBits: new ArrayBuffer(8) }, 1, 1, 0, 0, 65536, 1, cb), /65535/);
  assert.throws(() => rasterpack.PixelToGR1Columns({ litBits: new ArrayBuffer(8 * 65536) }, 1, 65536, 0, 0, cb), /65535/);
  assert.equal(called, false);
});

test('bit form: objects without litBits, and the exports that keep words, give the word form\'s message', () => {
  const bits = { litBits: new ArrayBuffer(64) };
  for (const layer of [{}, { litbits: new ArrayBuffer(64) }, Object.assign([], { litBits: new ArrayBuffer(64) })]) {
    expectError(() => rasterpack.PixelToChituColums(layer, 2, 3, 0, 0, 2, 3, () => {}),
      'Expected an ArrayBuffer as First argument');
  }
  expectError(() => rasterpack.PixelToChituV2Colums(bits, 2, 3, 0, 0, 2, 3, 4, false, () => {}),
    'Expected an ArrayBuffer as First argument');
  expectError(() => rasterpack.AnalyseSlice(bits, 2, 3, 1, 1), 'Expected an ArrayBuffer as First argument');
  // The count is still tested first.
  expectError(() => rasterpack.PixelToChituColums(bits, 2, 3), 'Expected exactly 8 arguments');
});

test('bit form: the bits are taken at the call, so the caller may reuse them at once', async () => {
  const window = { width: 100, height: 30, ox: 2, oy: 1, sw: 110, sh: 40 };
  const layers = [1, 2, 3, 4, 5, 6].map((seed) => litBitsOf(pipelineLayer(window.width, window.height, seed), window.width, window.height));
  for (const [name, args] of Object.entries(oneLevel)) {
    const expected = [];
    for (const bits of layers) expected.push((await call(name, ...args({ litBits: bits.slice() }, window)))[0]);
    const inFlight = layers.map((bits) => {
      const copy = bits.slice();
      const p = call(name, ...args({ litBits: copy }, window));
      copy.fill(0x5555555555555555n);
      return p;
    });
    (await Promise.all(inFlight)).forEach(([bytes], i) => assert.deepEqual(bytes, expected[i], `${name} layer ${i}`));
  }
});

test('the pipeline\'s one-level ENCODERS pass a { litBits } layer through to the addon', async () => {
  const { ENCODERS } = require('../lib/io/formats');
  const width = 150, height = 90;
  const words = pipelineLayer(width, height, 9);
  const bits = { litBits: litBitsOf(words, width, height) };
  for (const format of ['chitu', 'photons', 'sparkmaker', 'gr1']) {
    const fromWords = await ENCODERS[format](rasterpack, words.buffer, width, height);
    const fromBits = await ENCODERS[format](rasterpack, bits, width, height);
    assert.deepEqual(fromBits, fromWords, format);
  }
});

test('layer codecs: argument faults throw with their kind and message; nothing is queued', () => {
  let called = false;
  const cb = () => { called = true; };
  const grey = new Uint8Array(6);
  const cases = [
    ['EncodeLayer', ['goo', grey, 2, 3], Error, 'Expected exactly five arguments'],
    ['DecodeLayer', ['goo', grey, 2, 3, cb], Error, 'Expected exactly six arguments'],
    ['EncodeLayer', [7, grey, 2, 3, cb], TypeError, 'Expected a String as format'],
    ['EncodeLayer', ['x', grey, 2, 3, cb], RangeError, 'unknown layer format "x" (known: goo, ctb, pw0, photons)'],
    ['EncodeLayer', ['rle1', grey, 2, 3, cb], RangeError, 'unknown layer format "rle1" (known: goo, ctb, pw0, photons)'],
    ['DecodeLayer', ['GOO', grey, 2, 3, 1, cb], RangeError,
      'unknown layer format "GOO" (known: goo, ctb, pw0, photons, rle1)'],
    ['EncodeLayer', ['goo', [0, 0], 2, 3, cb], TypeError, 'Expected an ArrayBuffer or a typed array as grey'],
    ['DecodeLayer', ['goo', 'data', 2, 3, 1, cb], TypeError, 'Expected an ArrayBuffer or a typed array as data'],
    ['EncodeLayer', ['goo', grey, '2', 3, cb], TypeError, 'Expected a Number as width'],
    ['EncodeLayer', ['goo', grey, 0, 3, cb], RangeError, 'width must be a whole number from 1 to 2147483648'],
    ['EncodeLayer', ['goo', grey, 2, 1.5, cb], RangeError, 'height must be a whole number from 1 to 2147483648'],
    ['DecodeLayer', ['ctb', grey, 65536, 32769, 1, cb], RangeError,
      'width x height must be at most 2147483648 pixels (got 65536 x 32769)'],
    ['DecodeLayer', ['ctb', grey, 2, 3, null, cb], TypeError, 'Expected a Number as sets'],
    ['DecodeLayer', ['rle1', grey, 2, 3, 0, cb], RangeError, 'sets must be a whole number from 1 to 255'],
    ['DecodeLayer', ['rle1', grey, 2, 3, 256, cb], RangeError, 'sets must be a whole number from 1 to 255'],
    ['EncodeLayer', ['goo', grey, 2, 3, 7], TypeError, 'Expected a Function as callback'],
    ['EncodeLayer', ['goo', grey, 3, 3, cb], Error, 'grey too small: 3 x 3 pixels need 9 bytes, grey holds 6'],
    ['EncodeLayer', ['goo', grey.subarray(1), 2, 3, cb], Error,
      'grey too small: 2 x 3 pixels need 6 bytes, grey holds 5'],
  ];
  for (const [name, args, kind, message] of cases) {
    assert.throws(() => rasterpack[name](...args), (e) => e.constructor === kind && e.message === message, message);
  }
  assert.equal(called, false);
});

test('layer codecs: every format round trips through Node from a view, and bad data reach the callback', async () => {
  // 9 × 7 pixels, every grey class, taken from the middle of a larger buffer.
  const backing = new Uint8Array(100).map((_, i) => (i * 37) & 0xff);
  const grey = backing.subarray(5, 5 + 63);
  const kept = {
    goo: (g) => g, ctb: (g) => (g >> 1 ? g | 1 : 0), pw0: (g) => (g >> 4) * 17, photons: (g) => (g >= 128 ? 255 : 0),
  };
  for (const [format, keep] of Object.entries(kept)) {
    const [data] = await call('EncodeLayer', format, grey, 9, 7);
    assert.ok(Buffer.isBuffer(data), format);
    const [back] = await call('DecodeLayer', format, data, 9, 7, 1);
    assert.deepEqual([...back], [...grey].map(keep), format);
  }
  const [goo] = await call('EncodeLayer', 'goo', Buffer.concat([Buffer.alloc(20), Buffer.alloc(300, 255),
    Buffer.alloc(2, 0x80)]), 322, 1);
  assert.equal(goo.toString('hex'), '551401dc1242803a');
  const [rle1] = await call('DecodeLayer', 'rle1', Buffer.from([0x82, 0x01, 0x81, 0x02]), 3, 1, 2);
  assert.deepEqual([...rle1], [255, 127, 0]);
  const [error] = await call('DecodeLayer', 'goo', Buffer.from([0x55, 0x03, 0xfc]), 2, 2, 1);
  assert.equal(error.constructor, Error);
  assert.equal(error.message, 'goo layer: data end after 3 of 4 pixels at byte 2');
});
