// The page's words, in Chromium and Firefox ESR: each ending in one plain sentence with the
// command line's message beneath it, names shown as the core's messages show them, the counts of
// what is on disk, the picked file named, and a page that no input widens, on a desktop and on
// a phone. Accessibility: axe-core, injected by the test (the page's own policy stays as it is),
// before, during and after a run; the keyboard alone reaching everything; the focus on the result.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it} = require('node:test');
const {names} = require('./browsers.js');
const {freshFolder, makeArchive, nativeSplit} = require('./fixtures.js');
const driver = require('./page_driver.js');
const {axeViolations} = require('./axe.js');

const {kPageFolder} = driver;
const kDesktop = {width: 1280, height: 800};
const kPhone = {width: 390, height: 844};

// The picture's bytes: a JPEG's start, then bytes that escape as \xHH, 3 KB of them, with no
// line feed: the first line the core shows.
function pictureBytes() {
  const bytes = Buffer.alloc(3000);
  for (let at = 0; at < bytes.length; at++) bytes[at] = (at * 131 + 7) % 256 || 1;
  for (let at = 0; at < bytes.length; at++) if (bytes[at] === 0x0a) bytes[at] = 0xff;
  return Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10]), Buffer.from('JFIF'), bytes]);
}

const kNotTweets = ", not tweets.js: pick tweets.js from the export's data folder, or the export's .zip";
// Files that are not a tweet archive, or not a whole one, each under the name it is picked by,
// and the sentence the page says of it.
const wrongFiles = [
  {case: 'a picture', name: 'photo.jpg', bytes: pictureBytes, advice: `This is a picture${kNotTweets}`},
  {case: 'a PDF', name: 'export.pdf', bytes: () => Buffer.from('%PDF-1.7\n%\xE2\xE3\n1 0 obj\n'),
    advice: `This is a PDF document${kNotTweets}`},
  {case: 'another file of the export', name: 'like.js',
    bytes: () => Buffer.from('window.YTD.like.part0 = [\n  {\n  }\n]'),
    advice: /^like\.js is another file of the export, not its tweets: pick tweets\.js from the same data folder/},
  {case: "an older export's tweet.js", name: 'tweet.js',
    bytes: () => Buffer.from('window.YTD.tweet.part0 = [\n  {\n  }\n]'),
    advice: /^This is the tweet archive of an older export \(tweet\.js\)/},
  {case: 'tweets.js saved with a byte-order mark', name: 'tweets.js',
    bytes: () => Buffer.from('\uFEFFwindow.YTD.tweets.part0 = [\n  {\n  }\n]'),
    advice: /^This file begins with a byte-order mark/},
  {case: 'an empty file', name: 'tweets.js', bytes: () => Buffer.alloc(0),
    advice: /^This file is empty: pick tweets\.js/},
  {case: 'a cut archive', name: 'tweets.js', make: (file) => {
    makeArchive(file, 2345);
    fs.truncateSync(file, 1_700_000);
  }, advice: /^This tweets\.js ends before its last tweet: it was cut short/},
  {case: 'something else', name: 'notes.txt', bytes: () => Buffer.from('shopping list\n'),
    advice: `This is not tweets.js: pick tweets.js from the export's data folder, or the export's .zip`},
];

// Makes `entry`'s file in a folder of its own: its path, and the native program's split of it.
function prepare(folder, entry) {
  const file = path.join(fs.mkdtempSync(path.join(folder, 'picked-')), entry.name);
  if (entry.make) entry.make(file);
  else fs.writeFileSync(file, entry.bytes());
  return {file, native: nativeSplit(folder, entry.name, fs.readFileSync(file))};
}

// Asserts that the page, as it ended, is no wider than its window, and has the focus on the result.
function assertFitsAndFocused(ended) {
  assert.ok(ended.width <= ended.viewport, `the page is ${ended.width} px wide in a window of ${ended.viewport}`);
  assert.equal(ended.focused, 'status', 'the focus is not on the result');
}

