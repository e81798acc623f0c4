// The page's .zip reader in node, without a browser, on .zip files made byte by byte to be
// hostile, and on .zip files written by real zip tools: which entries it finds, which .zip it
// refuses and with which sentence, what it reads of the file (never past it, never more than a
// piece at once), and the bytes of each entry, checked at its end.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it} = require('node:test');
const {zipReader} = require('../zip_reader.js');
const {crc32} = require('../crc32.js');
const {zipBytes, infoZipExtra, sevenZipExtra, storedStream} = require('./zip_bytes.js');
const {freshFolder, checked, inflaterModule} = require('./fixtures.js');

const kGiB = 2 ** 30;
// The most the reader may read at once: the end record with the longest comment.
const kLargestRead = 22 + 0xffff;
const kArchive = Buffer.from('window.YTD.tweets.part0 = [\n  {\n    "tweet" : { }\n  }\n]');
// zlib's inflate as the page inflates with it, and the sizes it and the reader work in.
const kInflater = inflaterModule();
const kInflaterInput = new WebAssembly.Instance(kInflater, {}).exports.archive_split_inflate_input_size();
const kDeflatedBlock = zipReader.deflatedBlockSize;

/** `bytes` as a picked file named `name`, each read of which is kept in `reads`. */
function spiedFile(bytes, name = 'export.zip') {
  return spied(new File([bytes], name));
}

function spied(blob, name = 'export.zip') {
  const reads = [];
  return {
    reads,
    file: {
      name, size: blob.size,
      slice(begin, end) {
        reads.push([begin, end]);
        return blob.slice(begin, end);
      },
    },
  };
}

/**
 * The file `file` on disk as a Blob of its bytes, read only as they are asked for (node's own
 * `fs.openAsBlob` takes a size past 4 GiB modulo 2^32).
 */
function diskBlob(file, t) {
  const fd = fs.openSync(file, 'r');
  t.after(() => fs.closeSync(fd));
  const of = (begin, end) => ({
    size: end - begin,
    slice: (from, to) => of(begin + from, Math.min(end, begin + to)),
    async arrayBuffer() {
      const bytes = Buffer.alloc(Math.max(0, end - begin));
      fs.readSync(fd, bytes, 0, bytes.length, begin);
      return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length);
    },
  });
  return of(0, fs.fstatSync(fd).size);
}

function assertReadsBounded(reads, size) {
  for (const [begin, end] of reads) {
    assert.ok(begin >= 0 && end <= size, `read ${begin}–${end} past the file's ${size} bytes`);
  }
}

/** The archives found in the .zip `bytes`, or the sentence of the refusal. */
async function found(bytes, name = 'export.zip') {
  const {file, reads} = spiedFile(bytes, name);
  try {
    const archives = await zipReader.findArchives(file);
    return {archives: archives.map((entry) => [entry.path, entry.name, entry.part])};
  } catch (error) {
    assert.ok(error instanceof zipReader.ZipError, `not a sentence: ${error.stack}`);
    return {refused: error.message};
  } finally {
    for (const [begin, end] of reads) {
      if (end - begin > kLargestRead && begin !== end) {
        // An entry's bytes are read as a Blob of their own, not here.
        assert.fail(`a read of ${end - begin} bytes at once`);
      }
    }
    assertReadsBounded(reads, bytes.length);
  }
}

/** The bytes of the archive `path` in the .zip `bytes`, read through; rejects as the page's read. */
async function readEntry(bytes, entryPath = 'data/tweets.js', file = null) {
  file = file || new File([bytes], 'export.zip');
  const archives = await zipReader.findArchives(file);
  const entry = archives.find((archive) => archive.path === entryPath);
  const archive = await zipReader.openArchive(file, entry, {inflater: kInflater});
  const pieces = [];
  let delivered = 0;
  try {
    for (;;) {
      const into = new Uint8Array(1000);
      const filled = await archive.read(into);
      if (filled === 0) break;
      delivered += filled;
      pieces.push(Buffer.from(into.subarray(0, filled)));
    }
  } catch (error) {
    // Nothing past the listed size is handed on, even before the entry's end.
    assert.ok(delivered <= entry.size, `${delivered} bytes handed on of an entry of ${entry.size}`);
    throw error;
  }
  return Buffer.concat(pieces);
}

