// .zip files made byte by byte for the reader's tests, with whatever a test needs them to get
// wrong: each entry's local header, bytes, data descriptor and directory entry, and the end
// records, every field of which a test may set to a value of its own.
'use strict';
const zlib = require('node:zlib');
const {crc32} = require('../crc32.js');

const kMax32 = 0xffffffff;

function u16(value) {
  const bytes = Buffer.alloc(2);
  bytes.writeUInt16LE(value);
  return bytes;
}

function u32(value) {
  const bytes = Buffer.alloc(4);
  bytes.writeUInt32LE(value >>> 0);
  return bytes;
}

function u64(value) {
  const bytes = Buffer.alloc(8);
  bytes.writeBigUInt64LE(BigInt(value));
  return bytes;
}

/** An extra field of `id` holding `data`. */
function extraField(id, data) {
  return Buffer.concat([u16(id), u16(data.length), data]);
}

/** The extra fields that Info-ZIP's zip writes on Unix, in the local header and the directory. */
const infoZipExtra = {
  local: Buffer.concat([
    extraField(0x5455, Buffer.concat([Buffer.from([3]), u32(1714564800), u32(1714564800)])),
    extraField(0x7875, Buffer.concat([Buffer.from([1, 4]), u32(1000), Buffer.from([4]), u32(1000)])),
  ]),
  central: Buffer.concat([
    extraField(0x5455, Buffer.concat([Buffer.from([3]), u32(1714564800)])),
    extraField(0x7875, Buffer.concat([Buffer.from([1, 4]), u32(1000), Buffer.from([4]), u32(1000)])),
  ]),
};

/** 7-Zip's NTFS times field, in both headers alike. */
const sevenZipExtra = (() => {
  const times = Buffer.concat([u64(133590384000000000n), u64(133590384000000000n),
    u64(133590384000000000n)]);
  const field = extraField(0x000a, Buffer.concat([u32(0), u16(1), u16(24), times]));
  return {local: field, central: field};
})();

/**
 * The bytes of a .zip of `entries`, each `{name, data}` with, where a test wants them:
 * `method` ('stored' or 'deflated', or a number), `stream` (the bytes the .zip holds for `data`,
 * in place of its own deflating), `flags`, `crc`, `size` and `compressedSize`
 * as the directory gives them, `localExtra` and `centralExtra`, `descriptor` (true, or
 * 'unsigned' for one without its signature), `zip64` (the directory's sizes and offset in a
 * ZIP64 field). `options`: `comment` (a Buffer), `count` (the end record's), `zip64End` (ZIP64
 * end records; `zip64Count`, `zip64Size` and `zip64Offset` set their fields), `directorySize`
 * and `directoryOffset` (the end record's), `gap` (bytes between the directory and its end).
 */
