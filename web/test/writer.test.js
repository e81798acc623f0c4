// The worker's writer of the .zip, in node: the split's side (remoteZipOutput) joined to the
// writer worker's side (serveWrites) by a pair of ports that move each transferred buffer as a
// browser does, leaving the sender's detached. The .zip must come out as ZipWriter writes it
// alone, whatever the sizes of the writes, through a fixed few buffers, and a failure of the
// writer must fail the run, never be dropped.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const {describe, it} = require('node:test');
const {ZipWriter} = require('../zip_writer.js');

const kWait = 10_000;
// Every .zip here is stamped with this date, so that two of them can be compared byte by byte.
const kDate = new Date(2024, 0, 2, 3, 4, 6);

// worker.js as the writer worker runs it, after the scripts it needs as the page puts them
// together, its .zip held in memory (no Origin Private File System); as in Chromium where
// `chromium`, whose workers alone know navigator.userAgentData.
function loadWorker(chromium = false) {
  class StampedDate extends Date {
    constructor(...given) {
      if (given.length === 0) super(kDate.getTime());
      else super(...given);
    }
  }
  const context = {name: 'archive-split-writer', letGo() {}, postMessage() {}, console, setTimeout,
    Blob, DOMException, TextEncoder, atob, Date: StampedDate,
    navigator: chromium ? {userAgentData: {}} : {}};
  context.self = context;
  vm.createContext(context);
  for (const script of ['crc32.js', 'zip_writer.js', 'worker.js']) {
    const file = path.join(__dirname, '..', script);
    vm.runInContext(fs.readFileSync(file, 'utf8'), context, {filename: file});
  }
  return context;
}

// Two ports joined to each other, each message delivered in a later turn, in order; a buffer
// transferred is moved, and the sender's is left detached. `inFlight` counts the buffers sent
// to the writer and not yet handed back, `most` the largest count seen.
function portPair() {
  const counts = {inFlight: 0, most: 0};
  const end = () => ({onmessage: null, onerror: null});
  const split = end();
  const writer = end();
  const send = (to) => (data, transfer = []) => {
    let moved = data;
    if (transfer.length > 0) moved = {...data, buffer: structuredClone(data.buffer, {transfer})};
    setImmediate(() => to.onmessage?.({data: moved}));
  };
  split.postMessage = (data, transfer) => {
    if (data.type === 'ops') counts.most = Math.max(counts.most, ++counts.inFlight);
    send(writer)(data, transfer);
  };
  writer.postMessage = (data, transfer) => {
    if (data.type === 'written') counts.inFlight--;
    send(split)(data, transfer);
  };
  return {split, writer, counts};
}

