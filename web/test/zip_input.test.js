// The export's own .zip picked on the page, in Chromium and Firefox ESR: the tweet archives in
// it found by their names under data/, read as they are stored (stored or deflated), each split
// as the native program splits the unpacked entry, and what can not be read told in a sentence.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it} = require('node:test');
const {names} = require('./browsers.js');
const {freshFolder, makeArchive, makeZip, nativeSplit, writeSparseZip, assertSameFiles, readZip} =
  require('./fixtures.js');
const driver = require('./page_driver.js');
const {zipBytes, storedStream} = require('./zip_bytes.js');

const kFourGiB = 2 ** 32;

// An export's other files, around its tweet archives.
const kAround = [
  {name: 'Your archive.html', text: '<!doctype html><title>Your archive</title>'},
  {name: 'data/manifest.js', text: 'window.__THAR_CONFIG = {}', method: 'deflated'},
  {name: 'data/like.js', text: 'window.YTD.like.part0 = [ ]', method: 'deflated'},
  {name: 'data/tweets_media/1-a.jpg', text: '\xff\xd8\xff not really a picture'},
  {name: 'data/tweet-headers.js', text: 'window.YTD.tweet_headers.part0 = [ ]'},
];

// Makes in `folder` the archives that the .zip holds, `archives` of `{entry, records, extra}`:
// each entry's bytes and the native program's split of it, under its file name.
function archivesIn(folder, archives) {
  return archives.map((archive) => {
    const name = path.posix.basename(archive.entry);
    const file = makeArchive(path.join(fs.mkdtempSync(path.join(folder, 'entry-')), name),
      archive.records, archive.extra || []);
    const bytes = fs.readFileSync(file);
    return {...archive, file, bytes, native: nativeSplit(folder, name, bytes)};
  });
}

// What the page is to give for all of `archives` split in the order of their parts.
function together(archives) {
  const chunks = new Map();
  for (const archive of archives) {
    assert.equal(archive.native.status, 0);
    for (const [name, bytes] of archive.native.chunks) chunks.set(name, bytes);
  }
  return {status: 0, message: '', chunks: new Map([...chunks].sort(([a], [b]) => a < b ? -1 : 1))};
}

// The .zip cases that split: the entries of the .zip around its archives, and the archives.
const splitting = [
  {case: 'data/tweets.js deflated', archives: [{entry: 'data/tweets.js', records: 2345, method: 'deflated'}]},
  {case: 'data/tweets.js stored', archives: [{entry: 'data/tweets.js', records: 2345, method: 'stored'}]},
  // The inflated bytes come in blocks of 4 MiB: several full ones, and a short last one.
  {case: 'data/tweets.js deflated, several of the blocks it is read in long',
    archives: [{entry: 'data/tweets.js', records: 10000, method: 'deflated'}]},
  {case: 'two parts, listed out of order, with CR LF',
    archives: [
      {entry: 'data/tweets-part2.js', records: 1200, method: 'deflated', extra: ['--crlf']},
      {entry: 'data/tweets.js', records: 1500, method: 'deflated'},
      {entry: 'data/tweets-part1.js', records: 10, method: 'stored'},
    ],
    order: ['tweets.js', 'tweets-part1.js', 'tweets-part2.js']},
  {case: 'the archive nested one folder deeper',
    archives: [{entry: 'twitter-2024-05-01-abc/data/tweets.js', records: 1001, method: 'deflated'}]},
];

// The .zip cases that fail before anything is split: how the .zip is made from a good one, and
// what the page's sentence must say.
const refused = [
  {case: 'a cut .zip', make: (file) => fs.truncateSync(file, Math.floor(fs.statSync(file).size * 0.6)),
    says: /cut short/},
  {case: 'no tweet archive inside', entries: [{name: 'data/tweet.js', text: 'window.YTD.tweet.part0 = [ ]'}],
    says: /holds no tweet archive: no entry named data\/tweets\.js or data\/tweets-partN\.js/},
  {case: 'an encrypted entry', fault: {encrypted: true}, says: /^tweets\.js can not be read: it is encrypted/},
  {case: 'a compression other than stored and deflate', fault: {method_id: 12},
    says: /^tweets\.js can not be read: it is compressed .* other than .* stored and deflate/},
];

