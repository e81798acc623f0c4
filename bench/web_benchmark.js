#!/usr/bin/env node
// The page's benchmark, in headless Chromium and Firefox ESR (Debian's), beside the native
// program on the same files and beside the browser's own floors, measured in the same rounds and
// the same browser:
//   - floor (a): the picked file read into a WebAssembly memory in the page's blocks (4 MiB, four
//     read ahead), nothing else;
//   - floor (b): (a), and every byte written once through a sync access handle into the Origin
//     Private File System, 1 MiB at a time (no flush);
//   - floor (d), for the export's .zip: its deflated tweets.js inflated by DecompressionStream
//     alone, the bytes dropped;
//   - floor (z), beside it: the same inflated by the page's own zlib (the page's zip reader and
//     archive_split_inflate.wasm) into one block of 4 MiB filled again and again, as the page's
//     reader worker inflates, nothing else;
//   - the page: click to status, and click to the .zip on disk in the browser's downloads folder;
//     the page's renderer (the page and its workers) at its peak above the same page idle.
// Each round runs the native split, then the page and the floors, each in a browser started
// afresh for it, their order swapped every other round, so that a drift of the machine's speed
// moves them all; the ratios are taken round by round and given as median (min–max), never a
// single best run.
//
//   node bench/web_benchmark.js --native build/archive-split [--page build-web/web]
//       [--baseline FOLDER] [--browsers chromium,firefox] [--rounds 5] [--large-rounds 3]
//       [--files 512,2000,export] [--floors no] [--memory apart]
//   node bench/web_benchmark.js --one FILE [--browser firefox]   one split of FILE, as JSON
// --baseline runs an earlier build of the page in the same rounds, for the ratio of the two.
// --memory apart times each page in a run of its own without the memory sampled, and takes its
// memory from a second run, sampled: reading a renderer's memory every 20 ms as the default does
// slows it (an export's click to status in Chromium 1.31–1.35 s sampled, 1.04–1.06 s not), and
// the floors are never sampled.
'use strict';
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const repository = path.resolve(__dirname, '..');
const testFolder = path.join(repository, 'web/test');
const {serve} = require(path.join(testFolder, 'serve.js'));
const driver = require(path.join(testFolder, 'page_driver.js'));
const {launch} = require(path.join(testFolder, 'browsers.js'));
const processes = require('./processes.js');
const {option} = processes;

const pageFolder = path.resolve(option('page', path.join(repository, 'build-web/web')));
const baselineFolder = option('baseline', null) && path.resolve(option('baseline'));
const out = path.resolve(option('out', path.join(repository, 'bench/out')));
const rounds = Number(option('rounds', option('runs', '5')));
const largeRounds = Number(option('large-rounds', '3'));
const browserNames = option('browsers', 'chromium,firefox').split(',');
const fileKinds = option('files', '512,2000,export').split(',');
const withFloors = option('floors', 'yes') !== 'no';  // no: the page and the baseline alone
const memoryApart = option('memory', 'with') === 'apart';
const kSampleInterval = 20;
const kTimeout = 600_000;
const checked = (command, args, options = {}) =>
  processes.checked(command, args, {timeout: kTimeout, ...options});
const kBlockSize = 4 << 20;  // the page's blocks, and how many it reads ahead
const kAhead = 4;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mib = (bytes) => bytes / 2 ** 20;

