#!/usr/bin/env node
// Where the time of floor (b) goes, in headless Firefox ESR (or Chromium): the picked file read
// into a WebAssembly memory in blocks of 4 MiB, four ahead, and every byte written once through a
// sync access handle into the Origin Private File System (as bench/web_benchmark.js's floor (b)),
// its parts timed apart: the waits for the reads, the copies into the memory, the writes, the
// closes. The variants (`kinds` below) run in the same rounds, each in a browser started afresh,
// their order turned every round: the write's size (512k, 1m, 2m, 4m); the file in pieces of
// 32 MiB doubling as the page's spool in Firefox (pieces), the next one opened ahead
// (piecesahead), each cut to nothing once opened (piecestrunc); the reads alone in other blocks
// and counts ahead (a4x4: block MiB x blocks ahead); the bytes copied into buffers of 2 MiB and
// written by a second worker, as the page's writer does (relay, relay512k, relay2m).
//
//   node bench/firefox_threads.js [--file bench/out/tweets-512.js] [--browser firefox]
//       [--rounds 3] [--variants 1m,512k,2m,relay] [--free none|port|transfer]
// --free: what is done with each block once copied: nothing, as floor (b) (the garbage collector
// frees it), handed to a port nobody listens to (the page's letGo), or ArrayBuffer's transfer(0).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const repository = path.resolve(__dirname, '..');
const testFolder = path.join(repository, 'web/test');
const {serve} = require(path.join(testFolder, 'serve.js'));
const driver = require(path.join(testFolder, 'page_driver.js'));
const {launch} = require(path.join(testFolder, 'browsers.js'));
const {option} = require('./processes.js');

const file = path.resolve(option('file', path.join(repository, 'bench/out/tweets-512.js')));
const browserName = option('browser', 'firefox');
const rounds = Number(option('rounds', '3'));
const variants = option('variants', '1m,512k,2m,relay').split(',');
const free = option('free', 'none');

// Each variant: the write's size; whether the bytes go to a second worker in buffers of 2 MiB
// (four of them, handed back once written) to be written there; the pieces; the reads alone.
const kinds = {
  '1m': {write: 1 << 20, relay: false},
  '512k': {write: 512 << 10, relay: false},
  '2m': {write: 2 << 20, relay: false},
  '4m': {write: 4 << 20, relay: false},
  'pieces': {write: 2 << 20, relay: false, pieces: true},
  'piecesahead': {write: 2 << 20, relay: false, pieces: true, openAhead: true},
  'a4x4': {read: true, blockSize: 4 << 20, readAhead: 4},
  'a4x8': {read: true, blockSize: 4 << 20, readAhead: 8},
  'a8x4': {read: true, blockSize: 8 << 20, readAhead: 4},
  'a2x8': {read: true, blockSize: 2 << 20, readAhead: 8},
  'a1x16': {read: true, blockSize: 1 << 20, readAhead: 16},
  'piecestrunc': {write: 2 << 20, relay: false, pieces: true, truncate: true},
  'relay': {write: 1 << 20, relay: true},
  'relay512k': {write: 512 << 10, relay: true},
  'relay2m': {write: 2 << 20, relay: true},
};