/** Where the `index`th local header of the .zip `bytes` begins. */
function localHeaderAt(bytes, index) {
  let at = -1;
  for (let i = 0; i <= index; i++) at = bytes.indexOf('PK\x03\x04', at + 1, 'latin1');
  return at;
}

const media = (name, size = 100) => ({name, data: Buffer.alloc(size, 0x61)});
const damaged = 'export.zip can not be read: its table of contents is damaged.';
const cut = 'export.zip ends before its table of contents: the .zip is cut short, as when its ' +
  'download was interrupted.';
const none = 'export.zip holds no tweet archive: no entry named data/tweets.js or ' +
  'data/tweets-partN.js (N a number), in any folder.';

describe('the zip reader finds the tweet archives', () => {
  const names = [
    {name: 'data/tweets.js', archive: ['tweets.js', 0]},
    {name: 'x/data/tweets.js', archive: ['tweets.js', 0]},
    {name: 'twitter-2024-05-01-abc/data/tweets-part1.js', archive: ['tweets-part1.js', 1]},
    {name: 'data/tweets-part12.js', archive: ['tweets-part12.js', 12]},
    {name: 'data/tweets.js.bak'},
    {name: 'mydata/tweets.js'},
    {name: 'data/mytweets.js'},
    {name: 'data/tweets-part.js'},
    {name: 'data/tweets-partx.js'},
    {name: 'data/tweets-part1.js/'},
    {name: 'data/sub/tweets.js'},
    {name: 'Data/tweets.js'},
    {name: 'tweets.js'},
    {name: 'data/tweets_js'},
  ];
  for (const row of names) {
    it(`${row.archive ? 'takes' : 'leaves'} ${row.name}`, async () => {
      const result = await found(zipBytes([media('data/like.js'), {name: row.name, data: kArchive}]));
      assert.deepEqual(result, row.archive ? {archives: [[row.name, ...row.archive]]} : {refused: none});
    });
  }

  // Their order is the split's to decide, by their numbers.
  it('gives the parts in the order of the directory, each with its number', async () => {
    const result = await found(zipBytes(['data/tweets-part2.js', 'data/tweets.js', 'data/tweets-part10.js',
      'data/tweets-part1.js'].map((name) => ({name, data: kArchive}))));
    assert.deepEqual(result.archives.map(([, , part]) => part), [2, 0, 10, 1]);
  });

  for (const length of [0, 1, 300, 0xffff]) {
    it(`finds the end record behind a comment of ${length} bytes`, async () => {
      // The comment holds what looks like an end record, which is not the one at the end.
      const comment = Buffer.alloc(length, 0x20);
      if (length >= 22) Buffer.from('PK\x05\x06').copy(comment, length - 22);
      const result = await found(zipBytes([{name: 'data/tweets.js', data: kArchive}], {comment}));
      assert.deepEqual(result, {archives: [['data/tweets.js', 'tweets.js', 0]]});
    });
  }

  it('reads the directory to its end past a count that wrapped at 16 bits (70,002 entries)', async () => {
    const entries = Array.from({length: 70_000}, (_, i) => ({name: `data/tweets_media/${i}.jpg`, data: 'x'}));
    entries.splice(10, 0, {name: 'data/tweets.js', data: kArchive});
    entries.push({name: 'data/tweets-part1.js', data: kArchive});
    const bytes = zipBytes(entries);
    assert.equal(bytes.readUInt16LE(bytes.length - 12), 70_002 - 0x10000, 'the count did not wrap');
    const result = await found(bytes);
    assert.deepEqual(result, {archives: [['data/tweets.js', 'tweets.js', 0],
      ['data/tweets-part1.js', 'tweets-part1.js', 1]]});
  });
});

