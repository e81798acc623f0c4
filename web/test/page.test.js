// The page in Chromium and Firefox ESR, served from the build's folder: every archive split as
// the native program splits it, its chunk files in the downloaded .zip or in a folder, and its
// failures told with the command line's own message.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it} = require('node:test');
const {names} = require('./browsers.js');
const {freshFolder, makeArchive, nativeSplit, assertSameFiles} = require('./fixtures.js');
const driver = require('./page_driver.js');

const {kPageFolder} = driver;
const kSingleFile = path.join(path.dirname(kPageFolder), 'archive-split.html');

// The archives, each under the name it is picked by, as a test makes them in its folder.
const kHeader = 'window.YTD.tweets.part0 = [\n';

// Records of every length up to 80 bytes, some with a brace in their text: the module's search
// for the next brace meets the separator's, and the others, at every place of its groups of 16
// bytes and of 64.
function everyPlaceArchive(file) {
  const records = [];
  for (let index = 0; index < 2345; index++) {
    const text = [...'x'.repeat(index % 80)];
    if (index % 3 === 0 && text.length > 0) text[(index * 7) % text.length] = '}';
    records.push(`  {\n    "text" : "${text.join('')}"\n`);
  }
  fs.writeFileSync(file, `${kHeader}${records.join('  },\n')}  }\n]\n`);
}
const archives = [
  {case: 'the sample archive: three chunk files', name: 'tweets.js',
    make: (file) => makeArchive(file, 2345)},
  {case: 'CR LF line ends', name: 'tweets.js', make: (file) => makeArchive(file, 2345, ['--crlf'])},
  {case: 'exactly one full chunk file', name: 'tweets.js', make: (file) => makeArchive(file, 1000)},
  // 38 MB: more blocks than the reader has in flight at once (4 of 4 MiB).
  {case: 'an archive of many blocks', name: 'tweets.js', make: (file) => makeArchive(file, 30_000)},
  {case: 'separators and braces at every place of a scan\'s group', name: 'tweets.js',
    make: everyPlaceArchive},
  {case: 'an empty array', name: 'tweets.js',
    make: (file) => fs.writeFileSync(file, 'window.YTD.tweets.part0 = []')},
  {case: 'a cut archive', name: 'tweets.js', make: (file) => {
    makeArchive(file, 2345);
    fs.truncateSync(file, 1_700_000);
  }, cause: 'format'},
  {case: 'an unknown format: tweet.js of an older export', name: 'tweet.js',
    make: (file) => fs.writeFileSync(file, 'window.YTD.tweet.part0 = [\n  {\n  }\n]'), cause: 'format'},
  {case: 'an empty file', name: 'tweets.js', make: (file) => fs.writeFileSync(file, ''),
    cause: 'reading'},
  {case: 'a part of a large export', name: 'tweets-part1.js',
    make: (file) => fs.writeFileSync(file, `${kHeader.replace('part0', 'part1')}  {\n  }\n]`)},
];

// Makes the archive of `archive` in `folder`: its path, and the native program's split of it.
function prepare(folder, archive) {
  const file = path.join(folder, 'picked', archive.name);
  fs.mkdirSync(path.dirname(file));
  archive.make(file);
  return {file, native: nativeSplit(folder, archive.name, fs.readFileSync(file))};
}