const floorWorker = `'use strict';
const now = () => performance.now();
const timed = {};
const tick = (key, t0) => { timed[key] = (timed[key] || 0) + now() - t0; };
function writerSide(port) {
  const name = 'floor-w-' + Math.random().toString(36).slice(2);
  let root = null;
  let access = null;
  const opened = navigator.storage.getDirectory().then(async (folder) => {
    root = folder;
    access = await (await root.getFileHandle(name, {create: true})).createSyncAccessHandle();
  });
  let position = 0;
  let lastEnd = null;
  let queue = opened;
  port.onmessage = (event) => { queue = queue.then(() => serve(event)); };
  const serve = async ({data}) => {
    if (data.type === 'end') {
      const t1 = now();
      access.close();
      tick('close', t1);
      await root.removeEntry(name);
      port.postMessage({type: 'done', timed});
      return;
    }
    const t0 = now();
    if (lastEnd !== null) timed.idle = (timed.idle || 0) + t0 - lastEnd;
    const bytes = new Uint8Array(data.buffer, 0, data.length);
    for (let at = 0; at < bytes.length; at += data.write) {
      const piece = bytes.subarray(at, Math.min(bytes.length, at + data.write));
      const t1 = now();
      if (access.write(piece, {at: position}) !== piece.length) throw new Error('a short write');
      tick('write', t1);
      position += piece.length;
    }
    tick('busy', t0);
    port.postMessage({type: 'back', buffer: data.buffer}, [data.buffer]);
    lastEnd = now();
  };
}
if (self.name === 'writer') {
  writerSide(self);
} else {
  onmessage = async ({data}) => {
    const {file, write, read: readOnly, relay, free: freeing, pieces, openAhead, truncate} = data;
    const release = freeing === 'port' ? letGo :
      freeing === 'transfer' ? (buffer) => buffer.transfer(0) : () => {};
    try {
      const started = now();
      const memory = new Uint8Array(new WebAssembly.Memory({initial: 256, maximum: 256}).buffer);
      let root = null;
      let access = null;
      let writer = null;
      const free = [];
      let wake = null;
      let writerTimed = null;
      const name = 'floor-' + Math.random().toString(36).slice(2);
      const blockSize = data.blockSize;
      const ahead = data.readAhead ?? data.ahead;
      if (readOnly) {
      } else if (relay) {
        writer = new Worker(self.location.href, {name: 'writer'});
        for (let i = 0; i < 4; i++) free.push(new ArrayBuffer(2 << 20));
        writer.onmessage = ({data}) => {
          if (data.type === 'back') free.push(data.buffer);
          else writerTimed = data.timed;
          wake?.();
        };
      } else {
        root = await navigator.storage.getDirectory();
        access = await (await root.getFileHandle(name, {create: true})).createSyncAccessHandle();
      }
      // pieces of 32 MiB doubling, as the page's spool in Firefox
      let piece = 0;
      let pieceStart = 0;
      const names = [name];
      const openPiece = () => root.getFileHandle(name + '-' + (piece + 1), {create: true})
        .then((handle) => handle.createSyncAccessHandle());
      let nextOpen = pieces && !readOnly && openAhead ? openPiece() : null;
      timed.closes = [];
      const until = async (done) => {
        while (!done()) {
          await new Promise((resolve) => { wake = resolve; });
          wake = null;
        }
      };
      let t0;
      let requested = 0;
      let position = 0;
      const pending = [];
      const request = () => {
        while (pending.length < ahead && requested < file.size) {
          const blockEnd = Math.min(file.size, requested + blockSize);
          pending.push(file.slice(requested, blockEnd).arrayBuffer());
          requested = blockEnd;
        }
      };
      request();
      while (pending.length > 0) {
        t0 = now();
        const block = new Uint8Array(await pending.shift());
        tick('readWait', t0);
        request();
        t0 = now();
        memory.set(block, 0);
        tick('copyIn', t0);
        if (readOnly) {
        } else if (relay) {
          for (let at = 0; at < block.length; at += 2 << 20) {
            t0 = now();
            await until(() => free.length > 0);
            tick('bufferWait', t0);
            const piece = memory.subarray(at, Math.min(block.length, at + (2 << 20)));
            const buffer = free.pop();
            t0 = now();
            new Uint8Array(buffer).set(piece);
            tick('copyOut', t0);
            writer.postMessage({buffer, length: piece.length, write}, [buffer]);
          }
        } else {
          for (let at = 0; at < block.length; at += write) {
            const piece = memory.subarray(at, Math.min(block.length, at + write));
            t0 = now();
            const at0 = position - pieceStart + at;
            if (access.write(piece, {at: at0}) !== piece.length) throw new Error('a short write');
            tick('write', t0);
          }
        }
        position += block.length;
        if (pieces && !readOnly && position - pieceStart >= (32 << 20) * 2 ** piece && piece < 7) {
          t0 = now();
          access.close();
          timed.closes.push(Math.round(now() - t0));
          tick('pieceClose', t0);
          t0 = now();
          access = await (nextOpen ?? openPiece());
          tick('openWait', t0);
          t0 = now();
          if (truncate) access.truncate(0);
          tick('truncate', t0);
          names.push(name + '-' + (piece + 1));
          piece++;
          nextOpen = openAhead ? openPiece() : null;
          pieceStart = position;
        }
        t0 = now();
        release(block.buffer);
        tick('free', t0);
      }
      if (relay) {
        writer.postMessage({type: 'end'});
        await until(() => writerTimed !== null);
      }
      t0 = now();
      if (access) access.close();
      tick('close', t0);
      const milliseconds = now() - started;
      if (root) for (const each of names) await root.removeEntry(each);
      if (nextOpen) (await nextOpen).close();
      writer?.terminate();
      postMessage({milliseconds, bytes: position, timed, writer: writerTimed});
    } catch (error) {
      postMessage({error: String(error)});
    }
  };
}
let channel = null;
function letGo(buffer) {
  if (!channel) {
    channel = new MessageChannel();
    channel.port2.close();
  }
  channel.port1.postMessage(null, [buffer]);
}`;

