// CRC-32 as ZIP has it (the reflected polynomial 0xEDB88320), eight bytes a step.
'use strict';
(function (exports) {
  const tables = (() => {
    const t = new Int32Array(8 * 256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      t[n] = c;
    }
    for (let n = 0; n < 256; n++) {
      for (let k = 1; k < 8; k++) t[k * 256 + n] = t[(k - 1) * 256 + n] >>> 8 ^ t[t[(k - 1) * 256 + n] & 0xff];
    }
    return t;
  })();

  /** The CRC-32 of `bytes` (a Uint8Array) going on from `crc`, the CRC-32 of what came before. */
  function crc32(bytes, crc = 0) {
    const t = tables;
    let c = ~crc;
    let i = 0;
    const length = bytes.length;
    const whole = length - (length % 8);
    while (i < whole) {
      const low = c ^ (bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | bytes[i + 3] << 24);
      c = t[1792 + (low & 0xff)] ^ t[1536 + (low >>> 8 & 0xff)] ^ t[1280 + (low >>> 16 & 0xff)] ^
        t[1024 + (low >>> 24)] ^ t[768 + bytes[i + 4]] ^ t[512 + bytes[i + 5]] ^
        t[256 + bytes[i + 6]] ^ t[bytes[i + 7]];
      i += 8;
    }
    while (i < length) c = t[(c ^ bytes[i++]) & 0xff] ^ c >>> 8;
    return ~c >>> 0;
  }

  exports.crc32 = crc32;
})(typeof module === 'object' ? module.exports : self);