// The floors, run in a worker of the page's origin: the milliseconds from the message to the
// last byte.
const floorWorker = `'use strict';
// Written 1 MiB at a time: the page writes no more than a chunk file's 1.3 MB at once, and
// Chromium takes several times as long over the same bytes written 4 MiB at a time.
const kWrite = 1 << 20;
onmessage = async ({data}) => {
  const {floor, file, begin, end, blockSize, ahead} = data;
  try {
    const started = performance.now();
    if (floor === 'z') {
      importScripts('zip_reader.js');
      const inflater = await WebAssembly.compileStreaming(fetch('archive_split_inflate.wasm'));
      const reader = self.zipReader.inflatedReader(file.slice(begin, end), inflater);
      const block = new Uint8Array(blockSize);
      let bytes = 0;
      for (let filled; (filled = await reader.read(block)) > 0;) bytes += filled;
      postMessage({milliseconds: performance.now() - started, bytes});
      return;
    }
    if (floor === 'd') {
      const reader = file.slice(begin, end).stream()
        .pipeThrough(new DecompressionStream('deflate-raw')).getReader();
      let bytes = 0;
      for (;;) {
        const {value, done} = await reader.read();
        if (done) break;
        bytes += value.length;
      }
      postMessage({milliseconds: performance.now() - started, bytes});
      return;
    }
    const memory = new Uint8Array(new WebAssembly.Memory({initial: 256, maximum: 256}).buffer);
    let root = null;
    let access = null;
    const name = 'floor-' + Math.random().toString(36).slice(2);
    if (floor === 'b') {
      root = await navigator.storage.getDirectory();
      access = await (await root.getFileHandle(name, {create: true})).createSyncAccessHandle();
    }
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
      const block = new Uint8Array(await pending.shift());
      request();
      memory.set(block, 0);
      for (let at = 0; access && at < block.length; at += kWrite) {
        const piece = memory.subarray(at, Math.min(block.length, at + kWrite));
        if (access.write(piece, {at: position + at}) !== piece.length) throw new Error('a short write');
      }
      position += block.length;
    }
    if (access) access.close();
    const milliseconds = performance.now() - started;
    if (root) await root.removeEntry(name);
    postMessage({milliseconds, bytes: position});
  } catch (error) {
    postMessage({error: String(error)});
  }
};`;

// A folder of its own for the floors: a page with a file input and the floors' worker (the
// page's own policy lets it start no worker from a blob).
function floorFolder() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'archive-split-bench-floors-'));
  fs.writeFileSync(path.join(folder, 'index.html'),
    '<!doctype html><title>floors</title><input type="file" id="archive">');
  fs.writeFileSync(path.join(folder, 'floor.js'), floorWorker);
  // The page's zlib for floor (z), and the reader that the page inflates with.
  fs.copyFileSync(path.join(pageFolder, 'archive_split_inflate.wasm'),
    path.join(folder, 'archive_split_inflate.wasm'));
  fs.copyFileSync(path.join(repository, 'web/zip_reader.js'), path.join(folder, 'zip_reader.js'));
  return folder;
}

// The floor `floor` on `file` (or the part of it from `begin` to `end`) in `browser`: seconds.
async function floorSeconds(browser, origin, file, floor, begin = 0, end = 0) {
  const opened = await driver.openPage(browser, `${origin}/`, origin);
  try {
    await (await opened.page.$('#archive')).uploadFile(file);
    const result = await opened.page.evaluate(async (request) => {
      const worker = new Worker('floor.js');
      const file = document.querySelector('#archive').files[0];
      const answer = await new Promise((resolve) => {
        worker.onmessage = ({data}) => resolve(data);
        worker.onerror = (event) => resolve({error: String(event.message)});
        worker.postMessage({...request, file});
      });
      worker.terminate();
      return answer;
    }, {floor, begin, end, blockSize: kBlockSize, ahead: kAhead});
    if (result.error) throw new Error(`floor (${floor}) failed: ${result.error}`);
    return result.milliseconds / 1000;
  } finally {
    await opened.page.close().catch(() => {});
  }
}

