// Driving the page as a user would: pick a file, click one of the two ways out, wait for the
// status, and fetch what came out (the downloaded .zip, or the folder's files). Every request
// that leaves the page's origin is kept, for the test to fail on.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const kRunTimeout = 180_000;
const kDownloadTimeout = 60_000;

/**
 * Opens `url` in a new page of `browser`: the page, and the requests outside `origin` (a page
 * of its own origin may fetch only from it, or blobs it made itself).
 */
async function openPage(browser, url, origin) {
  const page = await browser.newPage();
  const outside = [];
  const errors = [];
  page.on('request', (request) => {
    const target = request.url();
    if (!(target.startsWith(`${origin}/`) || target.startsWith('blob:'))) outside.push(target);
  });
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(url, {timeout: kRunTimeout});
  return {page, outside, errors};
}

// Settles when the page's status is set; fails at once when the page throws meanwhile.
async function statusOf(opened) {
  const {page, errors} = opened;
  const started = Date.now();
  for (;;) {
    if (errors.length > 0) throw errors[0];
    const status = await page.$eval('#status', (element) => element.dataset.status ?? null);
    if (status !== null) break;
    assert.ok(Date.now() - started < kRunTimeout, 'the page set no status in time');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return page.$eval('#status', (element) => ({
    status: Number(element.dataset.status),
    message: element.querySelector('#message')?.textContent ?? '',
    advice: element.querySelector('#advice')?.textContent ?? '',
    note: element.querySelector('#note')?.textContent ?? '',
    text: element.textContent,
    offered: element.querySelector('#zip-link') !== null,
    spooled: element.dataset.spooled ?? null,
    // The page's own words around the result, where the focus went, and how wide the page is.
    done: element.querySelector('#done')?.textContent ?? '',
    next: element.querySelector('#next')?.textContent ?? '',
    link: element.querySelector('#zip-link')?.textContent ?? '',
    picked: document.getElementById('picked').textContent,
    progress: document.getElementById('progress-text').textContent,
    ended: document.getElementById('progress-line').dataset.ended ?? null,
    focused: document.activeElement?.id ?? '',
    width: document.documentElement.scrollWidth,
    viewport: window.innerWidth,
    cause: element.dataset.cause ?? null,
  }));
}

/** Picks `file` on the page and clicks the button `button`: the status at the run's end. */
async function split(opened, file, button) {
  const input = await opened.page.$('#archive');
  await input.uploadFile(file);
  await opened.page.waitForFunction(
    (selector) => !document.querySelector(selector).disabled, {timeout: kDownloadTimeout},
    button);
  await opened.page.click(button);
  return statusOf(opened);
}

/** The .zip `name` once the browser has downloaded it whole into `folder`. */
async function downloaded(folder, name) {
  const file = path.join(folder, name);
  const started = Date.now();
  for (;;) {
    const partial = fs.readdirSync(folder).some((entry) => /\.(crdownload|part)$/.test(entry));
    if (fs.existsSync(file) && !partial) return file;
    assert.ok(Date.now() - started < kDownloadTimeout, `${name} was not downloaded in time`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/**
 * Makes the Origin Private File System's root the folder that the page's picker gives, emptied
 * and then holding `seeds` (name to text).
 */
async function useOriginFolder(page, seeds = {}) {
  await page.evaluate(async (seeds) => {
    const root = await navigator.storage.getDirectory();
    // A spool that an earlier page of this origin removes meanwhile is gone already.
    for await (const name of root.keys()) {
      await root.removeEntry(name, {recursive: true}).catch((error) => {
        if (error.name !== 'NotFoundError') throw error;
      });
    }
    for (const [name, text] of Object.entries(seeds)) {
      const writable = await (await root.getFileHandle(name, {create: true})).createWritable();
      await writable.write(text);
      await writable.close();
    }
    window.showDirectoryPicker = async () => root;
  }, seeds);
}

/** The files in the Origin Private File System's root by name, their bytes. */
async function originFolderFiles(page) {
  const files = await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    const found = {};
    for await (const [name, handle] of root.entries()) {
      if (handle.kind !== 'file') continue;
      const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
      let text = '';
      for (let at = 0; at < bytes.length; at += 0x8000) {
        text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
      }
      found[name] = btoa(text);
    }
    return found;
  });
  return new Map(Object.keys(files).sort().map((name) => [name, Buffer.from(files[name], 'base64')]));
}

module.exports = {openPage, split, statusOf, downloaded, useOriginFolder, originFolderFiles};

/**
 * In the suite that calls it: the page's folder served, the browser `browserName` started with
 * a downloads folder of its own, emptied after each test. `open()` opens the served page.
 */
function useBrowser(browserName, pageFolder) {
  const {before, after, afterEach} = require('node:test');
  const os = require('node:os');
  const {launch} = require('./browsers.js');
  const {serve} = require('./serve.js');
  const context = {};
  before(async () => {
    assert.ok(fs.existsSync(path.join(pageFolder, 'index.html')), `no page in ${pageFolder}`);
    context.server = await serve(pageFolder);
    context.downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'archive-split-downloads-'));
    context.launched = await launch(browserName, context.downloads);
    context.browser = context.launched.browser;
  });
  after(async () => {
    await context.launched?.close();
    await context.server?.close();
    if (context.downloads) fs.rmSync(context.downloads, {recursive: true, force: true});
  });
  afterEach(() => {
    for (const entry of fs.readdirSync(context.downloads)) {
      fs.rmSync(path.join(context.downloads, entry), {force: true});
    }
  });
  context.open = () => openPage(context.browser, `${context.server.origin}/`, context.server.origin);
  return context;
}

module.exports.useBrowser = useBrowser;
/** Where the built page is: ARCHIVE_SPLIT_PAGE, or build-web/web of the repository. */
module.exports.kPageFolder = path.resolve(process.env.ARCHIVE_SPLIT_PAGE ||
  path.join(__dirname, '../../build-web/web'));

/**
 * Asserts that the page ended as `native` (the native program's split) did, and that on success
 * the downloaded .zip, read by Python, holds exactly its chunk files, stored, in that order.
 */
async function assertSplitLike(t, ended, native, downloads, zipName) {
  const {freshFolder, readZip, assertSameFiles} = require('./fixtures.js');
  assert.equal(ended.status, native.status, ended.text);
  assert.equal(ended.message, native.message);
  if (native.status !== 0) {
    assert.ok(!ended.offered, 'a .zip was offered after a failure');
    assert.ok(ended.advice.length > 0, 'no advice under the message');
    return;
  }
  assert.ok(ended.offered, 'no .zip was offered');
  // The count of chunk files that the status gives is the split's.
  const count = native.chunks.size;
  assert.match(ended.text, new RegExp(`\\b${count} chunk files?\\b`), `not ${count} chunk files`);
  const zip = readZip(await downloaded(downloads, zipName), freshFolder(t));
  assert.ok(zip.entries.every((entry) => entry.stored), 'a chunk file is compressed');
  assertSameFiles(zip.files, native.chunks);
}

module.exports.assertSplitLike = assertSplitLike;
