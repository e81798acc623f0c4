// The page: the picked file, the two ways out, the progress and the status. The split itself,
// its rules and its messages are the WebAssembly module's, run in the worker.
'use strict';
(() => {
  const kSpoolPrefix = 'archive-split-spool-';
  const kSpoolSuffix = '.zip.part';
  // The worker's, which spools the .zip in pieces of this size or larger.
  const kSpoolPieceSize = 32 << 20;
  // How much of the picked file's start the module is shown to tell what kind of file it is.
  const kHeadSize = 512;
  // The most of the command line's message that the page shows: a first line of 511 bytes
  // shown with every byte escaped is about 2 KB, and tells a person nothing more.
  const kLongestMessage = 300;
  // Said where the browser lets neither the page's worker nor the page read a file, opened from
  // disk. (WebKit lets the page read it, and the page then reads it for the worker.)
  const kUnreadableHere = 'This browser lets no page opened from disk read a file: open the page from its web site instead, or open this file in Firefox, Chrome or Edge.';
  // Said where the browser refuses the page's worker: the folder's page opened from disk.
  const kNoWorker = 'This copy of the page works only from a web server, and this browser refuses it from disk: open archive-split.html, the page in one file, or put this folder on a web server.';

  const archiveInput = document.getElementById('archive');
  const dropZone = document.getElementById('drop-zone');
  const saveFolder = document.getElementById('save-folder');
  const saveZip = document.getElementById('save-zip');
  const downloadZip = document.getElementById('download-zip');
  const cancel = document.getElementById('cancel');
  const progress = document.getElementById('progress');
  const progressText = document.getElementById('progress-text');
  const progressLine = document.getElementById('progress-line');
  const status = document.getElementById('status');
  const pickedText = document.getElementById('picked');

  const canPickFolder = typeof window.showDirectoryPicker === 'function';
  saveFolder.hidden = !canPickFolder;
  // Where the browser lets the page write a file the user picks, the .zip goes straight into it,
  // and nothing of it is kept in the browser's storage.
  saveZip.hidden = typeof window.showSaveFilePicker !== 'function';

  let picked = null;
  // What the module said of the picked file: its name as the page's sentences show it, the
  // kind of file its first bytes make it, and the name of its .zip, shown the same way.
  let described = null;
  let running = false;
  let spool = null;  // {name, release, url}: the .zip offered last
  let stopRun = null;  // ends the run going on at once: its workers stopped

  const megabytes = (bytes) => (bytes / 1e6).toFixed(bytes < 1e7 ? 1 : 0);
  const size = (bytes) => bytes < 1000 ? `${bytes} ${bytes === 1 ? 'byte' : 'bytes'}` :
    bytes < 1e6 ? `${Math.round(bytes / 1000)} kB` : `${megabytes(bytes)} MB`;
  const chunkFiles = (count) => `${count} ${count === 1 ? 'chunk file' : 'chunk files'}`;
  // The .zip is named after the picked file, its last extension replaced: tweets.2024.js gives
  // tweets.2024-chunks.zip, so that .zip files of two archives picked in turn keep apart.
  const zipNameOf = (name) => `${name.replace(/\.[^.]*$/, '') || name}-chunks.zip`;

  function setButtons() {
    saveFolder.disabled = running || picked === null;
    saveZip.disabled = running || picked === null;
    downloadZip.disabled = running || picked === null;
    cancel.hidden = !running;
    archiveInput.disabled = running;
  }

  // Asks `worker`'s module how the page names the picked file and what kind of file it is.
  let lastDescribe = 0;
  async function describe(worker, file) {
    const id = ++lastDescribe;
    let pageReads = true;
    const head = await file.slice(0, kHeadSize).arrayBuffer().catch(() => {
      pageReads = false;
      return new ArrayBuffer(0);
    });
    if (id !== lastDescribe || worker === null) return;
    worker.described = new Promise((resolve) => { worker.onDescribed = resolve; });
    worker.postMessage({type: 'describe', id, file, head}, [head]);
    const answer = await worker.described;
    if (answer.id !== lastDescribe) return;
    // Where the worker may not read the file and the page may, the page reads it for the worker.
    described = {shown: answer.shown, kind: answer.kind, zipShown: zipNameOf(answer.shown),
      readForWorker: !answer.readable && pageReads,
      unreadableHere: !answer.readable && !pageReads && location.protocol === 'file:'};
    pickedText.textContent = `Picked: ${described.shown}, ${size(file.size)}`;
    if (described.unreadableHere) {
      status.replaceChildren(Object.assign(document.createElement('p'), {id: 'advice', textContent: kUnreadableHere}));
    }
  }

  // The description of the file picked last, asked of the worker that will split it.
  let describing = Promise.resolve();

  function pick(file) {
    picked = file || null;
    described = null;
    pickedText.textContent = picked ? `Picked: a file of ${size(picked.size)}` : '';
    setButtons();
    if (picked) describing = describe(nextWorker, picked);
  }

  archiveInput.addEventListener('change', () => pick(archiveInput.files[0]));
  for (const name of ['dragenter', 'dragover']) {
    dropZone.addEventListener(name, (event) => {
      event.preventDefault();
      dropZone.classList.add('dragging');
    });
  }
  dropZone.addEventListener('dragleave', () => dropZone.classList.remove('dragging'));
  dropZone.addEventListener('drop', (event) => {
    event.preventDefault();
    dropZone.classList.remove('dragging');
    if (running || event.dataTransfer.files.length === 0) return;
    // The picker then names the dropped file as it names a picked one.
    try {
      archiveInput.files = event.dataTransfer.files;
    } catch {
      // a browser that keeps the picker's files to itself: the line below it names the file
    }
    pick(event.dataTransfer.files[0]);
  });

  async function spoolFolder() {
    try {
      return await navigator.storage.getDirectory();
    } catch {
      return null;  // no Origin Private File System here (a page opened from disk, say)
    }
  }
  // The spools' folder at hand from the start: a tab that is closing waits for nothing, so a
  // spool's removal is asked for there in one call.
  let spoolRoot = null;
  spoolFolder().then((root) => { spoolRoot = root; });

  // Spools of earlier visits whose tab was closed before they were removed: no tab holds their
  // lock any more.
  async function removeLeftSpools() {
    const root = await spoolFolder();
    if (!root || !navigator.locks) return;
    for await (const name of root.keys()) {
      if (!name.startsWith(kSpoolPrefix) || !name.endsWith(kSpoolSuffix)) continue;
      await navigator.locks.request(name, {ifAvailable: true}, async (lock) => {
        if (lock) await root.removeEntry(name, {recursive: true}).catch(() => {});
      });
    }
  }

  // Removes the spool; a worker just stopped may hold it for a moment longer, so its removal is
  // tried again for a few seconds.
  async function removeSpool() {
    if (!spool) return;
    const {name, release, url} = spool;
    spool = null;
    if (url) URL.revokeObjectURL(url);
    const root = await spoolFolder();
    for (let tries = 0; root && tries < 50; tries++) {
      try {
        await root.removeEntry(name, {recursive: true});
        break;
      } catch (error) {
        if (error.name === 'NotFoundError') break;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
    release();
  }

  // A spool of this tab's own, locked for as long as it is kept: a folder that the worker writes
  // the .zip into piece by piece (none where there is no Origin Private File System). `pieces`
  // is as many as it may hold for an archive of `size` bytes.
  async function newSpool(size) {
    const name = `${kSpoolPrefix}${Date.now()}-${Math.random().toString(36).slice(2)}${kSpoolSuffix}`;
    let release = () => {};
    if (navigator.locks) {
      await new Promise((locked) => {
        navigator.locks.request(name, () => new Promise((done) => {
          release = done;
          locked();
        }));
      });
    }
    const root = await spoolFolder();
    const folder = root ? await root.getDirectoryHandle(name, {create: true}).catch(() => null) :
      null;
    return {name, release, url: null, folder, pieces: Math.ceil(size / kSpoolPieceSize) + 2};
  }

  // The single file's workers are started from their inlined source, at a URL kept for as long
  // as the page: the split's worker starts its own reader and writer from it too.
  let inlinedWorkerUrl = null;
  function newWorker(name) {
    const inlined = document.getElementById('worker-source');
    if (!inlined) return new Worker('worker.js', {name});
    inlinedWorkerUrl ??= URL.createObjectURL(new Blob([inlined.textContent],
      {type: 'text/javascript'}));
    return new Worker(inlinedWorkerUrl, {name});
  }

  // A worker is started with the page, its module made ready before the click; each run has a
  // worker of its own, ended with it, and the next one is started at once.
  // A browser may refuse a worker to a page opened from disk; the run then says so.
  // The split's worker starts two workers of its own, ended with it: a reader of the archive's
  // next blocks and a writer of the .zip, each going on while the split goes on.
  const startWorker = () => {
    let worker;
    try {
      worker = newWorker('archive-split');
    } catch {
      return null;
    }
    worker.onmessage = ({data}) => {
      if (data.type === 'described') worker.onDescribed?.(data);
    };
    return worker;
  };
  let nextWorker = startWorker();

  let lastTotal = 0;  // the bytes of the run's archives
  function showProgress(done, total, written) {
    lastTotal = total;
    progress.max = Math.max(total, 1);
    progress.value = done;
    progressText.textContent = `${megabytes(done)} of ${megabytes(total)} MB read, ${chunkFiles(written)} written`;
  }

  // The progress at the run's end: whether it succeeded, and what is on disk, partial chunk
  // files included.
  function showProgressEnd(result, toFolder) {
    progressLine.dataset.ended = result.status === 0 ? 'done' : 'stopped';
    const read = `${size(progress.value)} of ${size(lastTotal)} read`;
    if (result.status === 0) {
      progress.value = progress.max;
      progressText.textContent = `Done: ${read}, ${chunkFiles(result.written)} made.`;
    } else {
      progressText.textContent = `Stopped: ${read}; ` + (toFolder ?
        `${chunkFiles(result.written)} in the folder.` : 'no .zip was made.');
    }
  }

  // Why a run failed: the split's own cause ("reading", "writing", "chunk-opening", "job"...),
  // or the page's ("zip", "page", "cancelled", "no-worker").
  const causeOf = (result) => result.cause ?? result.side ?? 'format';

  // What a file that is not a tweet archive is, by the kind the module found.
  const notTweets = (what) => `This is ${what}, not tweets.js: pick tweets.js from the export's data folder, or the export's .zip`;
  const kKindAdvice = {
    'picture': notTweets('a picture'),
    'video': notTweets('a video'),
    'pdf': notTweets('a PDF document'),
    'zip': 'This is a .zip, but its tweet archive could not be read: pick the export\'s .zip as you downloaded it, or tweets.js from its data folder.',
    'other-export-file': (shown) => `${shown} is another file of the export, not its tweets: pick tweets.js from the same data folder, or the export's .zip.`,
    'older-tweet-archive': 'This is the tweet archive of an older export (tweet.js), which is laid out otherwise: download a new export of your data, and pick its .zip or its tweets.js.',
    'byte-order-mark': 'This file begins with a byte-order mark, which an editor adds on saving: take tweets.js from the export again, or save it again without the mark (as UTF-8 without BOM).',
    'empty': 'This file is empty: pick tweets.js from the export\'s data folder again, or download the export again.',
    'tweet-archive': 'This tweets.js ends before its last tweet: it was cut short, most likely while it was downloaded. Download the export again, and pick its .zip or its tweets.js.',
    'unknown': 'This is not tweets.js: pick tweets.js from the export\'s data folder, or the export\'s .zip',
  };

  // One plain sentence on what happened and what to do, by the failure's cause and the kind
  // of the picked file; `filled` tells, for a failed write, what filled: the browser's storage
  // for the page, or the disk.
  function advice(cause, kind, shown, toFolder, written, filled) {
    const kept = toFolder && written > 0 ?
      ` The ${chunkFiles(written)} written before it stopped are kept in the folder, as the command line keeps them; the last may hold only part of its tweets.` :
      '';
    switch (cause) {
      case 'opening':
      case 'reading':
        if (kind === 'empty') return kKindAdvice.empty;
        return 'The file could not be read to its end: pick it again, or copy it to this device\'s own storage and pick the copy.' + kept;
      case 'writing':
        if (filled === 'storage') {
          return 'The .zip did not fit in the storage this browser gives the page (its limit is in the README): save the .zip into a file instead, or use the command line.';
        }
        return 'The chunk files could not be written: check the space left on the disk, then start again.' + kept;
      case 'chunk-opening':
        return 'A chunk file could not be opened: remove what stands in the way under its name (a folder, or a file you may not write), then start again.' + kept;
      case 'cancelled':
        return 'The split was cancelled: nothing of it is kept in the browser.' + kept;
      case 'memory':
        return 'The page ran short of memory: close other tabs or programs, then start again.' + kept;
      case 'zip':
        return 'Pick the export\'s .zip as you downloaded it, or tweets.js from its data folder.';
      case 'job':
        return 'The tweet archives in this .zip can not be split together, as the message below says: unpack the .zip, and pick each archive on its own.';
      case 'name':
        return 'This file\'s name begins with ".", which leaves nothing to name the chunk files after: rename it tweets.js and pick it again.';
      case 'page':
        return 'The page failed: reload it and start again.' + kept;
      case 'no-worker':
        return kNoWorker;
      case 'format':
      case 'archive':
      default: {
        const said = kKindAdvice[kind] ?? kKindAdvice.unknown;
        return (typeof said === 'function' ? said(shown) : said) + kept;
      }
    }
  }

  // The command line's message, at most kLongestMessage characters of it: cut between
  // characters, never inside an escaped byte (\xHH).
  function shortened(message) {
    const characters = Array.from(message);
    if (characters.length <= kLongestMessage) return message;
    return characters.slice(0, kLongestMessage).join('').replace(/\\(x[0-9A-F]?)?$/, '') + '…';
  }

  function showEnd(result, toFolder, zipShown) {
    status.replaceChildren();
    showProgressEnd(result, toFolder);
    if (result.status !== 0) {
      const what = document.createElement('p');
      what.id = 'advice';
      what.textContent = described?.unreadableHere ? kUnreadableHere :
        advice(causeOf(result), described?.kind, described?.shown ?? 'This file', toFolder,
          result.written, result.filled);
      status.append(what);
      if (result.message) {
        const message = document.createElement('pre');
        message.id = 'message';
        message.textContent = shortened(result.message);
        status.append(message);
      }
      return;
    }
    const done = document.createElement('p');
    done.id = 'done';
    const next = document.createElement('p');
    next.id = 'next';
    if (result.saved) {
      done.textContent = `Done: ${chunkFiles(result.written)} saved in ${zipShown}, the file you picked.`;
      next.textContent = `Unpack ${zipShown} (double-click it, or "Extract All" on Windows) and give its chunk files, one by one or all together, to whatever could not take the whole tweets.js: each holds at most 1000 tweets.`;
    } else if (toFolder) {
      done.textContent = `Done: ${chunkFiles(result.written)} written into the folder you picked.`;
      next.textContent = 'Give them, one by one or all together, to whatever could not take the whole tweets.js: each holds at most 1000 tweets and is laid out like tweets.js itself.';
    } else {
      done.textContent = `Done: ${chunkFiles(result.written)} in ${zipShown}, which your browser saves with its downloads (in the Downloads folder, unless it asks where).`;
      next.textContent = `Unpack ${zipShown} (double-click it, or "Extract All" on Windows) and give its chunk files, one by one or all together, to whatever could not take the whole tweets.js: each holds at most 1000 tweets.`;
    }
    status.append(done, next);
    // The split's own sentence on what it did, such as a part that the export lacks.
    if (result.message) {
      const note = document.createElement('p');
      note.id = 'note';
      note.textContent = result.message;
      status.append(note);
    }
  }

  // The spooled .zip: its pieces one after the other.
  async function spooledZip(folder, pieces) {
    const files = [];
    for (let piece = 0; piece < pieces; piece++) {
      files.push(await (await folder.getFileHandle(String(piece))).getFile());
    }
    return new Blob(files, {type: 'application/zip'});
  }

  function offer(file, zipName, zipShown) {
    const url = URL.createObjectURL(file);
    if (spool) spool.url = url;
    const link = document.createElement('a');
    link.id = 'zip-link';
    link.href = url;
    link.download = zipName;
    link.textContent = `Save ${zipShown} again`;
    // The .zip itself, for a script that drives the page where downloads can not be watched.
    window.archiveSplitOffered = file;
    status.append(link);
    link.click();
  }

  // The run of `request` in `worker`: how it ended, the progress shown meanwhile. `stopRun`
  // ends it at once (a Cancel, or the tab closing), as cancelled.
  function runIn(worker, request) {
    return new Promise((resolve) => {
      let written = 0;
      worker.onmessage = ({data}) => {
        if (data.type === 'progress') {
          written = data.written;
          showProgress(data.done, data.total, data.written);
        } else if (data.type === 'end') {
          resolve(data);
        }
      };
      worker.onerror = (event) => {
        event.preventDefault();
        resolve({status: 1, message: String(event.message || 'the worker failed'), side: 'page',
          written: 0});
      };
      stopRun = () => {
        worker.terminate();
        resolve({status: 1, message: '', side: 'cancelled', written});
      };
      worker.postMessage(request, request.pageReads ? [request.pageReads] : []);
    });
  }

  // The page's side of reading `file` for a worker that may not read it: each range asked for
  // through the channel's `port` is read and its bytes handed over, or its failure told.
  function readFor(port, file) {
    port.onmessage = ({data: {id, begin, end}}) => {
      file.slice(begin, end).arrayBuffer().then((buffer) => port.postMessage({id, buffer}, [buffer]),
        () => port.postMessage({id, failed: true}));
    };
  }

  // From the click to the end: `clicked` is when the click came, before any folder or file was
  // picked. The chunk files go into `folder`, or as one .zip into the file `saveTo`, or else
  // into a .zip offered for download.
  async function run({folder = null, saveTo = null}, clicked) {
    running = true;
    setButtons();
    status.replaceChildren();
    delete status.dataset.status;
    delete progressLine.dataset.ended;
    delete status.dataset.cause;
    await removeSpool();
    const file = picked;
    const zipName = saveTo ? saveTo.name : zipNameOf(file.name);
    const toFolder = folder !== null;
    const offered = !toFolder && !saveTo;
    if (offered) spool = await newSpool(file.size);
    showProgress(0, file.size, 0);
    const worker = nextWorker;
    await describing;
    const zipShown = saveTo ? saveTo.name : described?.zipShown ?? 'the .zip';
    const request = {file, folder, saveTo, spool: spool ? spool.folder : null};
    const reads = described?.readForWorker ? new MessageChannel() : null;
    if (reads) {
      readFor(reads.port1, file);
      request.pageReads = reads.port2;
    }
    const result = worker === null ? {status: 1, cause: 'no-worker', written: 0, message: ''} :
      await runIn(worker, request);
    reads?.port1.close();
    stopRun = null;
    if (worker) {
      worker.terminate();
    }
    nextWorker = startWorker();
    // A failed or cancelled run's spool is gone before the page says so.
    if (result.status !== 0) await removeSpool();
    showEnd(result, toFolder, zipShown);
    // Why the run failed, as the split or the page tells it ("reading", "writing", "job"...).
    if (result.status !== 0) status.dataset.cause = result.cause ?? result.side ?? '';
    // How long the split took in the worker, and from the click on, for the benchmark.
    status.dataset.splitMilliseconds = String(Math.round(result.milliseconds || 0));
    if (offered && result.status === 0) {
      status.dataset.spooled = String(result.spooled);
      offer(result.zip || await spooledZip(spool.folder, result.pieces), zipName, zipShown);
    }
    status.dataset.clickMilliseconds = String(Math.round(performance.now() - clicked));
    // The status last: once it is set, everything of the run is on the page, and the result
    // has the focus, where a keyboard or a screen reader goes on from.
    status.dataset.status = String(result.status);
    status.focus();
    running = false;
    setButtons();
  }

  saveFolder.addEventListener('click', async () => {
    const clicked = performance.now();
    let folder;
    try {
      folder = await window.showDirectoryPicker({mode: 'readwrite', id: 'chunk-files'});
    } catch {
      return;  // no folder picked
    }
    await run({folder}, clicked);
  });
  saveZip.addEventListener('click', async () => {
    const clicked = performance.now();
    let saveTo;
    try {
      saveTo = await window.showSaveFilePicker({suggestedName: zipNameOf(picked.name), id: 'chunks-zip',
        types: [{description: 'ZIP archive', accept: {'application/zip': ['.zip']}}]});
    } catch {
      return;  // no file picked
    }
    await run({saveTo}, clicked);
  });
  downloadZip.addEventListener('click', () => run({}, performance.now()));
  cancel.addEventListener('click', () => stopRun?.());
  // A tab that is closing waits for nothing: the run is stopped, and the removal of the spool's
  // pieces asked for at once, which the browser carries out after the tab is gone. The piece a
  // run stopped there was writing is still held by its worker for a moment; it is left with its
  // folder to the page's next visit. The removals are asked for before the worker is stopped,
  // which Firefox then carries out more often (still only some of them, and which varies).
  window.addEventListener('pagehide', () => {
    if (spool) {
      if (spoolRoot) spoolRoot.removeEntry(spool.name, {recursive: true}).catch(() => {});
      if (spool.folder) {
        for (let piece = 0; piece < spool.pieces; piece++) {
          spool.folder.removeEntry(String(piece)).catch(() => {});
        }
      }
      spool.release();
      spool = null;
    }
    stopRun?.();
  });
  removeLeftSpools().catch(() => {});
  if (nextWorker === null) {
    const said = document.createElement('p');
    said.id = 'advice';
    said.textContent = kNoWorker;
    status.append(said);
  }
  pick(archiveInput.files[0]);
})();
