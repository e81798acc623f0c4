// The page in WebKitGTK, the engine nearest Safari, through its WebDriver (Debian's
// webkit2gtk-driver) and selenium-webdriver, on a display of its own (run under xvfb-run). It
// has no Origin Private File System there: the .zip is held in memory, and read back here from
// the link the page offers.
'use strict';
const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const {describe, it, before, after} = require('node:test');
const {serve} = require('./serve.js');
const {freshFolder, makeArchive, makeZip, nativeSplit, readZip, assertSameFiles} = require('./fixtures.js');
const {kPageFolder} = require('./page_driver.js');

const kDriver = '/usr/bin/WebKitWebDriver';
const kBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const kTimeout = 60_000;

const missing = [kDriver, kBrowser].filter((file) => !fs.existsSync(file));
const noDisplay = !process.env.DISPLAY && !process.env.WAYLAND_DISPLAY;
const skip = missing.length > 0 ? `${missing.join(' and ')} not installed (webkit2gtk-driver)` :
  noDisplay ? 'no display: run under xvfb-run' : false;

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const {port} = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

describe('the page in WebKitGTK', {skip}, () => {
  let server;
  let driverProcess;
  let driver;
  before(async () => {
    const {Builder} = require('selenium-webdriver');
    server = await serve(kPageFolder);
    const port = await freePort();
    driverProcess = childProcess.spawn(kDriver, [`--port=${port}`, '--host=127.0.0.1'],
      {stdio: 'ignore'});
    const started = Date.now();
    for (;;) {
      const up = await new Promise((resolve) => {
        const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
        socket.on('error', () => resolve(false));
      });
      if (up) break;
      assert.equal(driverProcess.exitCode, null, 'WebKitWebDriver ended at start');
      assert.ok(Date.now() - started < 10_000, 'WebKitWebDriver did not listen in time');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({
      'browserName': 'MiniBrowser',
      'webkitgtk:browserOptions': {binary: kBrowser, args: ['--automation']},
    }).build();
    await driver.manage().setTimeouts({script: kTimeout, pageLoad: kTimeout});
  });
  after(async () => {
    await driver?.quit().catch(() => {});
    driverProcess?.kill();
    await server?.close();
  });

  // Splits `file` on a freshly loaded page: the status, and the bytes of the .zip it offers.
  async function split(file) {
    await driver.get(`${server.origin}/`);
    await (await driver.findElement({css: '#archive'})).sendKeys(file);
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
          .filter((name) => !name.startsWith(location.origin + '/') && !name.startsWith('blob:'));
        done({status: Number(document.getElementById('status').dataset.status),
          message: document.getElementById('message')?.textContent ?? '', zip, outside});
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
  for (const archive of cases) {
    it(`splits ${archive.case} as the native program does`, async (t) => {
      const folder = freshFolder(t);
      const file = path.join(fs.mkdtempSync(path.join(folder, 'picked-')), archive.name);
      archive.make(file);
      const native = nativeSplit(folder, archive.name, fs.readFileSync(file));
      const ended = await split(file);
      assert.equal(ended.status, native.status);
      assert.equal(ended.message, native.message);
      assert.equal(ended.zip !== null, native.status === 0, 'a .zip offered after a failure, or none after a success');
      if (ended.zip) {
        const zipFile = path.join(folder, 'downloaded.zip');
        fs.writeFileSync(zipFile, Buffer.from(ended.zip, 'base64'));
        assertSameFiles(readZip(zipFile, folder).files, native.chunks);
      }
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
});
