'use strict';
// GOO layer images in plain JavaScript, for the format's tests: rasterpack's EncodeLayer and
// DecodeLayer for 'goo' (runs in the smallest length form, no difference chunks; the decoder
// takes difference chunks too). Defines no tests.

function encode(grey) {
  const out = [0x55];
  let i = 0;
  while (i < grey.length) {
    const v = grey[i];
    let n = 1;
    while (i + n < grey.length && grey[i + n] === v && n < 0xfffffff) n++;
    const type = v === 0 ? 0 : v === 255 ? 3 : 1;
    const extra = n <= 0xf ? 0 : n <= 0xfff ? 1 : n <= 0xfffff ? 2 : 3;
    out.push((type << 6) | (extra << 4) | (n & 0xf));
    if (type === 1) out.push(v);
    for (let k = extra; k >= 1; k--) out.push((n >>> (4 + 8 * (k - 1))) & 0xff);
    i += n;
  }
  let sum = 0;
  for (let k = 1; k < out.length; k++) sum += out[k];
  out.push(~sum & 0xff);
  return Buffer.from(out);
}

function decode(data, w, h) {
  const n = w * h;
  const out = Buffer.alloc(n);
  if (data[0] !== 0x55) throw new Error('goo: lead byte is not 0x55 at byte 0');
  const end = data.length - 1;
  let at = 1;
  let i = 0;
  let sum = 0;
  let prev = 0;
  const take = () => {
    if (at >= end) throw new Error(`goo: data ends inside a chunk at byte ${at}`);
    sum += data[at];
    return data[at++];
  };
  while (i < n) {
    const start = at;
    const b0 = take();
    const type = b0 >> 6;
    let v;
    let len;
    if (type === 2) {
      v = b0 & 0x20 ? prev - (b0 & 15) : prev + (b0 & 15);
      len = b0 & 0x10 ? take() : 1;
    } else {
      v = type === 0 ? 0 : type === 3 ? 255 : take();
      len = b0 & 15;
      for (let k = (b0 >> 4) & 3; k > 0; k--) len += take() * 2 ** (4 + 8 * (k - 1));
    }
    if (len === 0) throw new Error(`goo: zero-length run at byte ${start}`);
    if (i + len > n) throw new Error(`goo: run past ${w} × ${h} pixels at byte ${start}`);
    out.fill(v, i, i + len);
    i += len;
    prev = v;
  }
  if (at !== end) throw new Error(`goo: ${end - at} bytes left over at byte ${at}`);
  if ((~sum & 0xff) !== data[end]) throw new Error(`goo: checksum mismatch at byte ${end}`);
  return out;
}

module.exports = {
  EncodeLayer: (format, grey, w, h, done) => setImmediate(() => done(encode(grey))),
  DecodeLayer: (format, data, w, h, sets, done) => setImmediate(() => {
    let grey;
    try {
      grey = decode(data, w, h);
    } catch (e) {
      done(e);
      return;
    }
    done(grey);
  }),
};
