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
    text: element.textContent,
    offered: element.querySelector('#zip-link') !== null,
    spooled: element.dataset.spooled ?? null,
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
    for await (const name of root.keys()) await root.removeEntry(name, {recursive: true});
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
