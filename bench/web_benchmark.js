#!/usr/bin/env node
// The page's benchmark, in headless Chromium (Debian's), paired with the native program on the
// same files:
//   - memory: the page's renderer process (the page and its worker) at its peak during a split,
//     above the same page idle, for a 512 MB and a 2 GB archive; the whole browser's too;
//   - speed: the split in the worker, and the click to the .zip offered for download, against
//     the native split of the same 512 MB file;
//   - the export's .zip: click to status on an export-like .zip (1.5 GB of media stored, the 512
//     MB archive deflated as data/tweets.js) against the unpacked archive on the page.
// Each figure is the median of --runs runs, each in a browser started afresh.
//
//   node bench/web_benchmark.js --native build/archive-split [--page build-web/web] [--runs 3]
//   node bench/web_benchmark.js --one FILE    one split of FILE on the page, its figures as JSON
'use strict';
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const repository = path.resolve(__dirname, '..');
const testFolder = path.join(repository, 'web/test');
const {serve} = require(path.join(testFolder, 'serve.js'));
const driver = require(path.join(testFolder, 'page_driver.js'));
const puppeteer = require(path.join(repository, 'web/node_modules/puppeteer-core'));

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? process.argv[at + 1] : fallback;
}

const pageFolder = path.resolve(option('page', path.join(repository, 'build-web/web')));
const out = path.resolve(option('out', path.join(repository, 'bench/out')));
const runs = Number(option('runs', '3'));
const kSampleInterval = 20;
const kTimeout = 600_000;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mib = (bytes) => bytes / 2 ** 20;

function checked(command, args, options = {}) {
  const result = childProcess.spawnSync(command, args, {stdio: 'inherit', timeout: kTimeout, ...options});
  if (result.status !== 0) throw new Error(`${command} ${args.join(' ')} failed`);
}

// The processes below `root`, with their command lines.
function descendants(root) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  const found = [];
  const walk = (pid) => {
    for (const child of children.get(pid) || []) {
      let command = '';
      try {
        command = fs.readFileSync(`/proc/${child}/cmdline`, 'utf8');
      } catch {
        continue;
      }
      found.push({pid: child, renderer: command.includes('--type=renderer')});
      walk(child);
    }
  };
  walk(root);
  return found;
}

// The resident memory of `pid` in bytes: its proportional share of shared pages included once.
function residentOf(pid) {
  try {
    const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]) * 1024;
  } catch {
    return 0;
  }
}

function memory(browserPid) {
  let renderers = 0;
  let all = residentOf(browserPid);
  for (const {pid, renderer} of descendants(browserPid)) {
    const resident = residentOf(pid);
    all += resident;
    if (renderer) renderers += resident;
  }
  return {renderers, all};
}