// How a run on `opened` ended: its status and message, once the page sets them; only these,
// which every earlier build of the page that a baseline may be gives too.
async function endedOf(opened) {
  const started = Date.now();
  for (;;) {
    if (opened.errors.length > 0) throw opened.errors[0];
    const ended = await opened.page.$eval('#status', (status) => status.dataset.status === undefined ?
      null : {status: Number(status.dataset.status),
        message: status.querySelector('#message')?.textContent ?? ''});
    if (ended !== null) return ended;
    if (Date.now() - started > kTimeout) throw new Error('the page set no status in time');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// One split of `file` on the page served at `origin` in `launched`: click to status, click to
// the .zip whole in the downloads folder, and the renderer's peak above the idle page (NaN
// where not `sampled`).
async function pageRun(launched, origin, file, downloads, sampled = true) {
  const opened = await driver.openPage(launched.browser, `${origin}/`, origin);
  try {
    await (await opened.page.$('#archive')).uploadFile(file);
    await opened.page.waitForFunction(() => !document.querySelector('#download-zip').disabled);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const pid = launched.browser.process().pid;
    const idle = processes.rendererMemory(pid);
    let peak = idle;
    const sampler = sampled ?
      setInterval(() => { peak = Math.max(peak, processes.rendererMemory(pid)); }, kSampleInterval) : null;
    const clicked = process.hrtime.bigint();
    await opened.page.click('#download-zip');
    const ended = await endedOf(opened);
    clearInterval(sampler);
    if (ended.status !== 0) throw new Error(`the page failed on ${file}: ${ended.message}`);
    const zipName = `${path.basename(file).replace(/\.[^.]*$/, '')}-chunks.zip`;
    await driver.downloaded(downloads, zipName);
    const onDisk = Number(process.hrtime.bigint() - clicked) / 1e9;
    const times = await opened.page.$eval('#status', (status) => ({
      split: Number(status.dataset.splitMilliseconds),
      click: Number(status.dataset.clickMilliseconds),
    }));
    return {splitSeconds: times.split / 1000, clickSeconds: times.click / 1000,
      diskSeconds: onDisk, rendererMiB: sampled ? mib(peak - idle) : NaN, idleRendererMiB: mib(idle)};
  } finally {
    await opened.page.close().catch(() => {});
    for (const entry of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, entry), {force: true});
  }
}

// A browser `name` started afresh, with the page (and the baseline page) served: `work(session)`
// run in it, then all of it closed.
async function inBrowser(name, work) {
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'archive-split-bench-downloads-'));
  const server = await serve(pageFolder);
  const baseline = baselineFolder ? await serve(baselineFolder) : null;
  const floors = floorFolder();
  const floorServer = await serve(floors);
  const launched = await launch(name, downloads);
  try {
    return await work({
      page: (file, sampled) => pageRun(launched, server.origin, file, downloads, sampled),
      baseline: (file, sampled) => pageRun(launched, baseline.origin, file, downloads, sampled),
      floor: (file, floor, begin, end) => floorSeconds(launched.browser, floorServer.origin, file, floor,
        begin, end),
    });
  } finally {
    await launched.close();
    await server.close();
    if (baseline) await baseline.close();
    await floorServer.close();
    fs.rmSync(floors, {recursive: true, force: true});
    fs.rmSync(downloads, {recursive: true, force: true});
  }
}

// One native split of `file`, in a folder of its own: its wall-clock seconds, start-up included.
function nativeSeconds(program, file) {
  const folder = fs.mkdtempSync(path.join(out, 'native-'));
  try {
    fs.linkSync(file, path.join(folder, path.basename(file)));
    const started = process.hrtime.bigint();
    checked(program, [path.basename(file)], {cwd: folder});
    return Number(process.hrtime.bigint() - started) / 1e9;
  } finally {
    fs.rmSync(folder, {recursive: true, force: true});
  }
}

// Where the deflated bytes of `name` lie in the .zip `zip`: [begin, end).
function deflatedEntry(zip, name) {
  const found = childProcess.execFileSync('python3', ['-c',
    'import sys, zipfile; i = zipfile.ZipFile(sys.argv[1]).getinfo(sys.argv[2]); ' +
    'print(i.header_offset, i.compress_size)', zip, name]).toString().trim().split(' ').map(Number);
  const header = Buffer.alloc(30);
  const descriptor = fs.openSync(zip, 'r');
  fs.readSync(descriptor, header, 0, 30, found[0]);
  fs.closeSync(descriptor);
  const begin = found[0] + 30 + header.readUInt16LE(26) + header.readUInt16LE(28);
  return [begin, begin + found[1]];
}

