// The page's zip writer, in node, read back by Python's zipfile, Info-ZIP's unzip, 7-Zip and
// bsdtar: names at the root, stored bytes, CRC-32, and the ZIP64 fields once an offset, a size
// or the number of files passes what the 32- and 16-bit fields hold.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const {describe, it} = require('node:test');
const {ZipWriter} = require('../zip_writer.js');
const {crc32} = require('../crc32.js');
const {freshFolder, readZip, writeSparseZip, checked, run} = require('./fixtures.js');

const kFourGiB = 2 ** 32;

// Python's account of a .zip that may be too large to unpack: each entry's name, size, offset
// and CRC-32 checked by reading it through, and the ZIP64 records at the end.
function describeLargeZip(file) {
  const script = `
import json, struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    entries = []
    for info in z.infolist():
        with z.open(info) as entry:
            while entry.read(1 << 24):
                pass
        entries.append({"name": info.filename, "size": info.file_size, "offset": info.header_offset,
                        "stored": info.compress_type == zipfile.ZIP_STORED})
with open(sys.argv[1], "rb") as f:
    f.seek(-22, 2)
    end = f.read(22)
    f.seek(-42, 2)
    locator = f.read(20)
count, size, offset = struct.unpack("<HII", end[10:20])
print(json.dumps({"entries": entries, "end": [count, size, offset],
                  "zip64_locator": locator[:4] == b"PK\\x06\\x07"}))
`;
  return JSON.parse(checked('python3', ['-c', script, file]).stdout);
}

/**
 * Asserts that four readers read the .zip `file` as holding `names`, in order: Python's
 * zipfile, Info-ZIP's `unzip -t`, `7z t` and `bsdtar -tf` list them, and all but bsdtar check
 * the CRC-32 of the entries `tested` (all of them by default) without a warning.
 */
function assertEveryReaderReads(file, names, tested = null) {
  const only = tested || [];
  const python = `
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    names = [info.filename for info in z.infolist()]
    tested = sys.argv[2:] or names
    for name in tested:
        z.read(name)
print(json.dumps(names))
`;
  assert.deepEqual(JSON.parse(checked('python3', ['-c', python, file, ...only]).stdout), names, 'Python');
  const unzip = run('unzip', ['-tq', file, ...only]);
  assert.equal(unzip.status, 0, `unzip -t: ${unzip.stdout}${unzip.stderr}`);
  assert.match(String(unzip.stdout), /^No errors detected/, `unzip -t: ${unzip.stdout}`);
  assert.doesNotMatch(String(unzip.stdout) + unzip.stderr, /warning/i, `unzip -t: ${unzip.stdout}`);
  const sevenZip = run('7z', ['t', '-bd', file, ...only]);
  assert.equal(sevenZip.status, 0, `7z t: ${sevenZip.stdout}${sevenZip.stderr}`);
  assert.match(String(sevenZip.stdout), /Everything is Ok/, `7z t: ${sevenZip.stdout}`);
  assert.doesNotMatch(String(sevenZip.stdout) + sevenZip.stderr, /warning/i, `7z t: ${sevenZip.stdout}`);
  const bsdtar = run('bsdtar', ['-tf', file]);
  assert.equal(bsdtar.status, 0, `bsdtar -tf: ${bsdtar.stderr}`);
  assert.deepEqual(String(bsdtar.stdout).split('\n').slice(0, -1), names, 'bsdtar');
}

