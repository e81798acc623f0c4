#!/usr/bin/env node
// The page on hostile .zip files, in headless Chromium and Firefox ESR (Debian's): for each
// file, the whole browser's memory (the proportional resident memory of all its processes) at
// its peak during the run above the same page idle with the file picked, the seconds from the
// click to the status, and the status the page shows. The files, made in --out:
//   wrap     70,002 entries written without ZIP64, the end record's count wrapped to 4,466;
//            data/tweets.js (1500 records) among the first, data/tweets-part1.js (1200) last
//   ratio    a 1.0 MB .zip whose data/tweets.js inflates to 1 GiB (1075 records, each with a
//            text of one letter 1,000,000 times); --large adds ratio-large, 4.5 MB to 4.6 GB
//   ratio-stored, ratio-large-stored  the archives of ratio and ratio-large, stored: the page's
//            memory for them without inflating
//   zip64    a sparse 6 GiB .zip whose ZIP64 end record claims a 6 GiB directory of zeros
//
// A name in --files with a slash in it is a file of one's own, a tweets.js say.
//
// Memory is counted twice: the whole proportional resident memory (PSS), which takes in the
// pages of files that the browser maps (libraries, a file mapped for reading), and its anonymous
// part alone (Pss_Anon: heaps and buffers), which is what the browser holds for the run. Both
// are sampled every 20 ms from the click to the status; the status comes once the .zip is
// offered, so the first moments of the browser's download of it are in. With --download the
// sampling goes on until the download is whole on disk, its peak told apart; with --processes
// each process's share at the whole's peak (anonymous, file-backed, shared memory), and with
// --after SECONDS how the processes' anonymous memory went, sampled that long after the status.
//
//   node bench/zip_memory.js [--page build-web/web] [--browsers chromium,firefox] [--runs 1]
//                            [--files wrap,ratio,zip64] [--large] [--out bench/out]
//                            [--download] [--processes] [--after SECONDS]
'use strict';
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const repository = path.resolve(__dirname, '..');
const testFolder = path.join(repository, 'web/test');
const {serve} = require(path.join(testFolder, 'serve.js'));
const {launch} = require(path.join(testFolder, 'browsers.js'));
const processes = require('./processes.js');
const {option} = processes;
const driver = require(path.join(testFolder, 'page_driver.js'));
const {zipBytes} = require(path.join(testFolder, 'zip_bytes.js'));

const pageFolder = path.resolve(option('page', path.join(repository, 'build-web/web')));
const out = path.resolve(option('out', path.join(repository, 'bench/out')));
const runs = Number(option('runs', '1'));
const browserNames = option('browsers', 'chromium,firefox').split(',');
const large = process.argv.includes('--large');
const byProcess = process.argv.includes('--processes');
const waitDownload = process.argv.includes('--download');
const fileNames = option('files', `wrap,ratio,zip64${large ? ',ratio-large' : ''}`).split(',');
const kSampleInterval = 20;
const kRunTimeout = 900_000;
const checked = (command, args, options = {}) =>
  processes.checked(command, args, {timeout: kRunTimeout, ...options});
const kGiB = 2 ** 30;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mib = (bytes) => bytes / 2 ** 20;

// An archive of `records` records, each with a text of `letters` times one letter, written
// deflated as data/tweets.js into the .zip `file` by Python's zipfile, a piece at a time.
function writeRatioZip(file, records, letters, method = 'ZIP_DEFLATED') {
  const script = `
import re, subprocess, sys, zipfile
file, records, letters, method = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[5]
one = subprocess.run([sys.executable, sys.argv[4], "--records", "1", file + ".one"], check=True,
                     capture_output=True)
text = open(file + ".one", "rb").read()
first = text.index(b"\\n") + 1
record = re.sub(rb'"full_text" : "[^"]*"', b'"full_text" : "' + b"a" * letters + b'"',
                text[first:text.rindex(b"\\n")])
with zipfile.ZipFile(file, "w", getattr(zipfile, method), compresslevel=9) as z:
    with z.open("data/tweets.js", "w", force_zip64=True) as entry:
        entry.write(text[:first])
        for index in range(records):
            entry.write(record if index == 0 else b",\\n" + record)
        entry.write(b"\\n]")
`;
  checked('python3', ['-c', script, file, String(records), String(letters),
    path.join(repository, 'bench/make_archive.py'), method]);
  fs.rmSync(`${file}.one`, {force: true});
}

function archiveText(records) {
  const file = path.join(out, `zip-memory-${records}.js`);
  checked('python3', [path.join(repository, 'bench/make_archive.py'), '--records', String(records), file]);
  const text = fs.readFileSync(file);
  fs.rmSync(file);
  return text;
}

