#!/usr/bin/env node
// The browser's memory for the parts of the page's work on a large file, each alone, in a
// worker of a page of its own: "read" reads the picked file as the page's reader does (slices
// of 1 MiB, 4 read ahead, each let go of once taken, or left to the garbage collector with
// --keep); "write" writes as many bytes into the Origin Private File System as the spool does
// (pieces of 32 MiB or --piece BYTES, sync access handles, writes of 512 KiB); "both" writes
// each block read; "download" writes them, then offers the pieces as the page offers its .zip,
// a link to a Blob of the pieces' Files (--offer file: the one piece's File itself; --offer
// tree: Blobs of at most 8 parts, nested), and waits for the download to be whole on disk. For
// each, the peak of the whole browser's proportional resident memory above the idle page, that
// of its anonymous pages, and the processes that grew (anonymous, file-backed and shared memory
// at the whole's peak); for a download, what the browser still holds after it.
//
//   node bench/io_memory.js --file FILE [--browsers firefox,chromium] [--runs 1]
//                           [--modes read,write,both,download] [--block 1048576] [--ahead 4]
//                           [--write 524288] [--piece BYTES] [--keep] [--offer blob|file|tree]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const repository = path.resolve(__dirname, '..');
const testFolder = path.join(repository, 'web/test');
const {serve} = require(path.join(testFolder, 'serve.js'));
const {launch} = require(path.join(testFolder, 'browsers.js'));
const processes = require('./processes.js');
const {option} = processes;

const file = path.resolve(option('file', ''));
const browserNames = option('browsers', 'firefox,chromium').split(',');
const modes = option('modes', 'read,write,both').split(',');
const runs = Number(option('runs', '1'));
const settings = {block: Number(option('block', String(1 << 20))), ahead: Number(option('ahead', '4')),
  write: Number(option('write', String(512 << 10))), piece: 32 << 20,
  letGo: !process.argv.includes('--keep'), offer: option('offer', 'blob')};
if (option('piece', null)) settings.piece = Number(option('piece', null));
const kSampleInterval = 20;
const mib = (bytes) => bytes / 2 ** 20;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const page = `<!doctype html><meta charset="utf-8"><input type="file" id="file"><p id="status"></p>
<script>
document.getElementById('file').addEventListener('change', () => { window.ready = true; });
window.run = (mode, settings) => new Promise((resolve) => {
  const worker = new Worker('worker.js');
  worker.onmessage = ({data}) => resolve(data);
  worker.postMessage({mode, settings, file: document.getElementById('file').files[0]});
});
// The spool's pieces that the worker wrote, offered as the page offers its .zip: a Blob of the
// pieces' Files, downloaded by a link to it.
// With offer "file" and one piece, the piece's File itself.
window.offer = async (name, pieces, offer) => {
  const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(name);
  const files = [];
  for (let piece = 0; piece < pieces; piece++) files.push(await (await folder.getFileHandle(String(piece))).getFile());
  const link = document.createElement('a');
  // With offer "tree", Blobs of at most 8 parts each, nested.
  let parts = files;
  while (offer === 'tree' && parts.length > 8) {
    const groups = [];
    for (let at = 0; at < parts.length; at += 8) groups.push(new Blob(parts.slice(at, at + 8)));
    parts = groups;
  }
  link.href = URL.createObjectURL(offer === 'file' ? files[0] : new Blob(parts, {type: 'application/zip'}));
  window.offered = link;
  link.download = 'offered.zip';
  document.body.append(link);
  link.click();
};
</script>`;

// A buffer handed to a port that nobody listens to is freed at once, as the page lets go of them.
const worker = `
const channel = new MessageChannel();
channel.port2.close();
const letGo = channel.port1;
onmessage = async ({data: {mode, settings, file}}) => {
  try {
    let folder = null, access = null, position = 0, pieces = 0;
    if (mode !== 'read') {
      const root = await navigator.storage.getDirectory();
      folder = await root.getDirectoryHandle('io-memory-' + Date.now(), {create: true});
    }
    const zeros = new Uint8Array(settings.write);
    const write = async (bytes) => {
      for (let at = 0; at < bytes.length;) {
        if (!access || position >= settings.piece) {
          if (access) access.close();
          access = await (await folder.getFileHandle(String(pieces++), {create: true})).createSyncAccessHandle();
          position = 0;
        }
        const count = Math.min(bytes.length - at, settings.write, settings.piece - position);
        position += access.write(bytes.subarray(at, at + count), {at: position});
        at += count;
      }
    };
    if (mode === 'write' || mode === 'download') {
      for (let done = 0; done < file.size; done += zeros.length) {
        await write(zeros.subarray(0, Math.min(zeros.length, file.size - done)));
      }
    } else {
      let requested = 0;
      const pending = [];
      const request = () => {
        while (pending.length < settings.ahead && requested < file.size) {
          const end = Math.min(file.size, requested + settings.block);
          pending.push(file.slice(requested, end).arrayBuffer());
          requested = end;
        }
      };
      request();
      while (pending.length > 0) {
        const bytes = new Uint8Array(await pending.shift());
        request();
        if (mode === 'both') await write(bytes);
        if (settings.letGo) letGo.postMessage(null, [bytes.buffer]);
      }
    }
    if (access) access.close();
    if (mode === 'download') {
      postMessage({ok: true, folder: folder.name, pieces});
      return;
    }
    if (folder) {
      const root = await navigator.storage.getDirectory();
      await root.removeEntry(folder.name, {recursive: true});
    }
    postMessage({ok: true});
  } catch (error) {
    postMessage({ok: false, error: String(error)});
  }
};`;

