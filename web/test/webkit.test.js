// The page in WebKitGTK, the engine nearest Safari, through its WebDriver (Debian's
// webkit2gtk-driver) and selenium-webdriver, on a display of its own (run under xvfb-run). It
// has no Origin Private File System there: the .zip is held in memory, and read back here from
// the link the page offers.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it, before, after} = require('node:test');
const {serve} = require('./serve.js');
const {freshFolder, makeArchive, makeZip, nativeSplit, readZip, assertSameFiles} = require('./fixtures.js');
const {kPageFolder} = require('./page_driver.js');
const {kAxeSource, kOptions, summary} = require('./axe.js');
const {kDriver, kBrowser, startWebKit} = require('./webkit_driver.js');

const kTimeout = 60_000;

const missing = [kDriver, kBrowser].filter((file) => !fs.existsSync(file));
const noDisplay = !process.env.DISPLAY && !process.env.WAYLAND_DISPLAY;
// Skipped only where WebKitGTK's WebDriver is not installed, or where there is no display; CI
// installs it and runs under xvfb-run, and fails when this suite skips.
const skip = missing.length > 0 ?
  `WebKitGTK skipped: ${missing.join(' and ')} not installed (apt-get install webkit2gtk-driver)` :
  noDisplay ? 'WebKitGTK skipped: no display (run under xvfb-run)' : false;