// Rejects when `promise` does not settle in time: a hang of the writer or of the split.
function inTime(promise, what) {
  let timer;
  return Promise.race([promise, new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not settle: it hangs`)), kWait);
  })]).finally(() => clearTimeout(timer));
}

// The chunk files `files` ({name, writes: [sizes]}) written as the module writes them, through
// `files` of an output: whether any call had to wait, and the call that failed first, if any.
async function writeChunks(output, files) {
  let waited = 0;
  const settled = async (result) => {
    // The worker's promises are of its own realm.
    if (typeof result?.then === 'function') {
      waited++;
      result = await inTime(result, 'a call of the module');
    }
    if (result !== 1) throw new Error(`a call answered ${result}`);
  };
  let seed = 1;
  for (const file of files) {
    const handle = output.files.openChunk(file.name);
    await settled(output.files.begin(handle));
    for (const size of file.writes) {
      const bytes = new Uint8Array(size);
      for (let at = 0; at < size; at++) bytes[at] = (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24;
      await settled(output.files.write(handle, bytes));
    }
    await settled(output.files.close(handle));
  }
  return waited;
}

// The .zip of `files` as ZipWriter writes it alone, with the same bytes.
async function expectedZip(files) {
  const pieces = [];
  const zip = new ZipWriter({write: (bytes) => pieces.push(bytes.slice())}, {date: kDate});
  await writeChunks({files: {
    openChunk: (name) => name,
    begin: (name) => (zip.begin(name), 1),
    write: (_, bytes) => (zip.write(bytes), 1),
    close: () => (zip.end(), 1),
  }}, files);
  zip.finish();
  return Buffer.concat(pieces);
}

// The split's side of a writer worker loaded afresh, for a .zip with the fault `fault`, if any,
// the chunk files' CRC-32 computed on the split's side; as in Chromium where `chromium`.
async function remoteOutput(fault = null, chromium = false) {
  const worker = loadWorker(chromium);
  const ports = portPair();
  worker.serveWrites(ports.writer);
  const crc = vm.runInContext('crc32', worker);
  const output = await inTime(worker.remoteZipOutput(ports.split, {saveTo: null, spool: null, fault},
    crc), 'the writer\'s opening');
  return {worker, output, counts: ports.counts};
}

const kMiB = 1 << 20;
const cases = [
  {case: 'writes of the module\'s size, far more bytes than the buffers hold',
    files: Array.from({length: 12}, (_, index) => ({name: `tweets-${index}.js`,
      writes: [128 << 10, 128 << 10, 128 << 10, 128 << 10, 128 << 10, 128 << 10, 128 << 10, 12345]}))},
  {case: 'writes larger than a buffer, and writes that end exactly where one does',
    files: [{name: 'tweets-large.js', writes: [5 * kMiB + 7, 2 * kMiB, 2 * kMiB, 3 * kMiB - 1]},
      {name: 'tweets-small.js', writes: [1, 0, 2, 1 << 16]}]},
  {case: 'many chunk files of a few bytes', files: Array.from({length: 3000},
    (_, index) => ({name: `tweets-${String(index).padStart(4, '0')}.js`, writes: [index % 37 + 1]}))},
];

describe('the .zip written by the writer worker', () => {
  const ways = [
    {way: 'Firefox\'s buffers', chromium: false},
    {way: 'Chromium\'s buffers', chromium: true},
  ];
  for (const {way, chromium} of ways) {
    for (const c of cases) {
      it(`comes as ZipWriter writes it, through a few buffers (${way}): ${c.case}`, async () => {
        const {worker, output, counts} = await remoteOutput(null, chromium);
        const waited = await writeChunks(output, c.files);
        const finished = await inTime(output.finish(), 'the .zip\'s end');
        const zip = Buffer.from(await finished.zip.arrayBuffer());
        assert.ok(zip.equals(await expectedZip(c.files)), 'the .zip differs from ZipWriter\'s own');
        const buffers = vm.runInContext('kWriterBuffers', worker);
        assert.ok(counts.most <= buffers, `${counts.most} buffers in flight, more than ${buffers}`);
        const bytes = c.files.flatMap((file) => file.writes).reduce((sum, size) => sum + size, 0);
        // Past the buffers' room, the split waited for a buffer to come back.
        if (bytes > buffers * vm.runInContext('kWriterBufferSize', worker)) assert.ok(waited > 0);
      });
    }
  }

  // The sink's `at`th write fails as the browser's fails when the storage is full: the failure
  // reaches the split, by a call of the module or by the .zip's end, with the browser's name.
  const files = cases[0].files;
  const faults = [
    {case: 'its first write', at: 1},
    {case: 'a write in the midst of the chunk files', at: 40},
    // 12 chunk files: a header, eight writes and a descriptor each, then the directory.
    {case: 'the .zip\'s directory, at its end', at: 12 * 10 + 3},
  ];
  for (const fault of faults) {
    it(`fails the run when the writer fails ${fault.case}`, async () => {
      const {output} = await remoteOutput({call: 'sink', at: fault.at, name: 'QuotaExceededError'});
      let failure = null;
      try {
        await writeChunks(output, files);
        await inTime(output.finish(), 'the .zip\'s end');
      } catch (error) {
        failure = error;
      }
      assert.ok(failure, 'the run ended as if the .zip were whole');
      assert.equal(failure.name, 'QuotaExceededError', String(failure));
      output.discard();
    });
  }
});