describe('the zip reader refuses a .zip whose records disagree with the file', () => {
  const entries = () => [media('data/like.js'), {name: 'data/tweets.js', data: kArchive}, media('data/a.jpg')];
  const refusals = [
    {case: 'no end record (cut short)', make: () => zipBytes(entries()).subarray(0, 150), says: cut},
    {case: 'a comment longer than the end record says', make: () => zipBytes(entries(),
      {comment: Buffer.alloc(300), commentLength: 299}), says: cut},
    {case: 'a count that is not the directory\'s', make: () => zipBytes(entries(), {count: 2}), says: damaged},
    {case: 'a count larger than the directory\'s', make: () => zipBytes(entries(), {count: 4}), says: damaged},
    {case: 'a directory that lies past its end record', make: () => {
      const bytes = zipBytes(entries());
      const offset = bytes.readUInt32LE(bytes.length - 6);
      bytes.writeUInt32LE(offset + 30, bytes.length - 6);
      return bytes;
    }, says: damaged},
    {case: 'a directory that begins before it is said to', make: () => zipBytes(entries(), {gap: 46}),
      says: damaged},
    {case: 'a directory longer than the file', make: () => zipBytes(entries(), {directorySize: 0x7fffffff}),
      says: damaged},
    {case: 'an entry that lies in the directory', make: () => zipBytes([media('data/like.js'),
      {name: 'data/tweets.js', data: kArchive, compressedSize: 10_000}]), says: damaged},
    {case: 'a ZIP64 end record that claims a 6 GiB directory', make: () => zipBytes(entries(),
      {zip64End: true, zip64Size: 6 * kGiB}), says: damaged},
    {case: 'a ZIP64 end record that claims 2^40 entries', make: () => zipBytes(entries(),
      {zip64End: true, zip64Count: 2 ** 40}), says: damaged},
    {case: 'a ZIP64 locator that points past itself', make: () => zipBytes(entries(),
      {zip64End: true, locatorOffset: 2 ** 40}), says: damaged},
    {case: 'a ZIP64 locator that points at no ZIP64 end record', make: () => zipBytes(entries(),
      {zip64End: true, locatorOffset: 0}), says: damaged},
    {case: 'not an entry where the directory begins', make: () => {
      const bytes = zipBytes(entries());
      bytes.writeUInt32LE(0x12345678, bytes.readUInt32LE(bytes.length - 6));
      return bytes;
    }, says: damaged},
    {case: 'an entry\'s name running past the directory\'s end', make: () => {
      const bytes = zipBytes([{name: 'data/tweets.js', data: kArchive}]);
      bytes.writeUInt16LE(2000, bytes.readUInt32LE(bytes.length - 6) + 28);
      return bytes;
    }, says: damaged},
    {case: 'an empty .zip', make: () => zipBytes([]), says: none},
  ];
  for (const refusal of refusals) {
    it(refusal.case, async () => {
      assert.deepEqual(await found(refusal.make()), {refused: refusal.says});
    });
  }

  it('refuses at once, a piece at a time, a 6 GiB directory that the ZIP64 end record claims',
    {timeout: 60_000}, async (t) => {
      // A sparse file: 6 GiB of zeros where the directory is said to be, then the end records.
      const folder = freshFolder(t);
      const file = path.join(folder, 'export.zip');
      const end = zipBytes([], {zip64End: true, zip64Size: 6 * kGiB, zip64Offset: 0,
        locatorOffset: 6 * kGiB});
      fs.writeFileSync(file, '');
      fs.truncateSync(file, 6 * kGiB);
      fs.appendFileSync(file, end);
      const {file: picked, reads} = spied(diskBlob(file, t));
      const before = process.memoryUsage().rss;
      await assert.rejects(zipReader.findArchives(picked), (error) => error.message === damaged);
      assert.ok(process.memoryUsage().rss - before < 64 << 20, 'memory grew with the claim');
      assertReadsBounded(reads, picked.size);
      const largest = Math.max(...reads.map(([begin, last]) => last - begin));
      assert.ok(largest <= kLargestRead, `a read of ${largest} bytes at once`);
    });
});

describe('the zip reader knows a .zip by its first bytes', () => {
  const heads = [
    {head: 'PK\x03\x04', zip: true},
    {head: 'PK\x05\x06', zip: true},
    {head: 'window.YTD.tweets.part0 = [', zip: false},
    {head: 'PK\x01\x02', zip: false},
    {head: 'PK', zip: false},
    {head: '', zip: false},
  ];
  for (const row of heads) {
    it(`${JSON.stringify(row.head)}: ${row.zip ? '' : 'not '}a .zip`, () => {
      assert.equal(zipReader.isZip(new Uint8Array(Buffer.from(row.head, 'latin1'))), row.zip);
    });
  }
});

