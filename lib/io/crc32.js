'use strict';
// CRC-32 (ISO-HDLC, the check of PNG chunks and zip members), by table: chunks other than the
// image data are a few bytes, and the compressed data of a layer a few kilobytes.
const CRC_TABLE = Int32Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});

// The CRC-32 of the bytes of `parts` one after another.
function crc32(...parts) {
  let c = -1;
  for (const bytes of parts) for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

module.exports = { crc32 };
