// The tweet archives inside an export's .zip: its central directory, read from the end of the
// file (ZIP64 included), and each archive's bytes as they are stored, stored ones directly and
// deflated ones through the browser's own DecompressionStream, checked against the directory's
// CRC-32 and size as they come. Requires crc32 (crc32.js), and letGo (spent_blocks.js) in a
// browser.
'use strict';
(function (exports, crc32, letGo) {
  // Where a tweet archive lies in an export: data/tweets.js, or data/tweets-partN.js for large
  // ones, in a folder named data at any depth.
  const kArchiveName = /(?:^|\/)data\/(tweets(?:-part([0-9]+))?\.js)$/;

  /** Why a .zip gives no archive to split, in one sentence for the page. */
  const reasons = {
    cut: (zip) => `${zip} ends before its table of contents: the .zip is cut short, as when its ` +
      'download was interrupted.',
    none: (zip) => `${zip} holds no tweet archive: no entry named data/tweets.js or ` +
      'data/tweets-partN.js (N a number), in any folder.',
    encrypted: (name) => `${name} can not be read: it is encrypted in the .zip, and the page ` +
      'has no password to read it with.',
    method: (name, method) => `${name} can not be read: it is compressed in the .zip by a method ` +
      `(${method}) other than the two that the page reads, stored and deflate.`,
    damaged: (zip) => `${zip} can not be read: its table of contents is damaged.`,
  };

  // Deflated bytes are read in blocks this large.
  const kDeflatedBlockSize = 1 << 20;

  class ZipError extends Error {}

  async function bytesAt(file, begin, end) {
    return new Uint8Array(await file.slice(begin, end).arrayBuffer());
  }

  function u64(view, at) {
    return Number(view.getBigUint64(at, true));
  }

  // The central directory's place: its offset, size and number of entries.
  async function findDirectory(file) {
    const tailBegin = Math.max(0, file.size - (22 + 0xffff + 20));
    const tail = await bytesAt(file, tailBegin, file.size);
    const view = new DataView(tail.buffer);
    let end = -1;
    for (let at = tail.length - 22; at >= 0; at--) {
      if (view.getUint32(at, true) === 0x06054b50 && at + 22 + view.getUint16(at + 20, true) ===
        tail.length) {
        end = at;
        break;
      }
    }
    if (end < 0) throw new ZipError(reasons.cut(file.name));
    let count = view.getUint16(end + 10, true);
    let size = view.getUint32(end + 12, true);
    let offset = view.getUint32(end + 16, true);
    const locator = end - 20;
    if (locator >= 0 && view.getUint32(locator, true) === 0x07064b50) {
      const recordOffset = u64(view, locator + 8);
      if (recordOffset + 56 > file.size) throw new ZipError(reasons.cut(file.name));
      const zip64 = await bytesAt(file, recordOffset, recordOffset + 56);
      const zip64View = new DataView(zip64.buffer);
      if (zip64View.getUint32(0, true) !== 0x06064b50) throw new ZipError(reasons.damaged(file.name));
      count = u64(zip64View, 32);
      size = u64(zip64View, 40);
      offset = u64(zip64View, 48);
    }
    if (offset + size > tailBegin + end) throw new ZipError(reasons.cut(file.name));
    return {count, size, offset};
  }

  // The values of a ZIP64 extra field that stand for the 32-bit ones set to their highest.
  function readZip64(extra, entry) {
    const view = new DataView(extra.buffer, extra.byteOffset, extra.length);
    for (let at = 0; at + 4 <= extra.length;) {
      const id = view.getUint16(at, true);
      const length = view.getUint16(at + 2, true);
      if (id === 0x0001) {
        let field = at + 4;
        for (const key of ['size', 'compressedSize', 'offset']) {
          if (entry[key] !== 0xffffffff) continue;
          if (field + 8 > at + 4 + length) break;
          entry[key] = u64(view, field);
          field += 8;
        }
      }
      at += 4 + length;
    }
  }

  /**
   * The tweet archives in the .zip `file` (a Blob with a name), in the order of its directory
   * (the split orders them by their parts):
   * `{path, name, method, encrypted, crc, size, compressedSize, offset}`. Throws a ZipError whose
   * message says why there is none to split.
   */
  async function findArchives(file) {
    const place = await findDirectory(file);
    const directory = await bytesAt(file, place.offset, place.offset + place.size);
    const view = new DataView(directory.buffer);
    const decoder = new TextDecoder();
    const archives = [];
    let at = 0;
    for (let index = 0; index < place.count; index++) {
      if (at + 46 > directory.length || view.getUint32(at, true) !== 0x02014b50) {
        throw new ZipError(reasons.damaged(file.name));
      }
      const nameLength = view.getUint16(at + 28, true);
      const extraLength = view.getUint16(at + 30, true);
      const commentLength = view.getUint16(at + 32, true);
      const path = decoder.decode(directory.subarray(at + 46, at + 46 + nameLength));
      const found = kArchiveName.exec(path);
      if (found) {
        const entry = {
          path,
          name: found[1],
          part: found[2] === undefined ? 0 : Number(found[2]),
          encrypted: (view.getUint16(at + 8, true) & 1) !== 0,
          method: view.getUint16(at + 10, true),
          crc: view.getUint32(at + 16, true),
          compressedSize: view.getUint32(at + 20, true),
          size: view.getUint32(at + 24, true),
          offset: view.getUint32(at + 42, true),
        };
        readZip64(directory.subarray(at + 46 + nameLength, at + 46 + nameLength + extraLength),
          entry);
        archives.push(entry);
      }
      at += 46 + nameLength + extraLength + commentLength;
    }
    if (archives.length === 0) throw new ZipError(reasons.none(file.name));
    for (const entry of archives) {
      if (entry.encrypted) throw new ZipError(reasons.encrypted(entry.name));
      if (entry.method !== 0 && entry.method !== 8) {
        throw new ZipError(reasons.method(entry.name, entry.method));
      }
    }
    return archives;
  }

  /**
   * A reader of the archive `entry` of the .zip `file`: `read(into)` fills the Uint8Array `into`
   * as far as the entry goes and resolves to the number of bytes, 0 at its end; it rejects when
   * the entry can not be read whole and right (cut, damaged, or not the CRC-32 or the size that
   * the directory gives). `crc(bytes, crc)` is the CRC-32 of `bytes` going on from `crc`;
   * `readStored(blob)`, a reader of the bytes of `blob` like this one, reads a stored entry, and
   * `readInflated(blob)`, a reader of the inflated bytes of the deflated `blob`, a deflated one.
   */
  async function openArchive(file, entry, {crc = crc32, readStored = null, readInflated = null} = {}) {
    const header = await bytesAt(file, entry.offset, entry.offset + 30);
    const view = new DataView(header.buffer);
    if (header.length < 30 || view.getUint32(0, true) !== 0x04034b50) {
      throw new Error(`${entry.path}: no local header`);
    }
    const dataBegin = entry.offset + 30 + view.getUint16(26, true) + view.getUint16(28, true);
    const stored = file.slice(dataBegin, dataBegin + entry.compressedSize);
    if (stored.size !== entry.compressedSize) throw new Error(`${entry.path}: cut short`);
    const reader = entry.method === 0 ?
      (readStored ? readStored(stored) : streamReader(stored.stream())) :
      (readInflated ? readInflated(stored) : streamReader(inflated(stored)));
    let readCrc = 0;
    let size = 0;
    return {
      async read(into) {
        const filled = await reader.read(into);
        size += filled;
        if (size > entry.size) throw new Error(`${entry.path}: longer than its size`);
        readCrc = crc(into.subarray(0, filled), readCrc);
        if (filled === 0 && (size !== entry.size || readCrc !== entry.crc)) {
          throw new Error(`${entry.path}: not the CRC-32 or the size of the directory`);
        }
        return filled;
      },
      cancel() {
        return reader.cancel();
      },
    };
  }

  // The inflated bytes of the deflated `blob`, as a stream: the blob is read in blocks and fed to
  // the browser's DecompressionStream, each block let go of once the stream has taken it.
  function inflated(blob) {
    const inflate = new DecompressionStream('deflate-raw');
    const writer = inflate.writable.getWriter();
    (async () => {
      try {
        // The next block is read while the stream inflates this one.
        const read = (at) => {
          const block = blob.slice(at, at + kDeflatedBlockSize).arrayBuffer();
          block.catch(() => {});  // a failed read is reported when its block is taken
          return block;
        };
        let next = read(0);
        for (let at = 0; at < blob.size; at += kDeflatedBlockSize) {
          const block = new Uint8Array(await next);
          if (at + kDeflatedBlockSize < blob.size) next = read(at + kDeflatedBlockSize);
          await writer.write(block);
          if (letGo) letGo(block.buffer);
        }
        await writer.close();
      } catch (error) {
        writer.abort(error).catch(() => {});
      }
    })();
    return inflate.readable;
  }

  // A reader of `stream` like the one above: `read(into)` fills `into` as far as the stream goes.
  function streamReader(stream) {
    const reader = stream.getReader();
    let piece = new Uint8Array(0);  // what the last piece from the stream still holds
    let whole = false;
    return {
      async read(into) {
        let filled = 0;
        while (filled < into.length) {
          if (piece.length === 0) {
            const {value, done} = await reader.read();
            if (done) break;
            piece = value;
            // A piece that has its buffer to itself is freed once copied.
            whole = value.byteOffset === 0 && value.byteLength === value.buffer.byteLength;
            continue;
          }
          const count = Math.min(piece.length, into.length - filled);
          into.set(piece.subarray(0, count), filled);
          piece = piece.subarray(count);
          filled += count;
          if (piece.length === 0 && whole && letGo) letGo(piece.buffer);
        }
        return filled;
      },
      cancel() {
        return reader.cancel().catch(() => {});
      },
    };
  }

  exports.zipReader = {findArchives, openArchive, inflated, ZipError, reasons};
})(typeof module === 'object' ? module.exports : self,
  typeof module === 'object' ? require('./crc32.js').crc32 : self.crc32,
  typeof module === 'object' ? null : self.letGo);
