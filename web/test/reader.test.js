// The worker's readers of the picked file, in node: the reader worker's side (serveReads)
// joined to the split's side (remoteSource) by a pair of ports, and the split's own reader
// (fileSource), over files whose reads finish out of order, fail or come back short. The
// archive must come whole and in order, however many blocks it has, and a failed read must be a
// failure, never an end. Last, a deflated entry inflated by the reader worker, in blocks that go
// back and forth between the two sides.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const zlib = require('node:zlib');
const {describe, it} = require('node:test');
const {inflaterFile} = require('./fixtures.js');

const kWorker = path.join(__dirname, '../worker.js');
const kBlockSize = 4 << 20;  // the page's, as the module gives it to the worker
const kWait = 10_000;

// worker.js as the reader worker runs it, with `readerPort` set when given.
function loadWorker() {
  const context = {name: 'archive-split-reader', letGo() {}, postMessage() {}, console, setTimeout};
  context.self = context;
  vm.createContext(context);
  vm.runInContext(fs.readFileSync(kWorker, 'utf8'), context, {filename: kWorker});
  vm.runInContext(`blockSize = ${kBlockSize};`, context);
  return context;
}

// Two ports joined to each other, each message delivered in a later turn, in order.
function portPair() {
  const a = {onmessage: null};
  const b = {onmessage: null};
  a.postMessage = (data) => setImmediate(() => b.onmessage?.({data}));
  b.postMessage = (data) => setImmediate(() => a.onmessage?.({data}));
  return [a, b];
}

// A file of `size` bytes, each the low byte of its offset, whose read of a slice beginning at
// `begin` is delayed by `delay(begin)` ms, and fails (`fault.kind` 'rejects') or comes back one
// byte short ('short') from the offset `fault.at` on.
function fakeFile(size, {delay = () => 0, fault = null} = {}) {
  const bytes = new Uint8Array(size).map((_, at) => at & 0xff);
  const file = {
    size,
    slice(begin, end) {
      return {
        size: end - begin,
        arrayBuffer: () => new Promise((resolve, reject) => setTimeout(() => {
          if (fault && end > fault.at && fault.kind === 'rejects') reject(new Error('unreadable'));
          else if (fault && end > fault.at) resolve(bytes.slice(begin, end - 1).buffer);
          else resolve(bytes.slice(begin, end).buffer);
        }, delay(begin))),
      };
    },
  };
  return {file, bytes};
}

// Two ports joined to each other as portPair's, a buffer transferred moved: the sender's is
// left detached, as a browser leaves it.
function movingPortPair() {
  const [a, b] = [{onmessage: null}, {onmessage: null}];
  const send = (to) => (data, transfer = []) => {
    const moved = transfer.length === 0 ? data :
      {...data, buffer: structuredClone(data.buffer, {transfer})};
    setImmediate(() => to.onmessage?.({data: moved}));
  };
  a.postMessage = send(b);
  b.postMessage = send(a);
  return [a, b];
}

// All of `source`, read into pieces of `piece` bytes: the bytes, or the failure; a read that
// does not settle in time fails the test.
async function readAll(source, size, piece = 1 << 20) {
  const into = new Uint8Array(size + piece);
  let filled = 0;
  for (;;) {
    let timer;
    const count = await Promise.race([
      source.read(into.subarray(filled, filled + piece)),
      new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error('a read did not settle: the reader hangs')), kWait);
      }),
    ]).finally(() => clearTimeout(timer));
    if (count === 0) return into.subarray(0, filled);
    filled += count;
  }
}

// The two ways the split reads the picked file, each as `open(file, ahead)`.
const readers = [
  {way: 'through the reader worker', open(file, ahead) {
    const worker = loadWorker();
    const [split, reader] = portPair();
    worker.serveReads(reader);
    worker.remoteSplitPort = split;
    vm.runInContext(`readerPort = remoteSplitPort;
      readerPort.onmessage = ({data}) => remoteReads.get(data.id)?.(data);`, worker);
    return worker.remoteSource(file, ahead);
  }},
  {way: 'in the split\'s own thread', open: (file, ahead) => loadWorker().fileSource(file, ahead)},
];

