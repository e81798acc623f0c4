// What the page keeps in the browser's storage and how it ends when storage fails, in Chromium
// and Firefox ESR: the spool of the offered .zip removed once its tab is gone, a Cancel that
// ends the run and frees its spool, the .zip saved straight into a picked file with no spool,
// and the failed writes of a full storage (a real quota: Chromium's set through its protocol,
// Firefox's through its preference) told as failures that name what filled.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {describe, it} = require('node:test');
const {names, launch} = require('./browsers.js');
const {freshFolder, makeArchive, nativeSplit, readZip, assertSameFiles} = require('./fixtures.js');
const {serve} = require('./serve.js');
const driver = require('./page_driver.js');

const {kPageFolder} = driver;
const kWait = 10_000;

// The names of the spools in the Origin Private File System's root of `page`'s origin.
const spools = (page) => page.evaluate(async () => {
  const found = [];
  for await (const name of (await navigator.storage.getDirectory()).keys()) {
    if (name.startsWith('archive-split-spool-')) found.push(name);
  }
  return found;
});

// Waits until `page`'s origin holds no spool: fails when one is still there after a while.
async function noSpoolLeft(page, what) {
  const started = Date.now();
  for (;;) {
    const left = await spools(page);
    if (left.length === 0) return;
    assert.ok(Date.now() - started < kWait, `${what}: the spool is still there (${left})`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// An archive far larger than one block, split long enough for a Cancel to land in its midst.
function largeArchive(t) {
  return makeArchive(path.join(freshFolder(t), 'tweets.js'), 60_000);
}

for (const browserName of names) {
  describe(`the page's storage in ${browserName}`, () => {
    const context = driver.useBrowser(browserName, kPageFolder);

    it('removes the spool of the offered .zip once its tab is closed', async (t) => {
      const file = makeArchive(path.join(freshFolder(t), 'tweets.js'), 2345);
      const opened = await context.open();
      const ended = await driver.split(opened, file, '#download-zip');
      assert.equal(ended.status, 0, ended.text);
      await driver.downloaded(context.downloads, 'tweets-chunks.zip');
      assert.equal((await spools(opened.page)).length, 1, 'the offered .zip is not spooled');
      await opened.page.close();
      // A document of the same origin that is not the page, which would remove left spools.
      const other = await context.browser.newPage();
      t.after(() => other.close());
      await other.goto(`${context.server.origin}/page.css`);
      await noSpoolLeft(other, 'the tab was closed');
    });

    // A piece of the spool that holds bytes already (a folder of the same name left by another
    // visit) is cut before the .zip is written into it: its old bytes would follow the .zip's.
    it('cuts a piece of the spool that holds bytes before writing the .zip into it', async (t) => {
      const folder = freshFolder(t);
      const file = makeArchive(path.join(folder, 'tweets.js'), 2345);
      const native = nativeSplit(folder, 'tweets.js', fs.readFileSync(file));
      const opened = await context.open();
      t.after(() => opened.page.close());
      await opened.page.evaluate(() => {
        const getDirectoryHandle = FileSystemDirectoryHandle.prototype.getDirectoryHandle;
        FileSystemDirectoryHandle.prototype.getDirectoryHandle = async function (name, options) {
          const made = await getDirectoryHandle.call(this, name, options);
          if (name.startsWith('archive-split-spool-') && options?.create) {
            const writable = await (await made.getFileHandle('0', {create: true})).createWritable();
            await writable.write(new Uint8Array(16 << 20).fill(0xff));
            await writable.close();
          }
          return made;
        };
      });
      const ended = await driver.split(opened, file, '#download-zip');
      assert.equal(ended.status, 0, ended.text);
      const zipFile = await driver.downloaded(context.downloads, 'tweets-chunks.zip');
      assert.ok(fs.statSync(zipFile).size < 16 << 20, 'the old bytes follow the .zip');
      assertSameFiles(readZip(zipFile, folder).files, native.chunks);
    });

    // Firefox keeps the whole of a download in its own memory when the Blob downloaded is made
    // of more than 8 files: there a .zip of more than 8 pieces of 32 MiB is spooled in 8 at most.
    it('spools a .zip of more than 8 pieces of 32 MiB in at most 8 files in Firefox',
      {skip: browserName !== 'firefox' && 'only Firefox holds a download of many files'}, async (t) => {
      const file = makeArchive(path.join(freshFolder(t), 'tweets.js'), 230_000);  // 300 MB
      const opened = await context.open();
      t.after(() => opened.page.close());
      const ended = await driver.split(opened, file, '#download-zip');
      assert.equal(ended.status, 0, ended.text);
      const sizes = await opened.page.evaluate(async () => {
        const found = [];
        for await (const [name, folder] of (await navigator.storage.getDirectory()).entries()) {
          if (!name.startsWith('archive-split-spool-')) continue;
          for await (const piece of folder.values()) found.push((await piece.getFile()).size);
        }
        return found;
      });
      const written = sizes.filter((size) => size > 0);
      assert.ok(written.length > 1 && written.length <= 8, `the spool's files: ${sizes}`);
      assert.ok(written.reduce((sum, size) => sum + size, 0) > 8 * (32 << 20), `${sizes}`);
    });

    // Firefox carries out only some of a closing tab's removals, which vary from run to run.
    it('leaves at most the piece being written of a spool whose tab is closed mid-run',
      {skip: browserName === 'firefox' && 'Firefox drops some of a closing tab\'s removals'}, async (t) => {
      const file = makeArchive(path.join(freshFolder(t), 'tweets.js'), 100_000);
      const opened = await context.open();
      await (await opened.page.$('#archive')).uploadFile(file);
      await opened.page.waitForFunction(() => !document.querySelector('#download-zip').disabled,
        {timeout: kWait});
      await opened.page.click('#download-zip');
      // Past the first pieces of the spool.
      await opened.page.waitForFunction(() => document.getElementById('progress').value > 50e6,
        {timeout: 60_000, polling: 20});
      await opened.page.close();
      const other = await context.browser.newPage();
      t.after(() => other.close());
      await other.goto(`${context.server.origin}/page.css`);
      const spoolBytes = () => other.evaluate(async () => {
        let bytes = 0;
        const count = async (folder) => {
          for await (const [name, handle] of folder.entries()) {
            if (handle.kind === 'directory') await count(handle);
            else if (name.startsWith('archive-split-spool-') || folder.name.startsWith('archive-split-spool-')) {
              bytes += (await handle.getFile()).size;
            }
          }
        };
        await count(await navigator.storage.getDirectory());
        return bytes;
      });
      // A piece of 32 MiB, and the write that filled it, in the 15 s that the browser is given.
      const kPiece = (32 << 20) + (8 << 20);
      const started = Date.now();
      let left;
      while ((left = await spoolBytes()) > kPiece && Date.now() - started < 15_000) {
        await new Promise((resolve) => setTimeout(resolve, 250));
      }
      assert.ok(left <= kPiece, `${left} bytes of the spool are left`);
    });

    it('ends a run at once on Cancel, says so, and frees its storage', async (t) => {
      const file = largeArchive(t);
      const opened = await context.open();
      t.after(() => opened.page.close());
      await (await opened.page.$('#archive')).uploadFile(file);
      await opened.page.waitForFunction(() => !document.querySelector('#download-zip').disabled,
        {timeout: kWait});
      assert.ok(await opened.page.$eval('#cancel', (button) => button.hidden), 'Cancel shown idle');
      // Cancel is clicked by the page's own script as soon as the first bytes are read.
      await opened.page.evaluate(() => {
        const text = document.getElementById('progress-text');
        new MutationObserver((changes, observer) => {
          if (/^0\.0 of/.test(text.textContent)) return;
          observer.disconnect();
          window.cancelledAt = text.textContent;
          document.getElementById('cancel').click();
        }).observe(text, {childList: true, characterData: true, subtree: true});
        document.getElementById('download-zip').click();
      });
      const ended = await driver.statusOf(opened);
      assert.ok(await opened.page.evaluate(() => window.cancelledAt), 'Cancel was never clicked');
      assert.equal(ended.status, 1, ended.text);
      assert.match(ended.text, /cancelled/);
      assert.ok(!ended.offered, 'a .zip was offered after a Cancel');
      assert.deepEqual(await spools(opened.page), []);
      assert.ok(await opened.page.$eval('#cancel', (button) => button.hidden));
      // The next run goes as any.
      const again = await driver.split(opened, makeArchive(path.join(freshFolder(t), 'tweets.js'), 1200),
        '#download-zip');
      assert.equal(again.status, 0, again.text);
    });

    it('fails a .zip whose spool meets the storage limit, and names it', async (t) => {
      const folder = freshFolder(t);
      const file = makeArchive(path.join(folder, 'tweets.js'), 30_000);
      const limited = await withStorageLimit(t, browserName);
      const ended = await driver.split(limited, file, '#download-zip');
      assert.equal(ended.status, 1, ended.text);
      assert.match(ended.message, /^\?\?\? ERROR: can not write tweets-\d{4}\.js\.\n$/);
      assert.match(ended.advice, /storage this browser gives the page/);
      assert.ok(!ended.offered, 'a .zip was offered after a failed write');
      await noSpoolLeft(limited.page, 'the run failed');
    });

    // One write, one close of a chunk file or the .zip's directory failing as the browser fails
    // them when its storage or the disk is full, each alone: every other call goes through.
    const faults = [
      {case: 'a chunk file\'s write', call: 'write', at: 5, name: 'QuotaExceededError',
        message: /can not write tweets-000\d\.js/, advice: /storage this browser gives the page/},
      {case: 'a chunk file\'s close', call: 'close', at: 2, name: 'Error',
        message: /can not write tweets-0001\.js/, advice: /space left on the disk/},
      {case: 'the .zip\'s directory, the storage full', call: 'finish', at: 1,
        name: 'QuotaExceededError', message: /^$/, advice: /storage this browser gives the page/},
      {case: 'the .zip\'s directory, the disk full', call: 'finish', at: 1, name: 'Error',
        message: /^$/, advice: /space left on the disk/},
      // The sink's own write failing, in the thread that writes the .zip (the writer worker's,
      // where the page has one): told for a chunk file when the failure reaches the split, else
      // for the .zip's directory at its end, never dropped.
      {case: 'the .zip\'s writer, the storage full', call: 'sink', at: 5, name: 'QuotaExceededError',
        message: /^(\?\?\? ERROR: can not write tweets-000\d\.js\.\n)?$/,
        advice: /storage this browser gives the page/},
      {case: 'the .zip\'s writer, the disk full', call: 'sink', at: 20, name: 'Error',
        message: /^(\?\?\? ERROR: can not write tweets-000\d\.js\.\n)?$/,
        advice: /space left on the disk/},
      // The spool's bytes are gathered into larger writes: the last of them, written as the .zip
      // is finished, is checked too.
      {case: 'the spool\'s last write, cut short', call: 'spool', at: 1, name: 'Error',
        message: /^$/, advice: /space left on the disk/},
    ];
    const ways = browserName === 'chromium' ? ['#download-zip', '#save-folder', '#save-zip'] :
      ['#download-zip'];
    for (const way of ways) {
      for (const fault of faults) {
        if (way === '#save-folder' && (fault.call === 'finish' || fault.call === 'sink')) continue;
        // Chromium's spool writes the module's bytes as they come, gathering none.
        if ((way !== '#download-zip' || browserName === 'chromium') && fault.call === 'spool') continue;
        it(`fails a run by ${way} when ${fault.case} fails, and says what filled`, async (t) => {
          const file = makeArchive(path.join(freshFolder(t), 'tweets.js'), 2345);
          const opened = await context.open();
          t.after(() => opened.page.close());
          if (way !== '#download-zip') await driver.useOriginFolder(opened.page);
          await opened.page.evaluate(() => {
            window.showSaveFilePicker = async () => (await navigator.storage.getDirectory())
              .getFileHandle('saved.zip', {create: true});
          });
          await opened.page.evaluate((fault) => {
            const post = Worker.prototype.postMessage;
            Worker.prototype.postMessage = function (message, transfer) {
              return post.call(this, message?.file ? {...message, fault} : message, transfer);
            };
          }, {call: fault.call, at: fault.at, name: fault.name});
          const ended = await driver.split(opened, file, way);
          assert.equal(ended.status, 1, ended.text);
          assert.match(ended.message, fault.message);
          // A picked folder or file is not the browser's storage: what filled is the disk.
          assert.match(ended.advice, way === '#download-zip' ? fault.advice : /space left on the disk/);
          assert.ok(!ended.offered, 'a .zip was offered after a failed write');
          assert.deepEqual(await spools(opened.page), []);
        });
      }
    }

    if (browserName === 'chromium') {
      it('saves the .zip into the picked file, keeping nothing in the browser', async (t) => {
        const folder = freshFolder(t);
        const file = makeArchive(path.join(folder, 'tweets.js'), 2345);
        const native = nativeSplit(folder, 'tweets.js', fs.readFileSync(file));
        const opened = await context.open();
        t.after(() => opened.page.close());
        assert.ok(!(await opened.page.$eval('#save-zip', (button) => button.hidden)));
        await driver.useOriginFolder(opened.page);
        await opened.page.evaluate(() => {
          window.showSaveFilePicker = async ({suggestedName}) => {
            window.suggested = suggestedName;
            return (await navigator.storage.getDirectory()).getFileHandle('saved.zip', {create: true});
          };
          // A spool begun during the run is seen here, however short its life.
          window.spoolsSeen = [];
          const getFileHandle = FileSystemDirectoryHandle.prototype.getFileHandle;
          FileSystemDirectoryHandle.prototype.getFileHandle = function (name, options) {
            if (name.startsWith('archive-split-spool-')) window.spoolsSeen.push(name);
            return getFileHandle.call(this, name, options);
          };
        });
        const ended = await driver.split(opened, file, '#save-zip');
        assert.equal(ended.status, 0, ended.text);
        assert.equal(await opened.page.evaluate(() => window.suggested), 'tweets-chunks.zip');
        assert.match(ended.text, /saved in saved\.zip/);
        const written = await driver.originFolderFiles(opened.page);
        assert.deepEqual([...written.keys()], ['saved.zip'], 'something else is kept');
        const zipFile = path.join(folder, 'saved.zip');
        fs.writeFileSync(zipFile, written.get('saved.zip'));
        assertSameFiles(readZip(zipFile, folder).files, native.chunks);
        assert.deepEqual(await opened.page.evaluate(() => window.spoolsSeen), []);
      });

      it('says what stands in the way of a chunk file written into a folder', async (t) => {
        const file = makeArchive(path.join(freshFolder(t), 'tweets.js'), 2345);
        const opened = await context.open();
        t.after(() => opened.page.close());
        await driver.useOriginFolder(opened.page);
        await opened.page.evaluate(async () => {
          await (await navigator.storage.getDirectory()).getDirectoryHandle('tweets-0001.js', {create: true});
        });
        const ended = await driver.split(opened, file, '#save-folder');
        assert.equal(ended.status, 1, ended.text);
        assert.equal(ended.message, '??? ERROR: can not open tweets-0001.js.\n');
        assert.match(ended.advice, /remove what stands in the way/);
        assert.doesNotMatch(ended.advice, /space left/);
      });

      it('fails a folder whose writes the storage limit refuses', async (t) => {
        const file = makeArchive(path.join(freshFolder(t), 'tweets.js'), 30_000);
        const limited = await withStorageLimit(t, browserName);
        await driver.useOriginFolder(limited.page);
        const ended = await driver.split(limited, file, '#save-folder');
        assert.equal(ended.status, 1, ended.text);
        assert.match(ended.message, /^\?\?\? ERROR: can not write tweets-\d{4}\.js\.\n$/);
        assert.match(ended.advice, /kept in the folder/);
      });
    }
  });
}

// The served page in a browser of its own whose storage for the page is about 10 MB: Chromium's
// quota for the origin set through its protocol, Firefox's through the storage's whole limit
// (a page gets a fifth of it, at least 10 MiB).
async function withStorageLimit(t, browserName) {
  const server = await serve(kPageFolder);
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'archive-split-limited-'));
  const launched = await launch(browserName, downloads, {
    prefs: {'dom.quotaManager.temporaryStorage.fixedLimit': 50 * 1024},
  });
  t.after(async () => {
    await launched.close();
    await server.close();
    fs.rmSync(downloads, {recursive: true, force: true});
  });
  const opened = await driver.openPage(launched.browser, `${server.origin}/`, server.origin);
  if (browserName === 'chromium') {
    const session = await opened.page.createCDPSession();
    await session.send('Storage.overrideQuotaForOrigin', {origin: server.origin, quotaSize: 10 << 20});
  }
  const {quota} = await opened.page.evaluate(() => navigator.storage.estimate());
  if (browserName === 'firefox') assert.ok(quota <= 20 << 20, `the page's storage is ${quota} bytes`);
  return opened;
}
