#!/usr/bin/env node
// What a split on the page leaves in the browser's profile: a browser started with a fresh
// profile opens the served page, splits ARCHIVE with one of the page's ways out, and the tab is
// closed at a given point; 15 s later the profile's bytes are counted (du -sb), the whole of it
// and its site storage (Chromium's Default/File System and blob_storage, Firefox's storage/).
// The same with the page only opened and closed gives the profile's own bytes.
//
//   node bench/web_storage.js --archive FILE [--browser chromium|firefox] [--page build-web/web]
//     [--close offered|mid|idle|cancelled] [--way download-zip|save-zip|ID] [--wait 15]
// Prints one line of JSON: the bytes of the profile and of its storage, the run's seconds, and
// the peak memory of the browser's processes (their proportional set sizes) above the page idle.
// A way that is not a button of the page is the name of a function of the page to call.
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

const browserName = option('browser', 'chromium');
const pageFolder = path.resolve(option('page', path.join(repository, 'build-web/web')));
const close = option('close', 'offered');
const way = option('way', 'download-zip');
const waitSeconds = Number(option('wait', '15'));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const bytesOf = (folder) => fs.existsSync(folder) ?
  Number(childProcess.execFileSync('du', ['-sb', folder]).toString().split('\t')[0]) : 0;

function storageOf(profile) {
  const parts = browserName === 'chromium' ?
    ['Default/File System', 'Default/blob_storage', 'Default/IndexedDB', 'Default/Service Worker'] :
    ['storage'];
  return parts.reduce((sum, part) => sum + bytesOf(path.join(profile, part)), 0);
}

async function main() {
  const archive = option('archive', null);
  if (!archive && close !== 'idle') throw new Error('--archive FILE is needed');
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'archive-split-storage-downloads-'));
  const server = await serve(pageFolder);
  const launched = await launch(browserName, downloads);
  try {
    const opened = await driver.openPage(launched.browser, `${server.origin}/`, server.origin);
    const {page} = opened;
    const figures = {browser: browserName, close, way};
    if (close !== 'idle') {
      await (await page.$('#archive')).uploadFile(path.resolve(archive));
      await page.waitForFunction(() => !document.getElementById('download-zip').disabled,
        {timeout: 60_000});
      if (way === 'save-zip') {
        await page.evaluate((name) => {
          window.showSaveFilePicker = async () => (await navigator.storage.getDirectory())
            .getFileHandle(name, {create: true});
        }, 'saved.zip');
      }
      await sleep(1000);
      const pid = launched.browser.process().pid;
      const idle = processes.browserMemory(pid);
      let peak = idle;
      const sampler = setInterval(() => { peak = Math.max(peak, processes.browserMemory(pid)); }, 20);
      const started = Date.now();
      if (await page.$(`#${way}`)) await page.click(`#${way}`);
      else page.evaluate((name) => { window[name](); }, way);
      if (close === 'offered') {
        const ended = await driver.statusOf(opened);
        if (ended.status !== 0) throw new Error(`the split failed: ${ended.text}`);
        figures.splitSeconds = (Date.now() - started) / 1000;
        if (way !== 'save-zip') {
          const name = `${path.basename(archive).replace(/\.[^.]*$/, '')}-chunks.zip`;
          await driver.downloaded(downloads, name);
          figures.downloadedSeconds = (Date.now() - started) / 1000;
          figures.downloadedBytes = fs.statSync(path.join(downloads, name)).size;
        }
      } else {
        // Half the archive read.
        await page.waitForFunction(() => {
          const progress = document.getElementById('progress');
          return progress.value * 2 >= progress.max && progress.max > 1;
        }, {timeout: 300_000, polling: 50});
        if (close === 'cancelled') {
          await page.click('#cancel');
          const ended = await driver.statusOf(opened);
          figures.cancelled = ended.text;
        }
      }
      clearInterval(sampler);
      figures.peakMiB = Math.round((peak - idle) / 2 ** 20);
      figures.beforeCloseStorage = storageOf(launched.profile);
    }
    await page.close();
    await sleep(waitSeconds * 1000);
    figures.profileBytes = bytesOf(launched.profile);
    figures.storageBytes = storageOf(launched.profile);
    console.log(JSON.stringify(figures));
  } finally {
    await launched.close();
    await server.close();
    if (process.env.KEEP_DOWNLOADS) console.log(downloads); else fs.rmSync(downloads, {recursive: true, force: true});
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