const makers = {
  wrap(file) {
    const entries = Array.from({length: 70_000}, (_, i) => ({name: `data/tweets_media/${i}.jpg`, data: 'x'}));
    entries.splice(10, 0, {name: 'data/tweets.js', data: archiveText(1500), method: 'deflated'});
    entries.push({name: 'data/tweets-part1.js', data: archiveText(1200), method: 'deflated'});
    fs.writeFileSync(file, zipBytes(entries));
  },
  ratio: (file) => writeRatioZip(file, 1075, 1_000_000),
  'ratio-large': (file) => writeRatioZip(file, 4600, 1_000_000),
  // The same archive as ratio stored: what the page takes for it without inflating.
  'ratio-stored': (file) => writeRatioZip(file, 1075, 1_000_000, 'ZIP_STORED'),
  'ratio-large-stored': (file) => writeRatioZip(file, 4600, 1_000_000, 'ZIP_STORED'),
  zip64(file) {
    // A stored entry, then 6 GiB of zeros where the directory is said to be, then the records.
    const entry = zipBytes([{name: 'data/tweets.js', data: archiveText(10)}]);
    const head = entry.subarray(0, entry.indexOf('PK\x01\x02', 0, 'latin1'));
    const end = zipBytes([], {zip64End: true, zip64Size: 6 * kGiB, zip64Offset: head.length,
      locatorOffset: head.length + 6 * kGiB});
    fs.writeFileSync(file, head);
    fs.truncateSync(file, head.length + 6 * kGiB);
    fs.appendFileSync(file, end);
  },
};

// One run of the page on `file` in a browser started for it: the figures.
async function runOnce(browserName, file) {
  const server = await serve(pageFolder);
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'archive-split-zip-memory-'));
  const launched = await launch(browserName, downloads);
  try {
    const opened = await driver.openPage(launched.browser, `${server.origin}/`, server.origin);
    await (await opened.page.$('#archive')).uploadFile(file);
    await opened.page.waitForFunction(() => !document.querySelector('#download-zip').disabled);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const pid = launched.browser.process().pid;
    const idle = processes.sample(pid);
    let peak = idle;
    let peakAnon = idle.total.anon;
    let peakAt = process.hrtime.bigint();
    const timeline = option('after', null) === null ? null : [];
    const highest = new Map();  // each process's highest whole share, by kind and pid
    const sampler = setInterval(() => {
      const now = processes.sample(pid);
      if (now.total.pss > peak.total.pss) {
        peak = now;
        peakAt = process.hrtime.bigint();
      }
      peakAnon = Math.max(peakAnon, now.total.anon);
      if (timeline) {
        timeline.push({at: Number(process.hrtime.bigint() - started) / 1e9,
          anon: [...now.each].map(([key, memory]) => [key, memory.anon - (idle.each.get(key)?.anon ?? 0)])
            .filter(([, grown]) => grown > 4 << 20)});
      }
      for (const [key, memory] of now.each) {
        if (!highest.has(key) || memory.pss > highest.get(key).pss) highest.set(key, memory);
      }
    }, kSampleInterval);
    const started = process.hrtime.bigint();
    await opened.page.click('#download-zip');
    let ended;
    for (;;) {
      ended = await opened.page.$eval('#status', (status) => status.dataset.status === undefined ? null :
        {status: Number(status.dataset.status), text: status.textContent}).catch(() => null);
      if (ended) break;
      if (Number(process.hrtime.bigint() - started) / 1e9 > kRunTimeout / 1000) {
        ended = {status: null, text: 'no status in time'};
        break;
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    if (timeline) {
      await new Promise((resolve) => setTimeout(resolve, Number(option('after', '0')) * 1000));
      const downloaded = fs.readdirSync(downloads).map((name) => `${name} ${fs.statSync(path.join(downloads, name)).size}`);
      console.log(`  the status at ${seconds.toFixed(2)} s; downloads then: ${downloaded.join(', ')}`);
      let shown = -1;
      for (const {at, anon} of timeline) {
        if (at - shown < 0.25 && at < seconds - 0.5) continue;
        shown = at;
        console.log(`    ${at.toFixed(2)} s ${anon.map(([key, grown]) => `${key} +${mib(grown).toFixed(1)}`).join(', ')}`);
      }
    }
    clearInterval(sampler);
    const peakSeconds = Number(peakAt - started) / 1e9;
    // With --download, the offered .zip's download too, sampled on until it is whole on disk:
    // the page's part ends with the status, the browser's download of the spool goes on after it.
    let download = null;
    if (waitDownload && ended.status === 0) {
      const runPeak = peak;
      peak = idle;
      const offered = process.hrtime.bigint();
      const sampler2 = setInterval(() => {
        const now = processes.sample(pid);
        if (now.total.pss > peak.total.pss) peak = now;
      }, kSampleInterval);
      for (;;) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        const names = fs.readdirSync(downloads);
        if (names.some((name) => name.endsWith('.zip')) && !names.some((name) => name.endsWith('.part'))) break;
        if (Number(process.hrtime.bigint() - offered) / 1e9 > kRunTimeout / 1000) break;
      }
      clearInterval(sampler2);
      download = {aboveIdleMiB: mib(peak.total.pss - idle.total.pss), anonMiB: mib(peak.total.anon - idle.total.anon),
        seconds: Number(process.hrtime.bigint() - offered) / 1e9};
      peak = runPeak;
    }
    const byProcess = [...peak.each].map(([key, memory]) => {
      const before = idle.each.get(key) || {pss: 0, anon: 0, file: 0, shmem: 0};
      const most = highest.get(key) || memory;
      return `${key} pss ${mib(before.pss).toFixed(0)}→${mib(memory.pss).toFixed(0)} ` +
        `(anon ${mib(memory.anon - before.anon).toFixed(1)}, file ${mib(memory.file - before.file).toFixed(1)}, ` +
        `shmem ${mib(memory.shmem - before.shmem).toFixed(1)}; own highest ${mib(most.pss - before.pss).toFixed(1)})`;
    });
    return {aboveIdleMiB: mib(peak.total.pss - idle.total.pss), anonAboveIdleMiB: mib(peakAnon - idle.total.anon),
      atPeak: {anon: mib(peak.total.anon - idle.total.anon), file: mib(peak.total.file - idle.total.file),
        shmem: mib(peak.total.shmem - idle.total.shmem)},
      byProcess, peakSeconds, download, idleMiB: mib(idle.total.pss), seconds, status: ended.status, text: ended.text.slice(0, 200)};
  } finally {
    await launched.close();
    await server.close();
    fs.rmSync(downloads, {recursive: true, force: true});
  }
}