// The bytes written so far put on disk, so that what one step wrote is not written back while
// the next one runs.
function settle() {
  childProcess.spawnSync('sync', [], {timeout: kTimeout});
}

// Runs `steps` (name to an async function) in one round, in the order given or its reverse.
async function round(index, steps) {
  const figures = {};
  const names = Object.keys(steps);
  for (const name of index % 2 === 0 ? names : names.reverse()) {
    settle();
    figures[name] = await steps[name]();
  }
  return figures;
}

const spread = (values, digits = 2) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `${median(sorted).toFixed(digits)} (${sorted[0].toFixed(digits)}–${sorted.at(-1).toFixed(digits)})`;
};

function row(label, values, unit = '×') {
  console.log(`  ${label.padEnd(58)} ${spread(values)}${unit}`);
}

async function main() {
  const one = option('one', null);
  if (one) {
    const result = await inBrowser(option('browser', 'chromium'),
      (session) => session.page(path.resolve(one)));
    console.log(JSON.stringify(result));
    return;
  }
  const program = path.resolve(option('native', path.join(repository, 'build/archive-split')));
  fs.mkdirSync(out, {recursive: true});
  const archive = (megabytes) => {
    const file = path.join(out, `tweets-${megabytes}.js`);
    if (!fs.existsSync(file)) {
      checked('python3', [path.join(repository, 'bench/make_archive.py'), '--megabytes',
        String(megabytes), file]);
    }
    return file;
  };
  const small = archive(512);
  const large = fileKinds.includes('2000') ? archive(2000) : null;
  const exportZip = path.join(out, 'export-2g.zip');
  if (fileKinds.includes('export') && !fs.existsSync(exportZip)) {
    checked('python3', [path.join(repository, 'bench/make_export_zip.py'), '--media-megabytes',
      '1500', '--tweets', small, exportZip]);
  }

  console.log(`machine: ${os.cpus().length} × ${os.cpus()[0].model}, ${Math.round(os.totalmem() / 2 ** 30)} GiB, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log(`${rounds} paired rounds for each figure (${largeRounds} at 2 GB), each in a browser started afresh; files in the page cache; median (min–max)`);
  if (memoryApart) console.log('each page timed in a run without its memory sampled, its memory from a second run');
  nativeSeconds(program, small);  // the page cache warmed

  for (const name of browserNames) {
    const version = childProcess.execFileSync(name === 'chromium' ? '/usr/bin/chromium' : '/usr/bin/firefox-esr',
      ['--version']).toString().trim();
    console.log(`\n${version}`);
    // Each page run and each floor in a browser started for it alone.
    const fresh = (work) => () => inBrowser(name, work);
    // A run of the page (`which` page or baseline) on `file`: with --memory apart, its times from
    // a run without the memory sampled and its memory from another, each in a browser of its own.
    const pageStep = (which, file) => !memoryApart ? fresh((session) => session[which](file)) :
      async () => {
        const timed = await inBrowser(name, (session) => session[which](file, false));
        const sampled = await inBrowser(name, (session) => session[which](file, true));
        return {...timed, rendererMiB: sampled.rendererMiB, idleRendererMiB: sampled.idleRendererMiB};
      };
    if (fileKinds.includes('512')) {
      const figures = [];
      for (let index = 0; index < rounds; index++) {
        settle();
        const native = nativeSeconds(program, small);
        figures.push({native, ...await round(index, {
          page: pageStep('page', small),
          ...(baselineFolder ? {baseline: pageStep('baseline', small)} : {}),
          ...(withFloors ? {a: fresh((session) => session.floor(small, 'a')),
            b: fresh((session) => session.floor(small, 'b'))} : {}),
        })});
      }
      const each = (of) => figures.map(of);
      if (!withFloors) for (const f of figures) f.a = f.b = NaN;
      console.log(`  512 MB tweets.js: native split ${spread(each((f) => f.native), 3)} s, page click to status ` +
        `${spread(each((f) => f.page.clickSeconds))} s, floor (a) ${spread(each((f) => f.a))} s, floor (b) ` +
        `${spread(each((f) => f.b))} s`);
      row('the page, click to status / native', each((f) => f.page.clickSeconds / f.native));
      row('click to the .zip on disk / native', each((f) => f.page.diskSeconds / f.native));
      row('floor (a) / native', each((f) => f.a / f.native));
      row('floor (b) / native', each((f) => f.b / f.native));
      row('the page, click to status / floor (b)', each((f) => f.page.clickSeconds / f.b));
      if (baselineFolder) {
        row('the baseline page, click to status / native', each((f) => f.baseline.clickSeconds / f.native));
        row('the baseline page, click to the .zip on disk / native', each((f) => f.baseline.diskSeconds / f.native));
        row('the baseline page, click to status / floor (b)', each((f) => f.baseline.clickSeconds / f.b));
        row('the page / the baseline page, click to status', each((f) => f.page.clickSeconds / f.baseline.clickSeconds));
        row('the baseline page, renderer above the idle page', each((f) => f.baseline.rendererMiB), ' MiB');
      }
      row('the page, renderer above the idle page', each((f) => f.page.rendererMiB), ' MiB');
      row('the idle page\'s renderer', each((f) => f.page.idleRendererMiB), ' MiB');
    }
    if (large) {
      const figures = [];
      for (let index = 0; index < largeRounds; index++) {
        figures.push(await round(index, {
          page: pageStep('page', large),
          ...(baselineFolder ? {baseline: pageStep('baseline', large)} : {}),
        }));
      }
      console.log(`  2 GB tweets.js: page click to status ${spread(figures.map((f) => f.page.clickSeconds))} s`);
      row('the page, renderer above the idle page', figures.map((f) => f.page.rendererMiB), ' MiB');
      if (baselineFolder) {
        row('the page / the baseline page, click to status', figures.map((f) => f.page.clickSeconds / f.baseline.clickSeconds));
        row('the baseline page, renderer above the idle page', figures.map((f) => f.baseline.rendererMiB), ' MiB');
      }
    }
    if (fileKinds.includes('export')) {
      const [begin, end] = deflatedEntry(exportZip, 'data/tweets.js');
      const figures = [];
      for (let index = 0; index < rounds; index++) {
        settle();
        const native = nativeSeconds(program, small);
        figures.push({native, ...await round(index, {
          page: pageStep('page', exportZip),
          ...(baselineFolder ? {baseline: pageStep('baseline', exportZip)} : {}),
          ...(withFloors ? {d: fresh((session) => session.floor(exportZip, 'd', begin, end)),
            z: fresh((session) => session.floor(exportZip, 'z', begin, end))} : {}),
        })});
      }
      const each = (of) => figures.map(of);
      if (!withFloors) for (const f of figures) f.d = f.z = NaN;
      console.log(`  2 GB export .zip (its tweets.js the 512 MB one, deflated): page click to status ` +
        `${spread(each((f) => f.page.clickSeconds))} s, floor (d) ${spread(each((f) => f.d))} s, ` +
        `floor (z) ${spread(each((f) => f.z))} s`);
      row('floor (d) / native split of the 512 MB tweets.js', each((f) => f.d / f.native));
      row('the page, click to status / native', each((f) => f.page.clickSeconds / f.native));
      row('the page, click to status / floor (d)', each((f) => f.page.clickSeconds / f.d));
      row('floor (z), the page\'s zlib alone / floor (d)', each((f) => f.z / f.d));
      row('the page, click to status / floor (z)', each((f) => f.page.clickSeconds / f.z));
      if (baselineFolder) {
        row('the baseline page, click to status / floor (d)', each((f) => f.baseline.clickSeconds / f.d));
        row('the page / the baseline page, click to status', each((f) => f.page.clickSeconds / f.baseline.clickSeconds));
        row('the baseline page, renderer above the idle page', each((f) => f.baseline.rendererMiB), ' MiB');
      }
      row('the page, renderer above the idle page', each((f) => f.page.rendererMiB), ' MiB');
    }
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
