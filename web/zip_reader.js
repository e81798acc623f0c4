// The tweet archives inside an export's .zip: its central directory, found from the end of the
// file (ZIP64 included) and read in bounded pieces to its end, and each archive's bytes as they
// are stored, stored ones directly and deflated ones through zlib's inflate in a WebAssembly
// module of its own (web/inflate.cc), checked against the directory's CRC-32 and size as they
// come. Requires crc32 (crc32.js), and letGo (spent_blocks.js) in a browser.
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

  // Deflated bytes are read in blocks this large, the next one while the last one inflates.
  const kDeflatedBlockSize = 1 << 20;
  // The central directory is read in pieces this large, never more than one entry's longest
  // (46 bytes and three fields of up to 65,535) beyond it.
  const kDirectoryPieceSize = 64 << 10;

  const kLocalHeader = 0x04034b50;
  const kDirectoryEntry = 0x02014b50;
  const kEnd = 0x06054b50;
  const kZip64End = 0x06064b50;
  const kZip64Locator = 0x07064b50;
  const kEndLength = 22;
  const kLongestComment = 0xffff;

  class ZipError extends Error {}

  async function bytesAt(file, begin, end) {
    return new Uint8Array(await file.slice(begin, end).arrayBuffer());
  }

  function u64(view, at) {
    return Number(view.getBigUint64(at, true));
  }

  /**
   * Whether the first bytes `head` of a file are a .zip's: a local header, or the end record of
   * an empty .zip. A file is taken for a .zip by these, whatever its name.
   */
  function isZip(head) {
    return head.length >= 4 && head[0] === 0x50 && head[1] === 0x4b &&
      ((head[2] === 0x03 && head[3] === 0x04) || (head[2] === 0x05 && head[3] === 0x06));
  }

  // The central directory's place, `{begin, end, count, zip64}`: from the end record, found
  // behind a comment of any length, and the ZIP64 end record where a locator points to one. A
  // .zip without an end record is cut short; one whose records disagree with the file, damaged.
  async function findDirectory(file) {
    const tailBegin = Math.max(0, file.size - (kEndLength + kLongestComment));
    const tail = await bytesAt(file, tailBegin, file.size);
    const view = new DataView(tail.buffer);
    let at = -1;
    for (let candidate = tail.length - kEndLength; candidate >= 0; candidate--) {
      if (view.getUint32(candidate, true) === kEnd &&
        candidate + kEndLength + view.getUint16(candidate + 20, true) === tail.length) {
        at = candidate;
        break;
      }
    }
    if (at < 0) throw new ZipError(reasons.cut(file.name));
    const endAt = tailBegin + at;
    const damaged = () => new ZipError(reasons.damaged(file.name));
    let count = view.getUint16(at + 10, true);
    let size = view.getUint32(at + 12, true);
    let offset = view.getUint32(at + 16, true);
    let end = endAt;
    let zip64 = false;
    if (endAt >= 20) {
      const locator = await bytesAt(file, endAt - 20, endAt);
      const locatorView = new DataView(locator.buffer);
      if (locatorView.getUint32(0, true) === kZip64Locator) {
        const recordAt = u64(locatorView, 8);
        if (recordAt + 56 > endAt - 20) throw damaged();
        const record = new DataView((await bytesAt(file, recordAt, recordAt + 56)).buffer);
        if (record.getUint32(0, true) !== kZip64End) throw damaged();
        count = u64(record, 32);
        size = u64(record, 40);
        offset = u64(record, 48);
        end = recordAt;
        zip64 = true;
      }
    }
    // The directory ends where the records after it begin: a size or an offset that puts it
    // anywhere else is not the file's. Without ZIP64, an offset past 4 GiB was cut to 32 bits.
    const begin = end - size;
    if (begin < 0 || (begin !== offset && (zip64 || begin % 2 ** 32 !== offset))) throw damaged();
    return {begin, end, count, zip64};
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
          if (field + 8 > Math.min(at + 4 + length, extra.length)) break;
          entry[key] = u64(view, field);
          field += 8;
        }
      }
      at += 4 + length;
    }
  }

  // The bytes of `file` from `begin` to `end`, read in pieces of kDirectoryPieceSize as they
  // are asked for: `take(length)` gives the next `length` bytes, or null where fewer are left.
  function pieceReader(file, begin, end) {
    let held = new Uint8Array(0);
    let next = begin;
    return {
      async take(length) {
        while (held.length < length && next < end) {
          const piece = await bytesAt(file, next, Math.min(end, next + kDirectoryPieceSize));
          if (piece.length === 0) break;
          next += piece.length;
          const joined = new Uint8Array(held.length + piece.length);
          joined.set(held);
          joined.set(piece, held.length);
          held = joined;
        }
        if (held.length < length) return null;
        const taken = held.subarray(0, length);
        held = held.subarray(length);
        return taken;
      },
      get left() {
        return end - next + held.length;
      },
    };
  }

  /**
   * The tweet archives in the .zip `file` (a Blob with a name), in the order of its directory
   * (the split orders them by their parts):
   * `{path, name, part, method, encrypted, crc, size, compressedSize, offset, directory}`, the
   * last where the directory begins, before which every entry lies. Throws a ZipError whose
   * message says why there is none to split.
   */
  async function findArchives(file) {
    const place = await findDirectory(file);
    const damaged = () => new ZipError(reasons.damaged(file.name));
    const directory = pieceReader(file, place.begin, place.end);
    const decoder = new TextDecoder();
    const archives = [];
    let count = 0;
    // The directory is read to its end, whatever count the end record gives.
    while (directory.left > 0) {
      const fixed = await directory.take(46);
      if (!fixed) throw damaged();
      const view = new DataView(fixed.buffer, fixed.byteOffset, 46);
      if (view.getUint32(0, true) !== kDirectoryEntry) throw damaged();
      const nameLength = view.getUint16(28, true);
      const extraLength = view.getUint16(30, true);
      const commentLength = view.getUint16(32, true);
      const named = await directory.take(nameLength + extraLength + commentLength);
      if (!named) throw damaged();
      count++;
      const path = decoder.decode(named.subarray(0, nameLength));
      const found = kArchiveName.exec(path);
      if (!found) continue;
      const entry = {
        path,
        name: found[1],
        part: found[2] === undefined ? 0 : Number(found[2]),
        encrypted: (view.getUint16(8, true) & 1) !== 0,
        method: view.getUint16(10, true),
        crc: view.getUint32(16, true),
        compressedSize: view.getUint32(20, true),
        size: view.getUint32(24, true),
        offset: view.getUint32(42, true),
        directory: place.begin,
      };
      readZip64(named.subarray(nameLength, nameLength + extraLength), entry);
      if (entry.offset + 30 + entry.compressedSize > place.begin) throw damaged();
      archives.push(entry);
    }
    // A count that wrapped at 16 bits, as some writers leave it past 65,535 entries, is the
    // only disagreement taken for the count read.
    if (count !== place.count && (place.zip64 || count % 0x10000 !== place.count)) throw damaged();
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
   * `readInflated(blob)`, a reader of the inflated bytes of the deflated `blob`, a deflated one;
   * without it, `inflater` (the compiled module of zlib's inflate, or a promise of it) inflates it
   * here.
   */
  async function openArchive(file, entry,
    {crc = crc32, readStored = null, readInflated = null, inflater = null} = {}) {
    // The local header's name and extra field may differ in length from the directory's (zip
    // tools write a shorter timestamp field there): the bytes begin after the local ones.
    const header = await bytesAt(file, entry.offset, entry.offset + 30);
    const view = new DataView(header.buffer);
    if (header.length < 30 || view.getUint32(0, true) !== kLocalHeader) {
      throw new Error(`${entry.path}: no local header`);
    }
    const nameLength = view.getUint16(26, true);
    const name = await bytesAt(file, entry.offset + 30, entry.offset + 30 + nameLength);
    if (new TextDecoder().decode(name) !== entry.path) {
      throw new Error(`${entry.path}: the local header names another file`);
    }
    const dataBegin = entry.offset + 30 + nameLength + view.getUint16(28, true);
    const dataEnd = dataBegin + entry.compressedSize;
    if (dataEnd > (entry.directory ?? file.size)) {
      throw new Error(`${entry.path}: its bytes run into the directory`);
    }
    const stored = file.slice(dataBegin, dataEnd);
    if (stored.size !== entry.compressedSize) throw new Error(`${entry.path}: cut short`);
    const reader = entry.method === 0 ?
      (readStored ? readStored(stored) : streamReader(stored.stream())) :
      (readInflated ? readInflated(stored) : inflatedReader(stored, await inflater));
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

  // What a step of the inflater leaves (web/inflate.cc): step again (0), feed the next piece, or
  // the stream's end; below 0, why the stream can not be read.
  const kHungry = 1;
  const kEnded = 2;
  const failures = {
    [-1]: 'the deflated bytes are damaged',
    [-2]: 'the deflated bytes go on after their end',
    [-3]: 'the deflated bytes end before their end',
  };

  /**
   * A reader of the inflated bytes of the deflated `blob`, like the one below, by an instance of
   * its own of `inflater`, the compiled module of zlib's inflate: the blob is read in blocks, the
   * next one while this one inflates, each copied into the module a piece at a time, and the
   * output of each step copied straight into `into`, so that what is in flight is a block of the
   * blob and one step's output whatever the ratio. `read(into)` fills `into` whole but at the
   * stream's end, which is only zlib's end of the stream with no byte after it; it rejects on
   * any other outcome of zlib and on a failed read.
   */
  function inflatedReader(blob, inflater) {
    const z = new WebAssembly.Instance(inflater, {}).exports;
    z._initialize();
    if (!z.archive_split_inflate_start()) throw new Error('the inflater has no room for its state');
    const input = z.archive_split_inflate_input();
    const inputSize = z.archive_split_inflate_input_size();
    const output = z.archive_split_inflate_output();
    const outputSize = z.archive_split_inflate_output_size();
    const readBlock = (at) => {
      const block = blob.slice(at, at + kDeflatedBlockSize).arrayBuffer();
      block.catch(() => {});  // a failed read is reported when its block is taken
      return block;
    };
    let next = blob.size > 0 ? readBlock(0) : null;
    let readTo = 0;  // where the blocks read so far end
    let block = new Uint8Array(0);  // the block being fed, from `fed` on
    let fed = 0;
    let status = kHungry;
    // Feeds the next piece of the blob, the last one marked as such.
    const feed = async () => {
      if (fed === block.length && readTo < blob.size) {
        if (block.length > 0 && letGo) letGo(block.buffer);
        block = new Uint8Array(await next);
        if (block.length !== Math.min(kDeflatedBlockSize, blob.size - readTo)) {
          throw new Error('the file has changed since it was picked');
        }
        readTo += block.length;
        fed = 0;
        next = readTo < blob.size ? readBlock(readTo) : null;
      }
      const piece = block.subarray(fed, fed + inputSize);
      new Uint8Array(z.memory.buffer, input, piece.length).set(piece);
      fed += piece.length;
      z.archive_split_inflate_feed(piece.length, fed === block.length && readTo === blob.size ? 1 : 0);
    };
    return {
      async read(into) {
        let filled = 0;
        while (filled < into.length && status !== kEnded) {
          if (status === kHungry) await feed();
          const made = z.archive_split_inflate_step(Math.min(outputSize, into.length - filled));
          status = z.archive_split_inflate_status();
          if (status < 0) throw new Error(failures[status] ?? 'the inflater failed');
          into.set(new Uint8Array(z.memory.buffer, output, made), filled);
          filled += made;
          if (status === kEnded && block.length > 0 && letGo) letGo(block.buffer);
        }
        return filled;
      },
      cancel() {},
    };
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

  exports.zipReader = {isZip, findArchives, openArchive, inflatedReader, ZipError, reasons,
    deflatedBlockSize: kDeflatedBlockSize};
})(typeof module === 'object' ? module.exports : self,
  typeof module === 'object' ? require('./crc32.js').crc32 : self.crc32,
  typeof module === 'object' ? null : self.letGo);
