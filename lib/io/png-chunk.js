'use strict';
// The pieces every PNG vatcore writes is made of: the signature and the chunks, each its
// length, type, data and CRC-32.
const { crc32 } = require('./crc32');

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// The buffers of chunk `type` (four letters) holding `data`.
function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(head.subarray(4), data), 0);
  return [head, data, tail];
}

// The PNG bytes of an image whose IHDR holds `header` (13 bytes) and whose one IDAT chunk holds
// the deflated rows `data`.
const pngBytes = (header, data) => Buffer.concat([SIGNATURE, ...pngChunk('IHDR', header), ...pngChunk('IDAT', data), ...pngChunk('IEND', Buffer.alloc(0))]);

module.exports = { SIGNATURE, pngChunk, pngBytes };