const chunkCount = (count) => `${count} ${count === 1 ? 'chunk file' : 'chunk files'}`;

for (const browserName of names) {
  describe(`the page's words in ${browserName}`, () => {
    const context = driver.useBrowser(browserName, kPageFolder);
    const open = async (t, viewport = kDesktop) => {
      const opened = await context.open();
      t.after(() => opened.page.close());
      await opened.page.setViewport(viewport);
      return opened;
    };

    for (const viewport of [kDesktop, kPhone]) {
      for (const entry of wrongFiles) {
        it(`says what ${entry.case} is at ${viewport.width} px, the message beneath`, async (t) => {
          const {file, native} = prepare(freshFolder(t), entry);
          assert.equal(native.status, 1);
          const opened = await open(t, viewport);
          const ended = await driver.split(opened, file, '#download-zip');
          assert.equal(ended.status, 1, ended.text);
          if (typeof entry.advice === 'string') assert.equal(ended.advice, entry.advice);
          else assert.match(ended.advice, entry.advice);
          if (native.message.length <= 300) {
            assert.equal(ended.message, native.message);
          } else {
            // Cut between characters, never inside an escaped byte, and marked as cut.
            assert.ok(ended.message.endsWith('…'), ended.message);
            assert.ok(native.message.startsWith(ended.message.slice(0, -1)));
            assert.match(ended.message.slice(0, -1), /(\\x[0-9A-F]{2}|[^\\])$/);
            assert.ok(ended.message.length <= 301);
          }
          assert.equal(ended.ended, 'stopped');
          assert.match(ended.progress, /^Stopped: .* read; no \.zip was made\.$/);
          assert.ok(!ended.offered);
          assertFitsAndFocused(ended);
        });
      }

      it(`names a .zip whose name holds U+202E as the core does, at ${viewport.width} px`, async (t) => {
        const folder = freshFolder(t);
        const file = path.join(folder, 'export\u202Epiz.zip');
        fs.writeFileSync(file, Buffer.concat([Buffer.from('PK\x03\x04'), Buffer.alloc(200, 0x41)]));
        const opened = await open(t, viewport);
        const ended = await driver.split(opened, file, '#download-zip');
        assert.equal(ended.status, 1);
        assert.equal(ended.picked, 'Picked: export\\xE2\\x80\\xAEpiz.zip, 204 bytes');
        assert.match(ended.message, /^export\\xE2\\x80\\xAEpiz\.zip ends before its table of contents/);
        assert.equal(ended.advice, "Pick the export's .zip as you downloaded it, or tweets.js from its data folder.");
        const shown = await opened.page.evaluate(() => document.body.innerText);
        assert.ok(!shown.includes('\u202E'), 'U+202E is shown as it is');
        assertFitsAndFocused(ended);
      });
    }

    // Successes: the sentence of where the chunk files went and what to do with them, the
    // counts, and the .zip's name.
    const successes = [
      {case: 'three chunk files', name: 'tweets.js', records: 2345, zip: 'tweets-chunks.zip'},
      {case: 'one chunk file', name: 'tweets.js', records: 1000, zip: 'tweets-chunks.zip'},
      {case: 'a name of two dots, its .zip named after the whole name', name: 'tweets.2024.js',
        records: 1200, zip: 'tweets.2024-chunks.zip'},
    ];
    for (const success of successes) {
      it(`says where ${success.case} went and what to do with them`, async (t) => {
        const folder = freshFolder(t);
        const file = makeArchive(path.join(fs.mkdtempSync(path.join(folder, 'picked-')), success.name),
          success.records);
        const native = nativeSplit(folder, success.name, fs.readFileSync(file));
        const opened = await open(t);
        const ended = await driver.split(opened, file, '#download-zip');
        await driver.assertSplitLike(t, ended, native, context.downloads, success.zip);
        const count = chunkCount(native.chunks.size);
        assert.match(ended.done, new RegExp(`^Done: ${count} in ${success.zip.replaceAll('.', '\\.')}, ` +
          'which your browser saves with its downloads'));
        assert.match(ended.next, new RegExp(`^Unpack ${success.zip.replaceAll('.', '\\.')} `));
        assert.equal(ended.link, `Save ${success.zip} again`);
        assert.equal(ended.ended, 'done');
        assert.match(ended.progress, new RegExp(`^Done: .* read, ${count} made\\.$`));
        assertFitsAndFocused(ended);
      });
    }

    it('shows names as the core shows them in every sentence of a success', async (t) => {
      const folder = freshFolder(t);
      const name = 'tw\u202Eeets.js';
      const file = makeArchive(path.join(fs.mkdtempSync(path.join(folder, 'picked-')), name), 3);
      const opened = await open(t, kPhone);
      const ended = await driver.split(opened, file, '#download-zip');
      assert.equal(ended.status, 0, ended.text);
      assert.match(ended.picked, /^Picked: tw\\xE2\\x80\\xAEeets\.js, /);
      assert.match(ended.done, /^Done: 1 chunk file in tw\\xE2\\x80\\xAEeets-chunks\.zip, /);
      assert.equal(ended.link, 'Save tw\\xE2\\x80\\xAEeets-chunks.zip again');
      const shown = await opened.page.evaluate(() => document.body.innerText);
      assert.ok(!shown.includes('\u202E'), 'U+202E is shown as it is');
      assertFitsAndFocused(ended);
    });

    it('names a picked file at once, and a long name does not widen a phone', async (t) => {
      const folder = freshFolder(t);
      const name = `${'averylongnamewithnoplacetobreak'.repeat(7)}tweets.js`;
      const file = makeArchive(path.join(folder, name), 3);
      const opened = await open(t, kPhone);
      await (await opened.page.$('#archive')).uploadFile(file);
      await opened.page.waitForFunction((expected) =>
        document.getElementById('picked').textContent.startsWith(expected), {timeout: 10_000},
      `Picked: ${name}, `);
      const width = await opened.page.evaluate(() => [document.documentElement.scrollWidth, innerWidth]);
      assert.ok(width[0] <= width[1], `the page is ${width[0]} px wide in a window of ${width[1]}`);
    });

    it('names a dropped file, in the picker too, and splits it', async (t) => {
      const opened = await open(t);
      const picked = await opened.page.evaluate(async () => {
        const file = new File(['window.YTD.tweets.part0 = [\n  {\n  }\n]'], 'dropped.js');
        const transfer = new DataTransfer();
        transfer.items.add(file);
        document.getElementById('drop-zone').dispatchEvent(
          new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
        const started = Date.now();
        while (!document.getElementById('picked').textContent.includes('dropped.js') &&
          Date.now() - started < 10_000) {
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        return {text: document.getElementById('picked').textContent,
          input: document.getElementById('archive').files[0]?.name ?? null};
      });
      assert.deepEqual(picked, {text: 'Picked: dropped.js, 37 bytes', input: 'dropped.js'});
      await opened.page.click('#download-zip');
      const ended = await driver.statusOf(opened);
      assert.equal(ended.status, 0, ended.text);
      assert.match(ended.done, /^Done: 1 chunk file in dropped-chunks\.zip/);
    });

    if (browserName === 'chromium') {
      it('counts the chunk files left in the folder after a failure, the partial one included', async (t) => {
        const {file, native} = prepare(freshFolder(t), wrongFiles.find((w) => w.case === 'a cut archive'));
        const opened = await open(t, kPhone);
        await driver.useOriginFolder(opened.page);
        const ended = await driver.split(opened, file, '#save-folder');
        assert.equal(ended.status, 1);
        const left = await driver.originFolderFiles(opened.page);
        assert.equal(left.size, native.chunks.size);
        const count = chunkCount(left.size);
        assert.match(ended.progress, new RegExp(`^Stopped: .* read; ${count} in the folder\\.$`));
        assert.match(ended.advice, new RegExp(`The ${count} written before it stopped are kept in the folder`));
        assert.equal(ended.ended, 'stopped');
        assertFitsAndFocused(ended);
      });

      it('says where the folder page works when it is opened from disk', async (t) => {
        const opened = await driver.openPage(context.browser, `file://${kPageFolder}/index.html`,
          `file://${kPageFolder}`);
        t.after(() => opened.page.close());
        const said = await opened.page.$eval('#advice', (p) => p.textContent);
        assert.match(said, /works only from a web server.*open archive-split\.html/);
        const ended = await driver.split(opened, makeArchive(path.join(freshFolder(t), 'tweets.js'), 3),
          '#download-zip');
        assert.equal(ended.status, 1);
        assert.equal(ended.advice, said);
        assert.doesNotMatch(ended.text, /The page failed/);
      });
    }

    it('is reached by the keyboard alone, and puts the focus on the result', async (t) => {
      const file = makeArchive(path.join(freshFolder(t), 'tweets.js'), 1200);
      const opened = await open(t);
      const {page} = opened;
      await (await page.$('#archive')).uploadFile(file);
      await page.waitForFunction(() => !document.querySelector('#download-zip').disabled, {timeout: 10_000});
      const reached = [];
      await page.evaluate(() => document.activeElement?.blur());
      for (let press = 0; press < 8 && !reached.includes('download-zip'); press++) {
        await page.keyboard.press('Tab');
        reached.push(await page.evaluate(() => document.activeElement?.id ?? ''));
      }
      // Chromium alone has the pickers of a folder and of a file to save in.
      const expected = browserName === 'chromium' ?
        ['archive', 'save-folder', 'save-zip', 'download-zip'] : ['archive', 'download-zip'];
      assert.deepEqual(reached.filter((id) => id !== ''), expected);
      await page.keyboard.press('Enter');
      const ended = await driver.statusOf(opened);
      assert.equal(ended.status, 0, ended.text);
      assert.equal(ended.focused, 'status');
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'zip-link');
    });

    it('has no accessibility violation before, during and after a run', async (t) => {
      const folder = freshFolder(t);
      const large = makeArchive(path.join(folder, 'tweets.js'), 200_000);
      const picture = path.join(folder, 'photo.jpg');
      fs.writeFileSync(picture, pictureBytes());
      const opened = await open(t);
      const {page} = opened;
      const role = await page.$eval('#status', (s) => [s.getAttribute('role'), s.getAttribute('aria-live')]);
      assert.deepEqual(role, ['status', 'polite']);
      const seen = {};
      seen.before = await axeViolations(page);
      await (await page.$('#archive')).uploadFile(large);
      await page.waitForFunction(() => document.getElementById('picked').textContent.includes('tweets.js'),
        {timeout: 10_000});
      seen.picked = await axeViolations(page);
      await page.click('#download-zip');
      await page.waitForFunction(() => document.getElementById('progress-text').textContent !== '',
        {timeout: 10_000});
      seen.during = await axeViolations(page);
      const stillRunning = await page.$eval('#status', (s) => s.dataset.status === undefined);
      const ended = await driver.statusOf(opened);
      assert.equal(ended.status, 0, ended.text);
      seen.done = await axeViolations(page);
      await (await page.$('#archive')).uploadFile(picture);
      await page.waitForFunction(() => document.getElementById('picked').textContent.includes('photo.jpg'),
        {timeout: 10_000});
      await page.click('#download-zip');
      assert.equal((await driver.statusOf(opened)).status, 1);
      seen.failed = await axeViolations(page);
      assert.deepEqual(seen, {before: [], picked: [], during: [], done: [], failed: []});
      assert.ok(stillRunning, 'the run ended before the check made during it had ended');
    });
  });
}