function zipBytes(entries, options = {}) {
  const parts = [];
  let offset = 0;
  const put = (bytes) => {
    parts.push(bytes);
    offset += bytes.length;
  };
  const central = [];
  for (const entry of entries) {
    const name = Buffer.from(entry.name);
    const data = Buffer.from(entry.data);
    const methodId = entry.method === 'deflated' ? 8 : typeof entry.method === 'number' ? entry.method : 0;
    const stored = entry.stream ??
      (methodId === 8 ? zlib.deflateRawSync(data, {level: entry.level ?? 6}) : data);
    const crc = entry.crc ?? crc32(data);
    const size = entry.size ?? data.length;
    const compressedSize = entry.compressedSize ?? stored.length;
    const descriptor = entry.descriptor;
    const flags = (entry.flags ?? 0x0800) | (descriptor ? 0x0008 : 0);
    const localExtra = entry.localExtra ?? Buffer.alloc(0);
    const headerAt = offset;
    put(Buffer.concat([
      u32(0x04034b50), u16(20), u16(flags), u16(methodId), u16(0x6000), u16(0x58a1),
      u32(descriptor ? 0 : crc), u32(descriptor ? 0 : compressedSize), u32(descriptor ? 0 : size),
      u16(name.length), u16(localExtra.length), name, localExtra,
    ]));
    put(stored);
    if (descriptor) {
      put(Buffer.concat([descriptor === 'unsigned' ? Buffer.alloc(0) : u32(0x08074b50), u32(crc),
        u32(compressedSize), u32(size)]));
    }
    let centralExtra = entry.centralExtra ?? Buffer.alloc(0);
    if (entry.zip64) {
      centralExtra = Buffer.concat([
        extraField(0x0001, Buffer.concat([u64(size), u64(compressedSize), u64(headerAt)])),
        centralExtra,
      ]);
    }
    const comment = Buffer.from(entry.comment ?? '');
    central.push(Buffer.concat([
      u32(0x02014b50), u16(0x031e), u16(20), u16(flags), u16(methodId), u16(0x6000), u16(0x58a1),
      u32(crc), u32(entry.zip64 ? kMax32 : compressedSize), u32(entry.zip64 ? kMax32 : size),
      u16(name.length), u16(centralExtra.length), u16(comment.length), u16(0), u16(0), u32(0),
      u32(entry.zip64 ? kMax32 : entry.offset ?? headerAt), name, centralExtra, comment,
    ]));
  }
  const directoryOffset = offset;
  for (const record of central) put(record);
  const directorySize = offset - directoryOffset;
  if (options.gap) put(Buffer.alloc(options.gap));
  if (options.zip64End) {
    const recordAt = offset;
    put(Buffer.concat([
      u32(0x06064b50), u64(44), u16(45), u16(45), u32(0), u32(0),
      u64(options.zip64Count ?? entries.length), u64(options.zip64Count ?? entries.length),
      u64(options.zip64Size ?? directorySize), u64(options.zip64Offset ?? directoryOffset),
      u32(0x07064b50), u32(0), u64(options.locatorOffset ?? recordAt), u32(1),
    ]));
  }
  const count = options.count ?? (options.zip64End ? 0xffff : entries.length & 0xffff);
  const comment = options.comment ?? Buffer.alloc(0);
  put(Buffer.concat([
    u32(0x06054b50), u16(0), u16(0), u16(count), u16(count),
    u32(options.directorySize ?? (options.zip64End ? kMax32 : directorySize)),
    u32(options.directoryOffset ?? (options.zip64End ? kMax32 : directoryOffset)),
    u16(options.commentLength ?? comment.length), comment,
  ]));
  return Buffer.concat(parts);
}

/**
 * A raw deflate stream of `data` made by hand of stored blocks, `length` bytes long where given
 * (empty stored blocks, which inflate to nothing, fill it up), ending as `end` says: 'final' (a
 * last empty block, the stream's end), 'none' (no last block: the stream never ends), or
 * 'damaged' (a last block of the type that deflate does not have). Every byte of `data` is in
 * it whatever the end, so that only the inflater can tell that the stream is not whole.
 */
function storedStream(data, length = null, end = 'final') {
  const block = (bytes, last) => {
    const head = Buffer.alloc(5);
    head[0] = last ? 1 : 0;
    head.writeUInt16LE(bytes.length, 1);
    head.writeUInt16LE(~bytes.length & 0xffff, 3);
    return Buffer.concat([head, bytes]);
  };
  const blocks = [];
  for (let at = 0; at < data.length; at += 0xffff) blocks.push(block(data.subarray(at, at + 0xffff), false));
  const ending = {final: block(Buffer.alloc(0), true), none: Buffer.alloc(0), damaged: Buffer.from([0x07, 0, 0, 0, 0])}[end];
  const used = blocks.reduce((sum, bytes) => sum + bytes.length, 0) + ending.length;
  length ??= used;
  if (length < used || (length - used) % 5 !== 0) throw new Error(`storedStream: ${length} bytes can not hold this stream`);
  for (let left = length - used; left > 0; left -= 5) blocks.push(block(Buffer.alloc(0), false));
  return Buffer.concat([...blocks, ending]);
}

module.exports = {zipBytes, extraField, infoZipExtra, sevenZipExtra, storedStream};