describe('the zip writer', () => {
  it('computes CRC-32 as zlib does, in pieces of any size', () => {
    const bytes = Buffer.from(Array.from({length: 100_003}, (_, i) => (i * 7919) % 251));
    const whole = zlib.crc32 ? zlib.crc32(bytes) : null;
    let pieces = 0;
    for (let at = 0; at < bytes.length; at += 13) pieces = crc32(bytes.subarray(at, at + 13), pieces);
    assert.equal(crc32(bytes), pieces);
    if (whole !== null) assert.equal(crc32(bytes), whole);
    assert.equal(crc32(Buffer.from('123456789')), 0xcbf43926);
    assert.equal(crc32(new Uint8Array(0)), 0);
  });

  it('writes files stored at the root, each as it was given, an empty one too', (t) => {
    const folder = freshFolder(t);
    const file = path.join(folder, 'chunks.zip');
    const files = new Map([
      ['tweets-0000.js', Buffer.from('window.YTD.tweets.part0 = [\n  {\n  }\n]')],
      ['tweets-0001.js', Buffer.alloc(0)],
      ['naïve-0002.js', Buffer.from(Array.from({length: 70_000}, (_, i) => i % 256))],
    ]);
    const pieces = [];
    const zip = new ZipWriter({write: (bytes) => pieces.push(Buffer.from(bytes))});
    for (const [name, bytes] of files) {
      zip.begin(name);
      for (let at = 0; at < bytes.length; at += 4096) zip.write(bytes.subarray(at, at + 4096));
      zip.end();
    }
    zip.finish();
    fs.writeFileSync(file, Buffer.concat(pieces));
    const read = readZip(file, folder);
    assert.deepEqual(read.entries.map((entry) => [entry.name, entry.stored]),
      [...files.keys()].map((name) => [name, true]));
    for (const [name, bytes] of files) assert.ok(read.files.get(name).equals(bytes), name);
    assertEveryReaderReads(file, [...files.keys()]);
  });

  it('refuses a file begun before the one before is ended', () => {
    const zip = new ZipWriter({write() {}});
    zip.begin('a');
    assert.throws(() => zip.begin('b'));
    assert.throws(() => zip.finish());
  });

  it('writes ZIP64 fields for a file past 4 GiB and the offsets after it', {timeout: 300_000}, (t) => {
    const folder = freshFolder(t);
    const file = writeSparseZip(path.join(folder, 'large.zip'), [
      {name: 'before.js', bytes: Buffer.from('before')},
      {name: 'large.js', zeros: kFourGiB + 5},
      {name: 'after.js', bytes: Buffer.from('after')},
    ]);
    assert.ok(fs.statSync(file).size > kFourGiB);
    const large = describeLargeZip(file);
    assert.deepEqual(large.entries.map((e) => [e.name, e.size, e.stored]),
      [['before.js', 6, true], ['large.js', kFourGiB + 5, true], ['after.js', 5, true]]);
    assert.ok(large.entries[2].offset > kFourGiB);
    // The directory's own offset is past 4 GiB too: only the ZIP64 record gives it.
    assert.equal(large.end[2], 0xffffffff);
    assert.ok(large.zip64_locator, 'no ZIP64 end of central directory locator');
  });

  // Past 65,534 files the end record's 16-bit counts hold 0xFFFF and the ZIP64 end record the
  // count.
  for (const count of [0xffff - 1, 0xffff, 0x10000 + 7]) {
    it(`writes ${count} files that every reader counts`, {timeout: 120_000}, (t) => {
      const folder = freshFolder(t);
      const names = Array.from({length: count}, (_, i) => `tweets-${String(i).padStart(5, '0')}.js`);
      const file = writeSparseZip(path.join(folder, 'many.zip'),
        names.map((name, i) => ({name, bytes: Buffer.from(String(i))})));
      assertEveryReaderReads(file, names);
    });
  }

  // Slow: about 10 s, most of it the CRC-32 of 4 GiB of zeros, which a sparse file holds on
  // little disk. Info-ZIP's unzip once took the size of such a file for a ZIP64 mark in the next
  // entry, and refused the .zip.
  for (const size of [kFourGiB - 2, kFourGiB - 1]) {
    it(`writes a file of ${size} bytes that every reader reads (slow)`, {timeout: 300_000}, (t) => {
      const folder = freshFolder(t);
      const names = ['before.js', 'large.js', 'after.js', 'last.js'];
      const file = writeSparseZip(path.join(folder, 'large.zip'), [
        {name: 'before.js', bytes: Buffer.from('before')},
        {name: 'large.js', zeros: size},
        {name: 'after.js', bytes: Buffer.from('after')},
        {name: 'last.js', bytes: Buffer.from('last')},
      ]);
      assertEveryReaderReads(file, names, ['before.js', 'after.js', 'last.js']);
      // The size and whether the directory gives it in a ZIP64 field, which it must from
      // 0xFFFFFFFF on: that value in the 32-bit field only says to look there.
      const large = checked('python3', ['-c', `
import json, struct, sys, zipfile
info = zipfile.ZipFile(sys.argv[1]).getinfo("large.js")
print(json.dumps([info.file_size, info.extra[:2] == struct.pack("<H", 1)]))`, file]);
      assert.deepEqual(JSON.parse(large.stdout), [size, size >= 0xffffffff]);
    });
  }
});