function floorFolder() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'archive-split-threads-'));
  fs.writeFileSync(path.join(folder, 'index.html'),
    '<!doctype html><title>floors</title><input type="file" id="archive">');
  fs.writeFileSync(path.join(folder, 'floor.js'), floorWorker);
  return folder;
}

async function once(variant) {
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'archive-split-threads-dl-'));
  const folder = floorFolder();
  const server = await serve(folder);
  const launched = await launch(browserName, downloads);
  try {
    const opened = await driver.openPage(launched.browser, `${server.origin}/`, server.origin);
    await (await opened.page.$('#archive')).uploadFile(file);
    const result = await opened.page.evaluate(async (request) => {
      const worker = new Worker('floor.js');
      const picked = document.querySelector('#archive').files[0];
      const answer = await new Promise((resolve) => {
        worker.onmessage = ({data}) => resolve(data);
        worker.onerror = (event) => resolve({error: String(event.message)});
        worker.postMessage({...request, file: picked});
      });
      worker.terminate();
      return answer;
    }, {blockSize: 4 << 20, ahead: 4, free, ...kinds[variant]});
    if (result.error) throw new Error(result.error);
    return result;
  } finally {
    await launched.close();
    await server.close();
    fs.rmSync(folder, {recursive: true, force: true});
    fs.rmSync(downloads, {recursive: true, force: true});
  }
}

const fixed = (object) => Object.fromEntries(Object.entries(object ?? {})
  .map(([key, value]) => [key, Array.isArray(value) ? value.join('/') : Math.round(value)]));

async function main() {
  console.log(`load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  const all = Object.fromEntries(variants.map((v) => [v, []]));
  for (let index = 0; index < rounds; index++) {
    const order = index % 2 === 0 ? variants : [...variants].reverse();
    for (const variant of order) {
      const result = await once(variant);
      all[variant].push(result.milliseconds);
      const writer = result.writer ? `writer ${JSON.stringify(fixed(result.writer))}` : '';
      console.log(`${variant.padEnd(10)} ${Math.round(result.milliseconds)} ms`,
        JSON.stringify(fixed(result.timed)), writer);
    }
  }
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  for (const variant of variants) {
    const ratio = median(all[variant].map((value, i) => value / all[variants[0]][i]));
    console.log(`${variant.padEnd(10)} median ${Math.round(median(all[variant]))} ms, ` +
      `/ ${variants[0]} ${ratio.toFixed(2)}`);
  }
  console.log(`load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