describe('the zip reader reads an entry whole and checks it at its end', () => {
  const archive = Buffer.concat(Array.from({length: 500}, (_, i) => Buffer.from(`record ${i} `)));
  const reading = [
    {case: 'stored'},
    {case: 'deflated', method: 'deflated'},
    {case: 'stored, with Info-ZIP\'s extra fields', localExtra: infoZipExtra.local, centralExtra: infoZipExtra.central},
    {case: 'deflated, with Info-ZIP\'s extra fields', method: 'deflated', localExtra: infoZipExtra.local,
      centralExtra: infoZipExtra.central},
    {case: 'deflated, with 7-Zip\'s extra field', method: 'deflated', localExtra: sevenZipExtra.local,
      centralExtra: sevenZipExtra.central},
    {case: 'deflated, a data descriptor after it', method: 'deflated', descriptor: true},
    {case: 'stored, a data descriptor without its signature', descriptor: 'unsigned'},
    {case: 'deflated, its sizes and offset in a ZIP64 field', method: 'deflated', zip64: true, zip64End: true},
  ];
  for (const row of reading) {
    it(row.case, async () => {
      const bytes = zipBytes([media('data/like.js'), {name: 'data/tweets.js', data: archive, ...row},
        media('after.jpg')], {zip64End: row.zip64End});
      assert.ok((await readEntry(bytes)).equals(archive));
    });
  }

  it('reads no byte past the entry\'s listed size', async () => {
    // The directory gives the first 100 bytes, with their CRC-32; the rest follows unlisted.
    const bytes = zipBytes([{name: 'data/tweets.js', data: archive, size: 100, compressedSize: 100,
      crc: crc32(archive.subarray(0, 100))}, media('after.jpg')]);
    assert.ok((await readEntry(bytes)).equals(archive.subarray(0, 100)));
  });

  const failing = [
    {case: 'a wrong CRC-32, stored', entry: {crc: 1}},
    {case: 'a wrong CRC-32, deflated', entry: {method: 'deflated', crc: 1}},
    {case: 'a size one larger with the right CRC-32, deflated', entry: {method: 'deflated', size: archive.length + 1}},
    {case: 'a size one smaller with the right CRC-32, deflated', entry: {method: 'deflated', size: archive.length - 1}},
    {case: 'a size one smaller with the right CRC-32, stored', entry: {size: archive.length - 1}},
    {case: 'a size one larger with the right CRC-32, stored', entry: {size: archive.length + 1}},
    {case: 'a local header that names another file',
      make: (bytes) => bytes.write('x', localHeaderAt(bytes, 1) + 30 + 5)},
    {case: 'no local header where the directory points',
      make: (bytes) => bytes.writeUInt32LE(0, localHeaderAt(bytes, 1))},
    {case: 'deflated bytes that do not inflate', entry: {method: 'deflated'},
      make: (bytes) => bytes.fill(0xff, localHeaderAt(bytes, 1) + 44, localHeaderAt(bytes, 1) + 84)},
    {case: 'deflated bytes that end before the deflate stream', entry: {method: 'deflated',
      compressedSize: 40}},
  ];
  for (const row of failing) {
    it(`refuses ${row.case}`, async () => {
      const bytes = zipBytes([media('data/like.js'), {name: 'data/tweets.js', data: archive, ...row.entry},
        media('after.jpg')]);
      if (row.make) row.make(bytes);
      await assert.rejects(readEntry(bytes), (error) => !(error instanceof zipReader.ZipError) &&
        !(error instanceof assert.AssertionError));
    });
  }

  // A file whose reads fail, or give fewer bytes, from the entry's bytes on: a read failure, not
  // the entry's end.
  const faultyBlob = (blob, fault) => ({
    size: blob.size,
    slice: (begin, end) => faultyBlob(blob.slice(begin, end), fault),
    arrayBuffer: () => fault === 'rejects' ? Promise.reject(new Error('unreadable')) :
      blob.slice(0, Math.max(0, blob.size - 10)).arrayBuffer(),
    stream: () => fault === 'rejects' ?
      new ReadableStream({pull: (controller) => controller.error(new Error('unreadable'))}) :
      fault === 'fails after its last byte' ? (() => {
        let given = false;
        return new ReadableStream({
          async pull(controller) {
            if (given) return controller.error(new Error('unreadable'));
            given = true;
            controller.enqueue(new Uint8Array(await blob.arrayBuffer()));
          },
        }, {highWaterMark: 0});
      })() :
      blob.slice(0, Math.max(0, blob.size - 10)).stream(),
  });
  for (const method of ['stored', 'deflated']) {
    const faults = ['rejects', 'gives fewer bytes'];
    // A stored entry is read as a stream, which may fail once every byte has come.
    if (method === 'stored') faults.push('fails after its last byte');
    for (const fault of faults) {
      it(`fails a ${method} entry whose read ${fault}`, async () => {
        const bytes = zipBytes([media('data/like.js'), {name: 'data/tweets.js', data: archive, method},
          media('after.jpg')]);
        const blob = new File([bytes], 'export.zip');
        // Only the reads of the entry's bytes, which lie between its local header and the next.
        const dataBegin = localHeaderAt(bytes, 1) + 30 + 'data/tweets.js'.length;
        const dataEnd = localHeaderAt(bytes, 2);
        const file = {
          name: 'export.zip', size: blob.size,
          slice: (begin, end) => begin >= dataBegin && begin < dataEnd ?
            faultyBlob(blob.slice(begin, end), fault) : blob.slice(begin, end),
        };
        await assert.rejects(readEntry(bytes, 'data/tweets.js', file));
      });
    }
  }
});