const size = 6 * kBlockSize + 12345;
const cases = [
  {case: 'more blocks than are in flight at once', ahead: 2},
  {case: 'later blocks read before earlier ones', ahead: 6, delay: (begin) => (size - begin) / kBlockSize * 15},
];
const faults = [
  {case: 'a read that fails after the first blocks', fault: {kind: 'rejects', at: 3 * kBlockSize}},
  {case: 'a read that comes back short (a file cut since it was picked)', fault: {kind: 'short', at: 3 * kBlockSize}},
  {case: 'the first read failing', fault: {kind: 'rejects', at: 0}},
];

for (const reader of readers) {
  describe(`the archive read ${reader.way}`, () => {
    for (const c of cases) {
      it(`comes whole and in order: ${c.case}`, async () => {
        const {file, bytes} = fakeFile(size, {delay: c.delay});
        const read = await readAll(reader.open(file, c.ahead), size);
        assert.equal(read.length, bytes.length);
        assert.ok(Buffer.from(read).equals(Buffer.from(bytes)), 'the bytes came out of order');
      });
    }
    for (const f of faults) {
      it(`fails, never ends: ${f.case}`, async () => {
        const {file} = fakeFile(size, {fault: f.fault});
        await assert.rejects(readAll(reader.open(file, 4), size), (error) => {
          assert.doesNotMatch(error.message, /hangs/);
          return true;
        });
      });
    }
  });
}

// The inflated bytes of a deflated entry, through the reader worker, whose blocks the split
// hands back once it has copied them, for the reader to fill again: ports that move each
// transferred buffer as a browser does, leaving the sender's detached; zlib's inflate as the
// page brings it along. The bytes must come whole and in order, and no more blocks be made than
// are in flight at once, however long the entry.
describe('the inflated archive read through the reader worker', () => {
  const inflated = 10 * kBlockSize + 12345;
  const bytes = new Uint8Array(inflated).map((_, at) => (at * 7 + (at >> 12)) & 0xff);
  const deflated = zlib.deflateRawSync(bytes, {level: 1});

  // worker.js as the split and its reader run it, in one context; `made` counts the blocks of
  // the page's size that it makes.
  function openInflated(ahead) {
    const counts = {made: 0};
    class CountedBuffer extends ArrayBuffer {
      constructor(length) {
        super(length);
        if (length === kBlockSize) counts.made++;
      }
    }
    const context = {name: 'archive-split-reader', letGo() {}, postMessage() {}, console,
      setTimeout, atob, ArrayBuffer: CountedBuffer,
      archiveSplitInflate: fs.readFileSync(inflaterFile()).toString('base64')};
    context.self = context;
    vm.createContext(context);
    for (const script of ['crc32.js', 'zip_reader.js', 'worker.js']) {
      const file = path.join(__dirname, '..', script);
      vm.runInContext(fs.readFileSync(file, 'utf8'), context, {filename: file});
    }
    vm.runInContext(`blockSize = ${kBlockSize};`, context);
    const [split, reader] = movingPortPair();
    context.serveReads(reader);
    context.remoteSplitPort = split;
    vm.runInContext(`readerPort = remoteSplitPort;
      readerPort.onmessage = ({data}) => remoteReads.get(data.id)?.(data);`, context);
    return {source: context.remoteSource(new Blob([deflated]), ahead, true), counts};
  }

  for (const ahead of [1, 2, 4]) {
    it(`comes whole and in order, its blocks filled again: ${ahead} ahead`, async () => {
      const {source, counts} = openInflated(ahead);
      const read = await readAll(source, inflated, 3 << 20);
      assert.equal(read.length, bytes.length);
      assert.ok(Buffer.from(read).equals(Buffer.from(bytes)), 'the bytes came wrong or in disorder');
      // One being filled, `ahead` on their way, one being copied: more is a block made anew
      // for each one inflated.
      assert.ok(counts.made <= ahead + 2, `${counts.made} blocks made for ${ahead} ahead`);
    });
  }
});
