#!/usr/bin/env node
// The page in WebKitGTK (the engine nearest Safari), through its WebDriver, beside an earlier
// build of the page and the native program, on the same file in the same rounds: the page's own
// click to status (its status's data-click-milliseconds), each run in a MiniBrowser started
// afresh, the two pages' order swapped every other round. WebKitGTK has no Origin Private File
// System here, so the page holds the .zip in memory: keep the file to a few hundred MB.
//
//   xvfb-run -a node bench/webkit_benchmark.js --native build/archive-split
//       --page build-web/web --baseline FOLDER [--file bench/out/tweets-512.js] [--rounds 5]
//       [--native-file FILE]
// --native-file is the archive that the native split runs on, for a picked .zip (the native
// program takes a tweets.js): the .zip's own tweets.js.
'use strict';
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const repository = path.resolve(__dirname, '..');
const {serve} = require(path.join(repository, 'web/test/serve.js'));
const {startWebKit} = require(path.join(repository, 'web/test/webkit_driver.js'));
const {option} = require('./processes.js');
const kTimeout = 600_000;

const program = path.resolve(option('native', path.join(repository, 'build/archive-split')));
const pageFolder = path.resolve(option('page', path.join(repository, 'build-web/web')));
const baselineFolder = path.resolve(option('baseline', ''));
const file = path.resolve(option('file', path.join(repository, 'bench/out/tweets-512.js')));
const nativeFile = path.resolve(option('native-file', file));
const rounds = Number(option('rounds', '5'));

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values, digits = 2) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `${median(sorted).toFixed(digits)} (${sorted[0].toFixed(digits)}–${sorted.at(-1).toFixed(digits)})`;
};

// One split of `file` on the page served at `origin`, in a MiniBrowser started for it: the
// page's click to status, in seconds.
async function pageSeconds(origin) {
  const webkit = await startWebKit(kTimeout);
  const {driver} = webkit;
  try {
    await driver.get(`${origin}/`);
    await (await driver.findElement({css: '#archive'})).sendKeys(file);
    const ready = Date.now();
    while (!(await driver.executeScript('return !document.getElementById("download-zip").disabled'))) {
      if (Date.now() - ready > 60_000) throw new Error('the page was not ready in time');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await (await driver.findElement({css: '#download-zip'})).click();
    const clicked = Date.now();
    for (;;) {
      const status = await driver.executeScript(
        'const s = document.getElementById("status").dataset; return s.status === undefined ? null : ' +
        '{status: Number(s.status), click: Number(s.clickMilliseconds), ' +
        'message: document.getElementById("message")?.textContent ?? ""}');
      if (status !== null) {
        if (status.status !== 0) throw new Error(`the page failed: ${status.message}`);
        return status.click / 1000;
      }
      if (Date.now() - clicked > kTimeout) throw new Error('the page set no status in time');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  } finally {
    await webkit.quit();
  }
}

function nativeSeconds() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'archive-split-bench-native-'));
  try {
    fs.symlinkSync(nativeFile, path.join(folder, path.basename(nativeFile)));
    const started = process.hrtime.bigint();
    const result = childProcess.spawnSync(program, [path.basename(nativeFile)],
      {cwd: folder, stdio: 'ignore', timeout: kTimeout});
    if (result.status !== 0) throw new Error('the native split failed');
    return Number(process.hrtime.bigint() - started) / 1e9;
  } finally {
    fs.rmSync(folder, {recursive: true, force: true});
  }
}

async function main() {
  if (!fs.existsSync(file)) throw new Error(`no ${file}: make it with bench/make_archive.py`);
  const page = await serve(pageFolder);
  const baseline = await serve(baselineFolder);
  const figures = [];
  try {
    nativeSeconds();  // the page cache warmed
    for (let index = 0; index < rounds; index++) {
      const native = nativeSeconds();
      const steps = [['page', page.origin], ['baseline', baseline.origin]];
      const round = {native};
      for (const [name, origin] of index % 2 === 0 ? steps : steps.reverse()) {
        round[name] = await pageSeconds(origin);
      }
      console.log(`  round ${index + 1}: native ${native.toFixed(3)} s, page ${round.page.toFixed(3)} s, ` +
        `baseline ${round.baseline.toFixed(3)} s (load ${os.loadavg()[0].toFixed(1)})`);
      figures.push(round);
    }
  } finally {
    await page.close();
    await baseline.close();
  }
  const each = (take) => figures.map(take);
  console.log(`WebKitGTK, ${path.basename(file)}, ${rounds} rounds, median (min–max):`);
  console.log(`  native split of ${path.basename(nativeFile)}  ${spread(each((f) => f.native), 3)} s`);
  console.log(`  the page, click to status / native  ${spread(each((f) => f.page / f.native))}×`);
  console.log(`  the baseline page / native          ${spread(each((f) => f.baseline / f.native))}×`);
  console.log(`  the page / the baseline, pair by pair ${spread(each((f) => f.page / f.baseline))}×`);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