// The .zip cases that the split refuses as a whole before anything is written: two tweet
// archives whose chunk files would share names.
const clashing = [
  {case: 'data/tweets.js in two folders', entries: ['a/data/tweets.js', 'b/data/tweets.js'],
    message: '??? ERROR: a/data/tweets.js and b/data/tweets.js would both write tweets-0000.js.\n'},
  {case: 'data/tweets.js listed twice', entries: ['data/tweets.js', 'data/tweets.js'],
    message: '??? ERROR: data/tweets.js is listed twice, and would write tweets-0000.js twice.\n'},
];

for (const browserName of names) {
  describe(`the export's .zip in ${browserName}`, () => {
    const context = driver.useBrowser(browserName, driver.kPageFolder);

    async function splitZip(t, file, button = '#download-zip') {
      const opened = await context.open();
      t.after(() => opened.page.close());
      const ended = await driver.split(opened, file, button);
      assert.deepEqual(opened.outside, []);
      ended.progress = await opened.page.$eval('#progress', (bar) => [bar.value, bar.max]);
      return {opened, ended};
    }

    for (const zipCase of splitting) {
      it(`splits ${zipCase.case}`, async (t) => {
        const folder = freshFolder(t);
        const archives = archivesIn(folder, zipCase.archives);
        const file = makeZip(path.join(folder, 'twitter-export.zip'), [
          ...kAround,
          ...archives.map((archive) => ({name: archive.entry, file: archive.file, method: archive.method})),
        ]);
        const {ended} = await splitZip(t, file);
        const expected = together(archives);
        await driver.assertSplitLike(t, ended, expected, context.downloads, 'twitter-export-chunks.zip');
        const total = archives.reduce((sum, archive) => sum + archive.bytes.length, 0);
        assert.deepEqual(ended.progress, [total, total]);
        if (zipCase.order) {
          const zip = readZip(path.join(context.downloads, 'twitter-export-chunks.zip'), folder);
          // Each chunk file's archive, by the chunk file's name less its number.
          const parts = zip.entries.map((entry) => zipCase.order.indexOf(entry.name.replace(/-[0-9]+\.js$/, '.js')));
          assert.ok(!parts.includes(-1));
          assert.deepEqual(parts, [...parts].sort(), 'the parts are not in the order of their numbers');
        }
      });
    }

    it('splits a whole tweets.js named as a .zip, which its first bytes say it is not', async (t) => {
      const folder = freshFolder(t);
      const archive = makeArchive(path.join(folder, 'tweets.js'), 2345);
      const file = path.join(folder, 'twitter-export.zip');
      fs.copyFileSync(archive, file);
      const {ended} = await splitZip(t, file);
      await driver.assertSplitLike(t, ended, nativeSplit(folder, 'twitter-export.zip',
        fs.readFileSync(archive)), context.downloads, 'twitter-export-chunks.zip');
    });

    // The inflater is fed small pieces, each once the last one's output is taken: an entry that
    // inflates about 1000 to 1 still comes through whole, in order, in the blocks of the split.
    it('splits a deflated entry that inflates about 1000 to 1', async (t) => {
      const folder = freshFolder(t);
      const one = fs.readFileSync(makeArchive(path.join(folder, 'one.js'), 1), 'latin1');
      // 2500 records, each with a text of 16,000 times one letter: 43 MB, about 70 KB deflated.
      const record = one.slice(one.indexOf('\n') + 1, one.lastIndexOf('\n'))
        .replace(/"full_text" : "[^"]*"/, `"full_text" : "${'a'.repeat(16_000)}"`);
      const text = `${one.slice(0, one.indexOf('\n') + 1)}${Array(2500).fill(record).join(',\n')}\n]`;
      const entryFile = path.join(fs.mkdtempSync(path.join(folder, 'entry-')), 'tweets.js');
      fs.writeFileSync(entryFile, text, 'latin1');
      const bytes = fs.readFileSync(entryFile);
      const file = makeZip(path.join(folder, 'twitter-export.zip'),
        [{name: 'data/tweets.js', file: entryFile, method: 'deflated'}]);
      assert.ok(bytes.length / fs.statSync(file).size > 300, 'the entry does not inflate far enough');
      const {ended} = await splitZip(t, file);
      await driver.assertSplitLike(t, ended, nativeSplit(folder, 'tweets.js', bytes),
        context.downloads, 'twitter-export-chunks.zip');
    });

    it('splits an archive that lies past 4 GiB, behind a stored entry larger than 4 GiB',
      {timeout: 600_000}, async (t) => {
        const folder = freshFolder(t);
        const [archive] = archivesIn(folder, [{entry: 'data/tweets.js', records: 2345}]);
        const file = writeSparseZip(path.join(folder, 'large-export.zip'), [
          {name: 'data/tweets_media/film.mp4', zeros: kFourGiB + 4096},
          {name: 'data/tweets.js', bytes: archive.bytes},
        ]);
        const {ended} = await splitZip(t, file);
        await driver.assertSplitLike(t, ended, together([archive]), context.downloads,
          'large-export-chunks.zip');
      });

    for (const refusal of refused) {
      it(`says why it splits nothing: ${refusal.case}`, async (t) => {
        const folder = freshFolder(t);
        const [archive] = archivesIn(folder, [{entry: 'data/tweets.js', records: 1500}]);
        const file = makeZip(path.join(folder, 'twitter-export.zip'), refusal.entries || [
          ...kAround,
          {name: 'data/tweets.js', file: archive.file, method: 'deflated', ...refusal.fault},
        ]);
        if (refusal.make) refusal.make(file);
        const {ended} = await splitZip(t, file);
        assert.equal(ended.status, 1);
        assert.match(ended.message, refusal.says);
        assert.equal(ended.cause, 'zip');
        assert.equal(ended.message.split(/(?<=\.) /).length, 1, 'more than one sentence');
        assert.ok(!ended.offered);
      });
    }

    for (const method of ['stored', 'deflated']) {
      it(`reports a ${method} entry whose CRC-32 is wrong as the archive's read failure`, async (t) => {
        const folder = freshFolder(t);
        const [archive] = archivesIn(folder, [{entry: 'data/tweets.js', records: 2345}]);
        const file = makeZip(path.join(folder, 'twitter-export.zip'),
          [{name: 'data/tweets.js', file: archive.file, method, crc: true}]);
        const {ended} = await splitZip(t, file);
        assert.equal(ended.status, 1);
        assert.equal(ended.message, '??? ERROR: can not read tweets.js.\n');
        assert.equal(ended.cause, 'reading');
        assert.ok(!ended.offered);
      });
    }

    // A deflated entry whose every byte is there, with its right CRC-32 and size, in a stream
    // that the inflater finds is not whole: the archive's read failure, never its end. The
    // archive fills the page's blocks of 4 MiB exactly (newlines after its end), so that the
    // inflater's verdict comes after the last block, where nothing else would see it.
    const unended = [
      {case: 'ends with a block of no deflate type', stream: (data) => storedStream(data, null, 'damaged')},
      {case: 'never ends', stream: (data) => storedStream(data, null, 'none')},
      {case: 'has bytes after its end', stream: (data) => Buffer.concat([storedStream(data), Buffer.from('x')])},
      {case: 'is whole', stream: (data) => storedStream(data), whole: true},
    ];
    for (const row of unended) {
      it(`reports a deflated entry whose stream ${row.case} ` +
        `${row.whole ? 'split' : 'as the archive\'s read failure'}`, async (t) => {
        const folder = freshFolder(t);
        const archive = fs.readFileSync(makeArchive(path.join(folder, 'tweets.js'), 3000));
        const bytes = Buffer.concat([archive, Buffer.alloc((4 << 20) - archive.length, '\n')]);
        const file = path.join(folder, 'twitter-export.zip');
        fs.writeFileSync(file, zipBytes([{name: 'data/tweets.js', data: bytes, method: 'deflated',
          stream: row.stream(bytes)}]));
        const {ended} = await splitZip(t, file);
        if (row.whole) {
          await driver.assertSplitLike(t, ended, nativeSplit(folder, 'tweets.js', bytes),
            context.downloads, 'twitter-export-chunks.zip');
          return;
        }
        assert.equal(ended.status, 1, ended.text);
        assert.equal(ended.message, '??? ERROR: can not read tweets.js.\n');
        assert.equal(ended.cause, 'reading');
        assert.ok(!ended.offered);
      });
    }

    // The ways out that this browser has: the .zip, and the folder where it can be picked.
    const ways = browserName === 'chromium' ? ['#download-zip', '#save-folder'] : ['#download-zip'];
    for (const clash of clashing) {
      for (const way of ways) {
        it(`refuses ${clash.case} with nothing written (${way})`, async (t) => {
          const folder = freshFolder(t);
          const archives = archivesIn(folder, clash.entries.map((entry, at) =>
            ({entry, records: 1500 + at, method: 'deflated'})));
          const file = makeZip(path.join(folder, 'twitter-export.zip'), [...kAround,
            ...archives.map((archive) => ({name: archive.entry, file: archive.file, method: archive.method}))]);
          const opened = await context.open();
          t.after(() => opened.page.close());
          const seeds = {'tweets-0000.js': 'kept as it was'};
          if (way === '#save-folder') await driver.useOriginFolder(opened.page, seeds);
          const ended = await driver.split(opened, file, way);
          assert.equal(ended.status, 1, ended.text);
          assert.equal(ended.message, clash.message);
          assert.equal(ended.cause, 'job');
          assert.ok(!ended.offered, 'a .zip was offered');
          assert.equal(await opened.page.$eval('#progress', (bar) => bar.value), 0, 'an archive was read');
          if (way === '#save-folder') {
            assertSameFiles(await driver.originFolderFiles(opened.page),
              new Map([['tweets-0000.js', Buffer.from(seeds['tweets-0000.js'])]]));
          } else {
            assert.deepEqual(fs.readdirSync(context.downloads), [], 'something was downloaded');
          }
        });
      }
    }

    it('splits an export that lacks a part, and says so', async (t) => {
      const folder = freshFolder(t);
      const archives = archivesIn(folder, [
        {entry: 'data/tweets-part2.js', records: 10, method: 'stored'},
        {entry: 'data/tweets.js', records: 1500, method: 'deflated'},
      ]);
      const file = makeZip(path.join(folder, 'twitter-export.zip'), [...kAround,
        ...archives.map((archive) => ({name: archive.entry, file: archive.file, method: archive.method}))]);
      const {ended} = await splitZip(t, file);
      assert.equal(ended.status, 0, ended.text);
      assert.equal(ended.note,
        'The export may be incomplete: it holds data/tweets-part2.js but no tweets-part1.js.\n');
      await driver.assertSplitLike(t, ended, together(archives), context.downloads,
        'twitter-export-chunks.zip');
    });

    it('ends the run at a part of several that fails, offering nothing', async (t) => {
      const folder = freshFolder(t);
      const archives = archivesIn(folder, [
        {entry: 'data/tweets.js', records: 1500, method: 'deflated'},
        {entry: 'data/tweets-part1.js', records: 2345, method: 'deflated', crc: true},
        {entry: 'data/tweets-part2.js', records: 10, method: 'stored'},
      ]);
      const file = makeZip(path.join(folder, 'twitter-export.zip'), archives.map((archive) =>
        ({name: archive.entry, file: archive.file, method: archive.method, crc: archive.crc})));
      const {ended} = await splitZip(t, file);
      assert.equal(ended.status, 1, ended.text);
      assert.equal(ended.message, '??? ERROR: can not read tweets-part1.js.\n');
      assert.equal(ended.cause, 'reading');
      assert.ok(!ended.offered, 'a .zip was offered');
    });

    if (browserName === 'chromium') {
      it('writes the chunk files of every part into a folder', async (t) => {
        const folder = freshFolder(t);
        const archives = archivesIn(folder, [
          {entry: 'data/tweets.js', records: 1500, method: 'deflated'},
          {entry: 'data/tweets-part1.js', records: 1200, method: 'deflated'},
        ]);
        const file = makeZip(path.join(folder, 'twitter-export.zip'),
          archives.map((archive) => ({name: archive.entry, file: archive.file, method: archive.method})));
        const opened = await context.open();
        t.after(() => opened.page.close());
        await driver.useOriginFolder(opened.page);
        const ended = await driver.split(opened, file, '#save-folder');
        assert.equal(ended.status, 0, ended.text);
        assertSameFiles(await driver.originFolderFiles(opened.page), together(archives).chunks);
      });

      it('keeps in the folder the chunk files written before a wrong CRC-32', async (t) => {
        const folder = freshFolder(t);
        const [archive] = archivesIn(folder, [{entry: 'data/tweets.js', records: 2345}]);
        const file = makeZip(path.join(folder, 'twitter-export.zip'),
          [{name: 'data/tweets.js', file: archive.file, method: 'deflated', crc: true}]);
        const opened = await context.open();
        t.after(() => opened.page.close());
        await driver.useOriginFolder(opened.page);
        const ended = await driver.split(opened, file, '#save-folder');
        assert.equal(ended.status, 1);
        assert.equal(ended.message, '??? ERROR: can not read tweets.js.\n');
        assert.match(ended.advice, /kept in the folder/);
        assertSameFiles(await driver.originFolderFiles(opened.page), archive.native.chunks);
      });
    }
  });
}