describe('the zip reader reads .zip files as real zip tools write them', () => {
  // Each tool's .zip of an export's folder: the archive deflated, media beside it.
  const tools = [
    {tool: 'Info-ZIP\'s zip', command: 'zip', args: ['-q', '-r', 'out.zip', 'data']},
    {tool: 'Info-ZIP\'s zip to a pipe (data descriptors)', shell: 'zip -q -r - data > out.zip'},
    {tool: '7-Zip', command: '7z', args: ['a', '-tzip', '-bd', 'out.zip', 'data']},
    {tool: 'bsdtar', command: 'bsdtar', args: ['--format', 'zip', '-cf', 'out.zip', 'data']},
    {tool: 'Python\'s zipfile', command: 'python3', args: ['-c',
      'import shutil; shutil.make_archive("out", "zip", ".", "data")']},
  ];
  for (const row of tools) {
    it(row.tool, async (t) => {
      const folder = freshFolder(t);
      fs.mkdirSync(path.join(folder, 'data/tweets_media'), {recursive: true});
      const archive = Buffer.concat(Array.from({length: 3000}, (_, i) => Buffer.from(`record ${i}\n`)));
      fs.writeFileSync(path.join(folder, 'data/tweets.js'), archive);
      fs.writeFileSync(path.join(folder, 'data/tweets_media/1.jpg'), Buffer.alloc(5000, 7));
      if (row.shell) checked('sh', ['-c', row.shell], {cwd: folder});
      else checked(row.command, row.args, {cwd: folder});
      const bytes = fs.readFileSync(path.join(folder, 'out.zip'));
      assert.ok((await readEntry(bytes)).equals(archive));
    });
  }
});

// Bytes whose length, with the 5 bytes of each stored block, makes a stream of `length`.
function dataFor(length, size = 10_000) {
  const blocks = Math.ceil(size / 0xffff);
  const data = Buffer.alloc(size + ((length - size - 5 * blocks - 5) % 5 + 5) % 5);
  for (let i = 0; i < data.length; i++) data[i] = 0x61 + (i * 7919) % 26;
  return data;
}