// One split of `file` on the page in a browser started for it: the figures.
async function splitOnce(file) {
  const server = await serve(pageFolder);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'archive-split-bench-'));
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium', browser: 'chrome', headless: true,
    timeout: 60_000, protocolTimeout: kTimeout,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--user-data-dir=${profile}`, ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
  });
  try {
    const session = await browser.target().createCDPSession();
    // The .zip is offered, not saved: a download would only copy the spool once more.
    await session.send('Browser.setDownloadBehavior', {behavior: 'deny'});
    const opened = await driver.openPage(browser, `${server.origin}/`, server.origin);
    await (await opened.page.$('#archive')).uploadFile(file);
    await opened.page.waitForFunction(() => !document.querySelector('#download-zip').disabled);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const pid = browser.process().pid;
    const idle = memory(pid);
    const peak = {...idle};
    const sampler = setInterval(() => {
      const now = memory(pid);
      peak.renderers = Math.max(peak.renderers, now.renderers);
      peak.all = Math.max(peak.all, now.all);
    }, kSampleInterval);
    await opened.page.click('#download-zip');
    const ended = await driver.statusOf(opened);
    clearInterval(sampler);
    const times = await opened.page.$eval('#status', (status) => ({
      split: Number(status.dataset.splitMilliseconds),
      click: Number(status.dataset.clickMilliseconds),
    }));
    if (ended.status !== 0) throw new Error(`the page failed on ${file}: ${ended.message}`);
    return {
      splitSeconds: times.split / 1000, clickSeconds: times.click / 1000,
      rendererMiB: mib(peak.renderers - idle.renderers), browserMiB: mib(peak.all - idle.all),
      idleRendererMiB: mib(idle.renderers),
    };
  } finally {
    await browser.close().catch(() => {});
    await server.close();
    fs.rmSync(profile, {recursive: true, force: true});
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

// `runs` pairs of `first()` and `second()` run in turn, so that a drift of the machine's speed
// moves both: each pair's figures and their ratio.
async function paired(first, second) {
  const pairs = [];
  for (let run = 0; run < runs; run++) pairs.push([await first(), await second()]);
  return pairs;
}

function medianOf(figures, key) {
  return median(figures.map((f) => f[key]));
}

async function main() {
  const one = option('one', null);
  if (one) {
    console.log(JSON.stringify(await splitOnce(path.resolve(one))));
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
  const large = archive(2000);
  const exportZip = path.join(out, 'export-2g.zip');
  if (!fs.existsSync(exportZip)) {
    checked('python3', [path.join(repository, 'bench/make_export_zip.py'), '--media-megabytes',
      '1500', '--tweets', small, exportZip]);
  }

  console.log(`Chromium: ${childProcess.execFileSync('/usr/bin/chromium', ['--version']).toString().trim()}`);
  console.log(`machine: ${os.cpus().length} × ${os.cpus()[0].model}, ${Math.round(os.totalmem() / 2 ** 30)} GiB`);
  console.log(`medians of ${runs} runs, each page run in a browser started afresh; the files in the page cache\n`);

  nativeSeconds(program, small);  // the page cache warmed for both
  const speed = await paired(() => splitOnce(small), () => nativeSeconds(program, small));
  const page512 = speed.map(([page]) => page);
  const native = median(speed.map(([, seconds]) => seconds));
  const describe = (name, figures) => console.log(`${name.padEnd(18)} ` +
    `split in the worker ${medianOf(figures, 'splitSeconds').toFixed(2)} s, click to .zip offered ` +
    `${medianOf(figures, 'clickSeconds').toFixed(2)} s; above the idle page: renderer ` +
    `${medianOf(figures, 'rendererMiB').toFixed(1)} MiB (max ${Math.max(...figures.map((f) => f.rendererMiB)).toFixed(1)}), ` +
    `whole browser ${medianOf(figures, 'browserMiB').toFixed(1)} MiB; idle renderer ` +
    `${medianOf(figures, 'idleRendererMiB').toFixed(1)} MiB`);
  describe('512 MB tweets.js', page512);
  const page2000 = [];
  for (let run = 0; run < runs; run++) page2000.push(await splitOnce(large));
  describe('2 GB tweets.js', page2000);
  const exportPairs = await paired(() => splitOnce(exportZip), () => splitOnce(small));
  describe('2 GB export .zip', exportPairs.map(([zip]) => zip));

  console.log(`\nnative split of the 512 MB tweets.js: ${native.toFixed(3)} s`);
  const ratio = (pairs, key, of = (pair) => pair[0][key] / pair[1]) => median(pairs.map(of)).toFixed(2);
  console.log(`split in the worker / native split, pair by pair: ${ratio(speed, 'splitSeconds')}×`);
  console.log(`click to .zip offered / native split, pair by pair: ${ratio(speed, 'clickSeconds')}×`);
  console.log(`export .zip / its unpacked tweets.js on the page, click to status, pair by pair: ` +
    `${ratio(exportPairs, 'clickSeconds', ([zip, js]) => zip.clickSeconds / js.clickSeconds)}×`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