async function runOnce(browserName, mode) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'archive-split-io-memory-'));
  fs.writeFileSync(path.join(folder, 'index.html'), page);
  fs.writeFileSync(path.join(folder, 'worker.js'), worker);
  const server = await serve(folder);
  const launched = await launch(browserName, folder);
  try {
    const tab = await launched.browser.newPage();
    await tab.goto(`${server.origin}/`);
    await (await tab.$('#file')).uploadFile(file);
    await tab.waitForFunction(() => window.ready);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const pid = launched.browser.process().pid;
    const idle = processes.sample(pid);
    let peak = idle;
    let peakAnon = idle.total.anon;
    const sampler = setInterval(() => {
      const now = processes.sample(pid);
      if (now.total.pss > peak.total.pss) peak = now;
      peakAnon = Math.max(peakAnon, now.total.anon);
    }, kSampleInterval);
    const started = process.hrtime.bigint();
    const result = await tab.evaluate((m, s) => window.run(m, s), mode, settings);
    let seconds = Number(process.hrtime.bigint() - started) / 1e9;
    let retained = null;
    if (mode === 'download' && result.ok) {
      // From the link's click to the whole file on disk, and what the browser holds then.
      const writeSeconds = seconds;
      const offered = process.hrtime.bigint();
      peak = idle;
      await tab.evaluate((name, pieces, offer) => window.offer(name, pieces, offer), result.folder, result.pieces,
        settings.offer);
      const done = path.join(folder, 'offered.zip');
      for (;;) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        if (fs.existsSync(done) && fs.statSync(done).size === fs.statSync(file).size &&
            !fs.readdirSync(folder).some((name) => name.endsWith('.part'))) break;
        if (Number(process.hrtime.bigint() - offered) / 1e9 > 300) {
          throw new Error(`no download in time: ${fs.readdirSync(folder).join(', ')}`);
        }
      }
      seconds = Number(process.hrtime.bigint() - offered) / 1e9;
      await new Promise((resolve) => setTimeout(resolve, 3000));
      const after = processes.sample(pid);
      retained = mib(after.total.anon - idle.total.anon);
      // The link's URL revoked and the link dropped: what the browser still holds 3 s later.
      await tab.evaluate(() => {
        URL.revokeObjectURL(window.offered.href);
        window.offered.remove();
        window.offered = null;
      });
      await new Promise((resolve) => setTimeout(resolve, 3000));
      const revoked = mib(processes.sample(pid).total.anon - idle.total.anon);
      result.note = `written in ${writeSeconds.toFixed(1)} s; downloaded in ${seconds.toFixed(1)} s; ` +
        `anonymous memory above the idle page 3 s after ${retained.toFixed(1)} MiB, ` +
        `3 s after the URL's revoking ${revoked.toFixed(1)} MiB`;
    }
    clearInterval(sampler);
    const grown = [...peak.each].map(([key, memory]) => {
      const before = idle.each.get(key) || {pss: 0, anon: 0, file: 0, shmem: 0};
      return {key, pss: mib(memory.pss - before.pss), anon: mib(memory.anon - before.anon),
        file: mib(memory.file - before.file), shmem: mib(memory.shmem - before.shmem)};
    }).filter((g) => Math.abs(g.pss) >= 2).map((g) => `${g.key} ${g.pss.toFixed(1)} (anon ${g.anon.toFixed(1)}, ` +
      `file ${g.file.toFixed(1)}, shmem ${g.shmem.toFixed(1)})`);
    return {pss: mib(peak.total.pss - idle.total.pss), anon: mib(peakAnon - idle.total.anon), seconds,
      grown, result};
  } finally {
    await launched.close();
    await server.close();
    fs.rmSync(folder, {recursive: true, force: true});
  }
}

async function main() {
  console.log(`${file}, ${(fs.statSync(file).size / 1e9).toFixed(2)} GB; ${JSON.stringify(settings)}`);
  for (const browserName of browserNames) {
    for (const mode of modes) {
      const figures = [];
      for (let run = 0; run < runs; run++) figures.push(await runOnce(browserName, mode));
      console.log(`${browserName.padEnd(9)} ${mode.padEnd(6)} peak above the idle page ` +
        `${median(figures.map((f) => f.pss)).toFixed(1)} MiB (max ${Math.max(...figures.map((f) => f.pss)).toFixed(1)}), ` +
        `anonymous ${median(figures.map((f) => f.anon)).toFixed(1)} MiB (max ` +
        `${Math.max(...figures.map((f) => f.anon)).toFixed(1)}), ${median(figures.map((f) => f.seconds)).toFixed(1)} s` +
        `${figures.every((f) => f.result.ok) ? '' : ` FAILED ${figures.find((f) => !f.result.ok).result.error}`}`);
      for (const f of figures) console.log(`    ${f.result.note ? `${f.result.note}: ` : ''}${f.grown.join('; ')}`);
    }
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