describe('the zip reader takes only the deflate stream\'s own end for its end', () => {
  // Each entry's directory gives the CRC-32 and the size of every byte in it: only the inflater's
  // verdict on the stream tells these apart from a whole entry.
  const at = (length, bytes) => ({length, bytes});
  const cases = [
    {case: 'a stream whose last block is of no deflate type', end: 'damaged', ...at(20_000)},
    {case: 'a stream that never ends', end: 'none', ...at(20_000)},
    {case: 'a stream that never ends, its bytes ending where a piece of input does', end: 'none',
      ...at(kInflaterInput)},
    {case: 'a stream that never ends, its bytes ending where a block of the file does', end: 'none',
      ...at(kDeflatedBlock)},
    {case: 'a stream with a byte after its end', ...at(20_000), after: Buffer.from([0])},
    {case: 'a stream with a second stream after its end', ...at(20_000),
      after: require('node:zlib').deflateRawSync(Buffer.from('more'))},
    {case: 'a stream that ends where a piece of input does, bytes after it', ...at(kInflaterInput),
      after: Buffer.from('more')},
    {case: 'a stream that ends where a block of the file does, bytes after it', ...at(kDeflatedBlock),
      after: Buffer.from('more')},
  ];
  const entryOf = (data, stream) => zipBytes([media('data/like.js'),
    {name: 'data/tweets.js', data, method: 'deflated', stream}, media('after.jpg')]);
  for (const row of cases) {
    it(`reads the same bytes whole as a stream that ends (${row.length} bytes)`, async () => {
      const data = dataFor(row.length);
      assert.ok((await readEntry(entryOf(data, storedStream(data, row.length)))).equals(data));
    });
    it(`refuses ${row.case}`, async () => {
      const data = dataFor(row.length);
      const stream = Buffer.concat([storedStream(data, row.length, row.end), row.after ?? Buffer.alloc(0)]);
      await assert.rejects(readEntry(entryOf(data, stream)), /deflated bytes/);
    });
  }

  // Every byte of the entry inflated, its stream going on in the file's next block, whose read
  // fails: the end of what came is not the entry's end.
  it('refuses a stream whose next block can not be read, all its bytes inflated', async () => {
    const data = dataFor(kDeflatedBlock + 1000);
    const bytes = entryOf(data, storedStream(data, kDeflatedBlock + 1000));
    // Only the entry's bytes from its second block on can not be read; the directory can.
    const unreadable = [localHeaderAt(bytes, 1) + 30 + 'data/tweets.js'.length + kDeflatedBlock,
      localHeaderAt(bytes, 2)];
    const blob = new File([bytes], 'export.zip');
    const unreadableFrom = (offset, part) => ({
      size: part.size,
      slice: (begin, end) => unreadableFrom(offset + begin, part.slice(begin, end)),
      arrayBuffer: () => offset >= unreadable[0] && offset < unreadable[1] ?
        Promise.reject(new Error('unreadable')) : part.arrayBuffer(),
    });
    const file = {name: 'export.zip', size: blob.size,
      slice: (begin, end) => unreadableFrom(begin, blob.slice(begin, end))};
    await assert.rejects(readEntry(bytes, 'data/tweets.js', file), /unreadable/);
  });
});

describe('the zip reader inflates with a bound on what is in flight', () => {
  it('fills each read whole but the last, making no more than it is asked for', async () => {
    // A 16 MiB run of one byte deflates about 1000 to 1.
    const inflatedSize = 16 << 20;
    const deflated = require('node:zlib').deflateRawSync(Buffer.alloc(inflatedSize, 0x20), {level: 9});
    const reader = zipReader.inflatedReader(new Blob([deflated]), kInflater);
    const into = new Uint8Array(4096 + 1);
    let taken = 0;
    for (;;) {
      into[4096] = 1;  // past the room given: never written
      const filled = await reader.read(into.subarray(0, 4096));
      assert.equal(into[4096], 1, 'the reader wrote past the room it was given');
      if (filled === 0) break;
      taken += filled;
      assert.ok(filled === 4096 || taken === inflatedSize, `a read of ${filled} bytes before the end`);
    }
    assert.equal(taken, inflatedSize);
  });

  it('reads no more of the file ahead than the block after the one it inflates', async () => {
    const data = dataFor(5 * kDeflatedBlock, 5 * kDeflatedBlock - 1000);
    const {file, reads} = spied(new Blob([storedStream(data, 5 * kDeflatedBlock)]));
    const reader = zipReader.inflatedReader(file, kInflater);
    assert.equal(await reader.read(new Uint8Array(1000)), 1000);
    await new Promise((resolve) => setTimeout(resolve, 100));
    const read = reads.reduce((sum, [begin, end]) => sum + end - begin, 0);
    assert.ok(read <= 2 * kDeflatedBlock, `${read} bytes read for 1000 inflated`);
  });
});