for (const browserName of names) {
  describe(`the page in ${browserName}`, () => {
    const context = driver.useBrowser(browserName, kPageFolder);
    const open = () => context.open();

    for (const archive of archives) {
      it(`downloads the .zip of ${archive.case}`, async (t) => {
        const {file, native} = prepare(freshFolder(t), archive);
        const opened = await open();
        t.after(() => opened.page.close());
        const ended = await driver.split(opened, file, '#download-zip');
        await driver.assertSplitLike(t, ended, native, context.downloads,
          `${archive.name.replace(/\.js$/, '')}-chunks.zip`);
        // Why it failed, as the split tells the page.
        assert.equal(ended.cause, archive.cause ?? null);
        // A file picked alone is no export's part: no part of it is missing.
        assert.equal(ended.note, '');
        assert.deepEqual(opened.outside, []);
      });
    }

    it('reports a file that can not be read any more as the command line reports it', async (t) => {
      const folder = freshFolder(t);
      const file = makeArchive(path.join(folder, 'tweets.js'), 2345);
      const opened = await open();
      t.after(() => opened.page.close());
      await (await opened.page.$('#archive')).uploadFile(file);
      await opened.page.waitForFunction(() => !document.querySelector('#download-zip').disabled,
        {timeout: 10_000});
      fs.rmSync(file);
      await opened.page.click('#download-zip');
      const ended = await driver.statusOf(opened);
      assert.equal(ended.status, 1);
      assert.equal(ended.message, '??? ERROR: can not read tweets.js.\n');
      // Chromium gives a file gone from disk as empty, Firefox fails its reads: the same message.
      assert.ok(ended.advice.length > 0);
      assert.ok(!ended.offered);
    });

    it('fails a file cut short after it was picked as a failed read, not as a cut archive', async (t) => {
      const folder = freshFolder(t);
      const file = makeArchive(path.join(folder, 'tweets.js'), 30_000);
      const opened = await open();
      t.after(() => opened.page.close());
      await (await opened.page.$('#archive')).uploadFile(file);
      await opened.page.waitForFunction(() => !document.querySelector('#download-zip').disabled,
        {timeout: 10_000});
      // Past the blocks that the reader has in flight at the start.
      fs.truncateSync(file, 20_000_000);
      await opened.page.click('#download-zip');
      const ended = await driver.statusOf(opened);
      assert.equal(ended.status, 1);
      assert.equal(ended.message, '??? ERROR: can not read tweets.js.\n');
      assert.doesNotMatch(ended.advice, /cut short/);
      assert.ok(!ended.offered);
    });

    it('says that nothing leaves the machine, and allows nothing else to be reached', async (t) => {
      const opened = await open();
      t.after(() => opened.page.close());
      const policy = await opened.page.$eval('meta[http-equiv="Content-Security-Policy"]',
        (meta) => meta.content);
      assert.equal(policy, "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'");
      assert.match(await opened.page.$eval('#privacy', (p) => p.textContent), /nothing is uploaded/);
      const blocked = await opened.page.evaluate(() => fetch('http://192.0.2.1/').then(() => false, () => true));
      assert.ok(blocked, 'a fetch outside the page was let through');
    });

    it('enables its buttons once a file is picked', async (t) => {
      const opened = await open();
      t.after(() => opened.page.close());
      assert.ok(await opened.page.$eval('#download-zip', (button) => button.disabled));
      const folder = freshFolder(t);
      await (await opened.page.$('#archive')).uploadFile(makeArchive(path.join(folder, 'tweets.js'), 3));
      await opened.page.waitForFunction(() => !document.querySelector('#download-zip').disabled,
        {timeout: 10_000});
    });

    if (browserName === 'chromium') {
      it('writes into a folder: chunk files emptied and rewritten, other files kept', async (t) => {
        const folder = freshFolder(t);
        const {file, native} = prepare(folder, archives[0]);
        const opened = await open();
        t.after(() => opened.page.close());
        const longer = 'x'.repeat(3_000_000);
        await driver.useOriginFolder(opened.page, {'tweets-0001.js': longer, 'notes.txt': 'mine'});
        const ended = await driver.split(opened, file, '#save-folder');
        assert.equal(ended.status, 0, ended.text);
        const written = await driver.originFolderFiles(opened.page);
        assert.equal(written.get('notes.txt').toString(), 'mine');
        written.delete('notes.txt');
        assertSameFiles(written, native.chunks);
        assert.deepEqual(opened.outside, []);
      });

      it('keeps in the folder the chunk files written before a failure, and says so', async (t) => {
        const folder = freshFolder(t);
        const {file, native} = prepare(folder, archives.find((a) => a.case === 'a cut archive'));
        const opened = await open();
        t.after(() => opened.page.close());
        await driver.useOriginFolder(opened.page);
        const ended = await driver.split(opened, file, '#save-folder');
        assert.equal(ended.status, 1);
        assert.equal(ended.message, native.message);
        assert.match(ended.advice, /kept in the folder/);
        assert.ok(native.chunks.size >= 2);
        assertSameFiles(await driver.originFolderFiles(opened.page), native.chunks);
      });
    } else {
      it('hides the folder where the browser has no folder picker', async (t) => {
        const opened = await open();
        t.after(() => opened.page.close());
        assert.ok(await opened.page.$eval('#save-folder', (button) => button.hidden));
      });
    }

    // The names of the spools in the Origin Private File System's root.
    const spools = (page) => page.evaluate(async () => {
      const names = [];
      for await (const name of (await navigator.storage.getDirectory()).keys()) {
        if (name.startsWith('archive-split-spool-')) names.push(name);
      }
      return names;
    });

    it('removes on the next visit the spool of a tab closed during its run', async (t) => {
      const opened = await open();
      t.after(() => opened.page.close());
      await opened.page.evaluate(async () => {
        const root = await navigator.storage.getDirectory();
        const left = await root.getFileHandle('archive-split-spool-1-left.zip.part', {create: true});
        const writable = await left.createWritable();
        await writable.write('the start of a .zip');
        await writable.close();
      });
      await opened.page.reload();
      await opened.page.waitForFunction(async () => {
        for await (const name of (await navigator.storage.getDirectory()).keys()) {
          if (name === 'archive-split-spool-1-left.zip.part') return false;
        }
        return true;
      }, {timeout: 10_000, polling: 100});
    });

    it('removes the spool of the .zip offered before once the next run starts', async (t) => {
      const folder = freshFolder(t);
      const file = makeArchive(path.join(folder, 'tweets.js'), 1200);
      const opened = await open();
      t.after(() => opened.page.close());
      assert.equal((await driver.split(opened, file, '#download-zip')).status, 0);
      const first = await spools(opened.page);
      assert.equal(first.length, 1, 'the offered .zip is not spooled');
      assert.equal((await driver.split(opened, file, '#download-zip')).status, 0);
      const second = await spools(opened.page);
      assert.equal(second.length, 1);
      assert.notEqual(second[0], first[0]);
    });

    it('runs as the single file opened from disk', async (t) => {
      const {file, native} = prepare(freshFolder(t), archives[0]);
      const opened = await driver.openPage(context.browser, `file://${kSingleFile}`,
        `file://${path.dirname(kSingleFile)}`);
      t.after(() => opened.page.close());
      const ended = await driver.split(opened, file, '#download-zip');
      t.diagnostic(`from file://, the .zip was ${ended.spooled === 'true' ? 'spooled in the Origin Private File System' : 'held in memory'}`);
      await driver.assertSplitLike(t, ended, native, context.downloads, 'tweets-chunks.zip');
      assert.deepEqual(opened.outside, []);
    });
  });
}
