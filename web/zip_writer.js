// A .zip written front to back as its files come, each stored as it is: a local header, the
// bytes, a data descriptor with the CRC-32 and the size once the file is done, and the central
// directory at the end. Nothing is held but the directory's few bytes a file, so the .zip can
// be as large as the sink takes; ZIP64 fields are written where a size or an offset reaches
// 0xFFFFFFFF, which in a 32-bit field means "in the ZIP64 field", and a ZIP64 end record where the
// number of files reaches 0xFFFF. Requires crc32 (crc32.js).
'use strict';
(function (exports, crc32) {
  const kMax32 = 0xffffffff;
  const kMax16 = 0xffff;
  const kUtf8Names = 0x0800;
  const kDataDescriptor = 0x0008;

  // The record that `fill` writes into `size` bytes, little-endian.
  function record(size, fill) {
    const bytes = new Uint8Array(size);
    const view = new DataView(bytes.buffer);
    let at = 0;
    fill({
      u16(value) { view.setUint16(at, value, true); at += 2; },
      u32(value) { view.setUint32(at, value, true); at += 4; },
      u64(value) { view.setBigUint64(at, BigInt(value), true); at += 8; },
      bytes(value) { bytes.set(value, at); at += value.length; },
    });
    return bytes;
  }

  // The time of day and the date in MS-DOS's fields, which ZIP uses.
  function dosTime(date) {
    const time = date.getHours() << 11 | date.getMinutes() << 5 | date.getSeconds() >> 1;
    const day = Math.max(0, date.getFullYear() - 1980) << 9 | (date.getMonth() + 1) << 5 |
      date.getDate();
    return {time, day};
  }

  class ZipWriter {
    /**
     * `sink.write(bytes)` stores the Uint8Array `bytes` after everything before, and throws
     * when it cannot; the writer does not keep `bytes` after the call. `crc(bytes, crc)` is the
     * CRC-32 of `bytes` going on from `crc`; null where each file's CRC-32 is given at its end.
     */
    constructor(sink, {date = new Date(), crc = crc32} = {}) {
      this.sink = sink;
      this.crc = crc;
      this.offset = 0;  // bytes written so far
      this.entries = [];
      this.entry = null;  // the file being written
      this.stamp = dosTime(date);
      this.encoder = new TextEncoder();
    }

    put(bytes) {
      this.sink.write(bytes);
      this.offset += bytes.length;
    }

    /** Starts the file `name`, at the .zip's root. */
    begin(name) {
      if (this.entry) throw new Error('a file of the .zip is still open');
      const nameBytes = this.encoder.encode(name);
      this.entry = {nameBytes, offset: this.offset, crc: 0, size: 0};
      this.put(record(30 + nameBytes.length, (r) => {
        r.u32(0x04034b50);
        r.u16(45);  // the version that reads ZIP64 fields, which the directory may hold
        r.u16(kUtf8Names | kDataDescriptor);
        r.u16(0);  // stored
        r.u16(this.stamp.time);
        r.u16(this.stamp.day);
        r.u32(0);  // CRC-32 and sizes follow the bytes
        r.u32(0);
        r.u32(0);
        r.u16(nameBytes.length);
        r.u16(0);
        r.bytes(nameBytes);
      }));
    }

    /** Adds `bytes` to the file being written. */
    write(bytes) {
      if (this.crc) this.entry.crc = this.crc(bytes, this.entry.crc);
      this.entry.size += bytes.length;
      this.put(bytes);
    }

    /** Ends the file being written, whose CRC-32 is `crc` where it was computed elsewhere. */
    end(crc = null) {
      const entry = this.entry;
      if (crc !== null) entry.crc = crc;
      const large = entry.size >= kMax32;
      this.put(record(large ? 24 : 16, (r) => {
        r.u32(0x08074b50);
        r.u32(entry.crc);
        if (large) {
          r.u64(entry.size);
          r.u64(entry.size);
        } else {
          r.u32(entry.size);
          r.u32(entry.size);
        }
      }));
      this.entries.push(entry);
      this.entry = null;
    }

    /** Writes the central directory; the .zip is whole once the sink has stored it. */
    finish() {
      if (this.entry) throw new Error('a file of the .zip is still open');
      const directoryOffset = this.offset;
      let previousSize = 0;
      for (const entry of this.entries) {
        // Info-ZIP's unzip keeps the entry before's 64-bit size and, when it is exactly
        // 0xFFFFFFFF, takes it for the mark of a size in the ZIP64 field: the entry after such a
        // file has its sizes there, whatever they are.
        const sizesInZip64 = entry.size >= kMax32 || previousSize === kMax32;
        previousSize = entry.size;
        const offsetTooLarge = entry.offset >= kMax32;
        const extraLength = (sizesInZip64 ? 16 : 0) + (offsetTooLarge ? 8 : 0);
        this.put(record(46 + entry.nameBytes.length + (extraLength ? 4 + extraLength : 0), (r) => {
          r.u32(0x02014b50);
          r.u16(45);  // made by: MS-DOS's attributes, version 4.5
          r.u16(45);
          r.u16(kUtf8Names | kDataDescriptor);
          r.u16(0);
          r.u16(this.stamp.time);
          r.u16(this.stamp.day);
          r.u32(entry.crc);
          r.u32(sizesInZip64 ? kMax32 : entry.size);
          r.u32(sizesInZip64 ? kMax32 : entry.size);
          r.u16(entry.nameBytes.length);
          r.u16(extraLength ? 4 + extraLength : 0);
          r.u16(0);  // no comment
          r.u16(0);  // disk 0
          r.u16(0);  // no internal attributes
          r.u32(0);  // no external attributes
          r.u32(offsetTooLarge ? kMax32 : entry.offset);
          r.bytes(entry.nameBytes);
          if (extraLength) {
            r.u16(0x0001);  // the ZIP64 field: the values that did not fit, in this order
            r.u16(extraLength);
            if (sizesInZip64) {
              r.u64(entry.size);
              r.u64(entry.size);
            }
            if (offsetTooLarge) r.u64(entry.offset);
          }
        }));
      }
      const directorySize = this.offset - directoryOffset;
      const count = this.entries.length;
      if (count >= kMax16 || directorySize >= kMax32 || directoryOffset >= kMax32) {
        const zip64EndOffset = this.offset;
        this.put(record(56 + 20, (r) => {
          r.u32(0x06064b50);
          r.u64(44);  // the size of the rest of this record
          r.u16(45);
          r.u16(45);
          r.u32(0);
          r.u32(0);
          r.u64(count);
          r.u64(count);
          r.u64(directorySize);
          r.u64(directoryOffset);
          r.u32(0x07064b50);  // the locator of the record above
          r.u32(0);
          r.u64(zip64EndOffset);
          r.u32(1);
        }));
      }
      this.put(record(22, (r) => {
        r.u32(0x06054b50);
        r.u16(0);
        r.u16(0);
        r.u16(Math.min(count, kMax16));
        r.u16(Math.min(count, kMax16));
        r.u32(Math.min(directorySize, kMax32));
        r.u32(Math.min(directoryOffset, kMax32));
        r.u16(0);
      }));
    }
  }

  exports.ZipWriter = ZipWriter;
})(typeof module === 'object' ? module.exports : self,
  typeof module === 'object' ? require('./crc32.js').crc32 : self.crc32);