describe('the page in WebKitGTK', {skip}, () => {
  let server;
  let webkit;
  let driver;
  before(async () => {
    server = await serve(kPageFolder);
    webkit = await startWebKit(kTimeout);
    driver = webkit.driver;
  });
  after(async () => {
    await webkit?.quit();
    await server?.close();
  });

  // Splits `file` on a freshly loaded page (the served one, or `url`): the status, and the bytes
  // of the .zip it offers. `picked` is done once the file is picked, before the click.
  async function split(file, url = `${server.origin}/`, picked = async () => {}) {
    await driver.get(url);
    await (await driver.findElement({css: '#archive'})).sendKeys(file);
    await picked();
    await (await driver.findElement({css: '#download-zip'})).click();
    const started = Date.now();
    while ((await driver.executeScript('return document.getElementById("status").dataset.status ?? null')) === null) {
      assert.ok(Date.now() - started < kTimeout, 'the page set no status in time');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const ended = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      (async () => {
        let zip = null;
        if (document.getElementById('zip-link')) {
          const bytes = new Uint8Array(await window.archiveSplitOffered.arrayBuffer());
          let text = '';
          for (let at = 0; at < bytes.length; at += 0x8000) {
            text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
          }
          zip = btoa(text);
        }
        const outside = performance.getEntriesByType('resource').map((entry) => entry.name)
          .filter((name) => !name.startsWith(location.origin + '/') && !name.startsWith('blob:') &&
            !(location.protocol === 'file:' && name.startsWith('file:')));
        done({status: Number(document.getElementById('status').dataset.status),
          message: document.getElementById('message')?.textContent ?? '',
          advice: document.getElementById('advice')?.textContent ?? '',
          focused: document.activeElement?.id ?? '', zip, outside});
      })().catch((error) => done({error: String(error)}));`);
    assert.equal(ended.error, undefined);
    assert.deepEqual(ended.outside, []);
    return ended;
  }

  const cases = [
    {case: 'the sample archive', name: 'tweets.js', make: (file) => makeArchive(file, 2345)},
    {case: 'CR LF line ends', name: 'tweets.js', make: (file) => makeArchive(file, 2345, ['--crlf'])},
    {case: 'a cut archive', name: 'tweets.js', make: (file) => {
      makeArchive(file, 2345);
      fs.truncateSync(file, 1_700_000);
    }},
    {case: 'an unknown format', name: 'tweet.js',
      make: (file) => fs.writeFileSync(file, 'window.YTD.tweet.part0 = [\n]')},
  ];
  // The message and the .zip of a run that `ended` as the native program's split `native` ended,
  // the .zip's chunk files read back in `folder`.
  function assertEndedAsNative(ended, native, folder) {
    assert.equal(ended.message, native.message);
    assert.equal(ended.zip !== null, native.status === 0, 'a .zip offered after a failure, or none after a success');
    if (ended.zip) {
      const zipFile = path.join(folder, 'downloaded.zip');
      fs.writeFileSync(zipFile, Buffer.from(ended.zip, 'base64'));
      assertSameFiles(readZip(zipFile, folder).files, native.chunks);
    }
  }

  for (const archive of cases) {
    it(`splits ${archive.case} as the native program does`, async (t) => {
      const folder = freshFolder(t);
      const file = path.join(fs.mkdtempSync(path.join(folder, 'picked-')), archive.name);
      archive.make(file);
      const native = nativeSplit(folder, archive.name, fs.readFileSync(file));
      const ended = await split(file);
      assert.equal(ended.status, native.status);
      assertEndedAsNative(ended, native, folder);
    });
  }

  it("splits the tweet archive in the export's .zip, deflated", async (t) => {
    const folder = freshFolder(t);
    const archive = makeArchive(path.join(fs.mkdtempSync(path.join(folder, 'entry-')), 'tweets.js'), 2345);
    const native = nativeSplit(folder, 'tweets.js', fs.readFileSync(archive));
    const file = makeZip(path.join(folder, 'export.zip'), [
      {name: 'data/like.js', text: 'window.YTD.like.part0 = [ ]'},
      {name: 'data/tweets.js', file: archive, method: 'deflated'},
    ]);
    const ended = await split(file);
    assert.equal(ended.status, 0, ended.message);
    const zipFile = path.join(folder, 'downloaded.zip');
    fs.writeFileSync(zipFile, Buffer.from(ended.zip, 'base64'));
    assertSameFiles(readZip(zipFile, folder).files, native.chunks);
  });

  // The violations axe-core finds on the page as it is now, injected through the driver.
  async function axeViolations() {
    await driver.executeScript(`if (typeof window.axe !== 'object') {\n${kAxeSource}\n}`);
    const found = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.axe.run(document, arguments[0]).then((results) => done(results.violations),
        (error) => done({error: String(error)}));`, kOptions);
    assert.equal(found.error, undefined);
    return summary(found);
  }

  it('has no accessibility violation before, during and after a run, and puts the focus on the result', async (t) => {
    const folder = freshFolder(t);
    const picture = path.join(folder, 'photo.jpg');
    fs.writeFileSync(picture, Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.alloc(2000, 0x90)]));
    const large = makeArchive(path.join(fs.mkdtempSync(path.join(folder, 'large-')), 'tweets.js'), 50_000);
    await driver.get(`${server.origin}/`);
    const seen = {before: await axeViolations()};
    await (await driver.findElement({css: '#archive'})).sendKeys(large);
    await (await driver.findElement({css: '#download-zip'})).click();
    seen.during = await axeViolations();
    const stillRunning = await driver.executeScript(
      'return document.getElementById("status").dataset.status === undefined');
    // The run's end awaited before the page is left: WebKit may not load a page while the one
    // it leaves still splits.
    const started = Date.now();
    let ended;
    while ((ended = await driver.executeScript(`const status = document.getElementById('status');
      return status.dataset.status === undefined ? null :
        {status: Number(status.dataset.status), focused: document.activeElement?.id ?? ''};`)) === null) {
      assert.ok(Date.now() - started < kTimeout, 'the page set no status in time');
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.equal(ended.status, 0);
    assert.equal(ended.focused, 'status');
    seen.done = await axeViolations();
    const failed = await split(picture);
    assert.equal(failed.status, 1);
    assert.match(failed.advice, /^This is a picture, not tweets\.js/);
    seen.failed = await axeViolations();
    assert.deepEqual(seen, {before: [], during: [], done: [], failed: []});
    assert.ok(stillRunning, 'the run ended before the check made during it had ended');
  });

  // WebKitGTK lets no worker of a page opened from disk read a file, not even a Blob made in
  // memory; the page itself may, and reads the file for the worker: the single file opened
  // from disk splits a tweets.js, and the export's .zip with its archive deflated or stored, as
  // the native program does.
  const fromDisk = [
    {case: 'the sample archive', name: 'tweets.js', make: (folder, archive) => archive},
    {case: "the export's .zip, its archive deflated,", name: 'tweets.js', make: (folder, archive) =>
      makeZip(path.join(folder, 'export.zip'), [
        {name: 'data/like.js', text: 'window.YTD.like.part0 = [ ]'},
        {name: 'data/tweets.js', file: archive, method: 'deflated'},
      ])},
    {case: "the export's .zip, its archive stored,", name: 'tweets.js', make: (folder, archive) =>
      makeZip(path.join(folder, 'export.zip'), [
        {name: 'data/tweets.js', file: archive, method: 'stored'},
        {name: 'data/like.js', text: 'window.YTD.like.part0 = [ ]'},
      ])},
    {case: 'a cut archive', name: 'tweets.js', make: (folder, archive) => {
      fs.truncateSync(archive, 1_700_000);
      return archive;
    }},
    {case: 'an empty file', name: 'tweets.js', make: (folder, archive) => {
      fs.truncateSync(archive, 0);
      return archive;
    }},
  ];
  for (const picked of fromDisk) {
    it(`splits ${picked.case} as the native program does, as the single file opened from disk`, async (t) => {
      const folder = freshFolder(t);
      const archive = makeArchive(path.join(fs.mkdtempSync(path.join(folder, 'picked-')), picked.name), 2345);
      const file = picked.make(folder, archive);
      const native = nativeSplit(folder, picked.name, fs.readFileSync(archive));
      const ended = await split(file, `file://${path.join(path.dirname(kPageFolder), 'archive-split.html')}`);
      assert.equal(ended.status, native.status, ended.advice);
      assertEndedAsNative(ended, native, folder);
    });
  }

  // A file that the page can no longer read once it is picked fails the worker's reads through
  // the page, which the run reports as a failed read, instead of waiting for bytes.
  it('says a file gone after it was picked could not be read, as the single file opened from disk', async (t) => {
    const archive = makeArchive(path.join(fs.mkdtempSync(path.join(freshFolder(t), 'picked-')), 'tweets.js'), 2345);
    const ended = await split(archive, `file://${path.join(path.dirname(kPageFolder), 'archive-split.html')}`,
      async () => {
        const started = Date.now();
        while (!(await driver.executeScript("return document.getElementById('picked').textContent")).startsWith('Picked: tweets.js')) {
          assert.ok(Date.now() - started < kTimeout, 'the page did not name the picked file in time');
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        fs.rmSync(archive);
      });
    assert.equal(ended.status, 1);
    assert.match(ended.advice, /^The file could not be read to its end/);
  });
});
