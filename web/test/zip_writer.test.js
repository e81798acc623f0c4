// The page's zip writer, in node, read back by Python's zipfile: names at the root, stored bytes,
// CRC-32, and the ZIP64 fields once an offset, a size or the number of files passes what the
// 32- and 16-bit fields hold.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const {describe, it} = require('node:test');
const {ZipWriter} = require('../zip_writer.js');
const {crc32} = require('../crc32.js');
const {freshFolder, readZip, writeSparseZip, checked} = require('./fixtures.js');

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

  it('writes ZIP64 fields for more files than 16 bits count', (t) => {
    const folder = freshFolder(t);
    const count = 0x10000 + 7;
    const file = writeSparseZip(path.join(folder, 'many.zip'),
      Array.from({length: count}, (_, i) => ({name: `tweets-${String(i).padStart(5, '0')}.js`,
        bytes: Buffer.from(String(i))})));
    const script = `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    infos = z.infolist()
    assert z.read(infos[-1]) == str(len(infos) - 1).encode()
    print(len(infos))
`;
    assert.equal(Number(checked('python3', ['-c', script, file]).stdout), count);
  });
});