async function main() {
  fs.mkdirSync(out, {recursive: true});
  console.log(`page: ${pageFolder}; ${os.cpus().length} × ${os.cpus()[0].model}; medians of ${runs}`);
  for (const name of fileNames) {
    // A name with a slash in it is a file of one's own (a tweets.js, say), taken as it is.
    const file = name.includes('/') ? path.resolve(name) : path.join(out, `zip-memory-${name}.zip`);
    if (!fs.existsSync(file)) makers[name](file);
    for (const browserName of browserNames) {
      const figures = [];
      for (let run = 0; run < runs; run++) figures.push(await runOnce(browserName, file));
      const last = figures[figures.length - 1];
      console.log(`${name.padEnd(12)} ${browserName.padEnd(9)} peak above the idle page ` +
        `${median(figures.map((f) => f.aboveIdleMiB)).toFixed(1)} MiB (max ` +
        `${Math.max(...figures.map((f) => f.aboveIdleMiB)).toFixed(1)}), ` +
        `${median(figures.map((f) => f.seconds)).toFixed(1)} s, status ${last.status}: ${last.text}`);
      console.log(`${''.padEnd(22)} anonymous memory's peak above the idle page ` +
        `${median(figures.map((f) => f.anonAboveIdleMiB)).toFixed(1)} MiB (max ` +
        `${Math.max(...figures.map((f) => f.anonAboveIdleMiB)).toFixed(1)})`);
      if (waitDownload && figures.every((f) => f.download)) {
        console.log(`${''.padEnd(22)} the download after the status: peak above the idle page ` +
          `${median(figures.map((f) => f.download.aboveIdleMiB)).toFixed(1)} MiB (max ` +
          `${Math.max(...figures.map((f) => f.download.aboveIdleMiB)).toFixed(1)}), anonymous ` +
          `${median(figures.map((f) => f.download.anonMiB)).toFixed(1)} MiB, ` +
          `${median(figures.map((f) => f.download.seconds)).toFixed(1)} s`);
      }
      if (byProcess) {
        for (const f of figures) {
          console.log(`  run: +${f.aboveIdleMiB.toFixed(1)} MiB at ${f.peakSeconds.toFixed(1)} of ${f.seconds.toFixed(1)} s, anon ${f.atPeak.anon.toFixed(1)}, ` +
            `file ${f.atPeak.file.toFixed(1)}, shmem ${f.atPeak.shmem.toFixed(1)}`);
          for (const line of f.byProcess) console.log(`    ${line}`);
        }
      }
    }
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
