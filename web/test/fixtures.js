// What the page's tests share: a fresh folder per test, archives and .zip files made for it, the
// native program's split of the same file, and Python's reading of a .zip.
'use strict';
const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const kRepository = path.resolve(__dirname, '../..');
const kProcessTimeout = 120_000;

/** The native program that the page's chunk files are compared with. */
function nativeProgram() {
  const program = process.env.ARCHIVE_SPLIT_PROGRAM;
  assert.ok(program && fs.existsSync(program),
    'ARCHIVE_SPLIT_PROGRAM must name the native archive-split, built from the same sources');
  return program;
}

/** A fresh folder for the test `t`, removed when it ends. */
function freshFolder(t) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'archive-split-page-'));
  t.after(() => fs.rmSync(folder, {recursive: true, force: true}));
  return folder;
}

function run(command, args, options = {}) {
  const result = childProcess.spawnSync(command, args, {
    timeout: kProcessTimeout, maxBuffer: 64 << 20, ...options,
  });
  if (result.error) throw result.error;
  return result;
}

function checked(command, args, options) {
  const result = run(command, args, options);
  assert.equal(result.status, 0, `${command} ${args.join(' ')}: ${result.stderr}`);
  return result;
}

/** Writes the made-up archive of `records` records to `file` (`--crlf` and such in `extra`). */
function makeArchive(file, records, extra = []) {
  checked('python3', [path.join(kRepository, 'bench/make_archive.py'), '--records',
    String(records), ...extra, file]);
  return file;
}

/** The files of `folder` by name, their bytes. */
function filesOf(folder) {
  const files = new Map();
  for (const name of fs.readdirSync(folder).sort()) files.set(name, fs.readFileSync(path.join(folder, name)));
  return files;
}

/**
 * The native program's split of `bytes` under the name `name` in a folder of its own: its exit
 * status, its standard error and the chunk files it left.
 */
function nativeSplit(folder, name, bytes) {
  const own = fs.mkdtempSync(path.join(folder, 'native-'));
  fs.writeFileSync(path.join(own, name), bytes);
  const result = run(nativeProgram(), [name], {cwd: own});
  assert.equal(result.signal, null, `the native program was stopped by ${result.signal}`);
  const chunks = filesOf(own);
  chunks.delete(name);
  return {status: result.status, message: result.stderr.toString(), chunks};
}

/** Writes the .zip `file` of `entries` (see make_zip.py). */
function makeZip(file, entries) {
  checked('python3', [path.join(__dirname, 'make_zip.py'), file], {input: JSON.stringify(entries)});
  return file;
}

/** Python's reading of the .zip `file`: its entries' fields, and their bytes by name. */
function readZip(file, folder) {
  const into = fs.mkdtempSync(path.join(folder, 'unzipped-'));
  const result = checked('python3', [path.join(__dirname, 'read_zip.py'), file, into]);
  return {entries: JSON.parse(result.stdout), files: filesOf(into)};
}

/** Asserts that the chunk files `actual` are `expected`, name by name and byte for byte. */
function assertSameFiles(actual, expected) {
  assert.deepEqual([...actual.keys()], [...expected.keys()]);
  for (const [name, bytes] of expected) {
    assert.ok(actual.get(name).equals(bytes), `${name} differs from the native program's`);
  }
}

/**
 * The file of zlib's inflate as the built page carries it (ARCHIVE_SPLIT_PAGE, or build-web/web
 * of the repository).
 */
function inflaterFile() {
  const file = path.join(path.resolve(process.env.ARCHIVE_SPLIT_PAGE ||
    path.join(kRepository, 'build-web/web')), 'archive_split_inflate.wasm');
  assert.ok(fs.existsSync(file), `${file} is missing: build the page, or set ARCHIVE_SPLIT_PAGE`);
  return file;
}

/** zlib's inflate as the built page carries it, compiled. */
function inflaterModule() {
  return new WebAssembly.Module(fs.readFileSync(inflaterFile()));
}

module.exports = {
  inflaterModule, inflaterFile,
  kRepository, freshFolder, makeArchive, nativeSplit, makeZip, readZip, filesOf, assertSameFiles,
  run, checked,
};

/**
 * Writes the .zip `file` with the page's own zip writer, without holding it: `entries` are
 * `{name, bytes}` or `{name, zeros}`, the latter that many zero bytes, which are not written
 * but left as a hole in the file, so that a .zip past 4 GiB takes little room on disk.
 */
function writeSparseZip(file, entries) {
  const {ZipWriter} = require('../zip_writer.js');
  const zeros = Buffer.alloc(16 << 20);
  const fd = fs.openSync(file, 'w');
  let position = 0;
  const zip = new ZipWriter({
    write(bytes) {
      if (bytes.buffer !== zeros.buffer) fs.writeSync(fd, bytes, 0, bytes.length, position);
      position += bytes.length;
    },
  });
  try {
    for (const entry of entries) {
      zip.begin(entry.name);
      if (entry.bytes) zip.write(entry.bytes);
      for (let left = entry.zeros || 0; left > 0; left -= zeros.length) {
        zip.write(left >= zeros.length ? zeros : zeros.subarray(0, left));
      }
      zip.end();
    }
    zip.finish();
    fs.ftruncateSync(fd, position);
  } finally {
    fs.closeSync(fd);
  }
  return file;
}

module.exports.writeSparseZip = writeSparseZip;
