// The page: the picked file, the two ways out, the progress and the status. The split itself,
// its rules and its messages are the WebAssembly module's, run in the worker.
'use strict';
(() => {
  const kSpoolPrefix = 'archive-split-spool-';
  const kSpoolSuffix = '.zip.part';

  const archiveInput = document.getElementById('archive');
  const dropZone = document.getElementById('drop-zone');
  const saveFolder = document.getElementById('save-folder');
  const downloadZip = document.getElementById('download-zip');
  const progress = document.getElementById('progress');
  const progressText = document.getElementById('progress-text');
  const status = document.getElementById('status');

  const canPickFolder = typeof window.showDirectoryPicker === 'function';
  saveFolder.hidden = !canPickFolder;

  let picked = null;
  let running = false;
  let spool = null;  // {name, release, url}: the .zip offered last

  const megabytes = (bytes) => (bytes / 1e6).toFixed(bytes < 1e7 ? 1 : 0);

  function setButtons() {
    saveFolder.disabled = running || picked === null;
    downloadZip.disabled = running || picked === null;
  }

  function pick(file) {
    picked = file || null;
    setButtons();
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
    if (event.dataTransfer.files.length > 0) pick(event.dataTransfer.files[0]);
  });

  async function spoolFolder() {
    try {
      return await navigator.storage.getDirectory();
    } catch {
      return null;  // no Origin Private File System here (a page opened from disk, say)
    }
  }

  // Spools of earlier visits whose tab was closed before they were removed: no tab holds their
  // lock any more.
  async function removeLeftSpools() {
    const root = await spoolFolder();
    if (!root || !navigator.locks) return;
    for await (const name of root.keys()) {
      if (!name.startsWith(kSpoolPrefix) || !name.endsWith(kSpoolSuffix)) continue;
      await navigator.locks.request(name, {ifAvailable: true}, async (lock) => {
        if (lock) await root.removeEntry(name).catch(() => {});
      });
    }
  }

  async function removeSpool() {
    if (!spool) return;
    const {name, release, url} = spool;
    spool = null;
    if (url) URL.revokeObjectURL(url);
    const root = await spoolFolder();
    if (root) await root.removeEntry(name).catch(() => {});
    release();
  }

  // A spool of this tab's own, locked for as long as it is kept.
  async function newSpool() {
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
    return {name, release, url: null};
  }

  function newWorker(name) {
    const inlined = document.getElementById('worker-source');
    if (!inlined) return new Worker('worker.js', {name});
    const url = URL.createObjectURL(new Blob([inlined.textContent], {type: 'text/javascript'}));
    const worker = new Worker(url, {name});
    URL.revokeObjectURL(url);
    return worker;
  }

  // A worker is started with the page, its module made ready before the click; each run has a
  // worker of its own, ended with it, and the next one is started at once.
  // A browser may refuse a worker to a page opened from disk; the run then says so.
  // The split's worker, and a reader worker beside it that reads the archive's next blocks
  // while the split goes on, the two joined by a channel of their own.
  const startWorker = () => {
    let worker;
    try {
      worker = newWorker('archive-split');
    } catch {
      return null;
    }
    try {
      worker.reader = newWorker('archive-split-reader');
      const channel = new MessageChannel();
      worker.reader.postMessage({port: channel.port1}, [channel.port1]);
      worker.postMessage({type: 'reader', port: channel.port2}, [channel.port2]);
    } catch {
      worker.reader = null;  // the split reads the archive itself
    }
    return worker;
  };
  let nextWorker = startWorker();

  function showProgress(done, total, written) {
    progress.max = Math.max(total, 1);
    progress.value = done;
    const files = written === 1 ? 'chunk file' : 'chunk files';
    progressText.textContent = `${megabytes(done)} of ${megabytes(total)} MB read, ${written} ${files} written`;
  }

  // One plain sentence on what to do, after the command line's message.
  function advice(side, toFolder) {
    const kept = toFolder ?
      ' The chunk files written before the failure are kept in the folder, as the command line keeps them.' :
      '';
    switch (side) {
      case 'reading':
        return 'The file could not be read to its end: pick it again, or download the export again if it is damaged.' + kept;
      case 'writing':
        return 'The chunk files could not be written: check the space left on the disk, then start again.' + kept;
      case 'zip':
        return 'Pick the export\'s .zip as it was downloaded, or tweets.js from its data folder.';
      case 'page':
        return 'The page failed: reload it and start again.' + kept;
      default:
        return 'Pick tweets.js from the data folder of your export, or the export\'s .zip as it is; an archive cut short needs a new download.' + kept;
    }
  }

  function showEnd(result, toFolder, zipName) {
    status.replaceChildren();
    if (result.status !== 0) {
      const message = document.createElement('pre');
      message.id = 'message';
      message.textContent = result.message;
      const what = document.createElement('p');
      what.id = 'advice';
      what.textContent = advice(result.side, toFolder);
      status.append(message, what);
      return;
    }
    const done = document.createElement('p');
    const files = result.written === 1 ? 'chunk file' : 'chunk files';
    done.textContent = toFolder ? `Done: ${result.written} ${files} written into the folder.` :
      `Done: ${result.written} ${files} in ${zipName}, offered for download. `;
    status.append(done);
    // The split's own sentence on what it did, such as a part that the export lacks.
    if (result.message) {
      const note = document.createElement('p');
      note.id = 'note';
      note.textContent = result.message;
      status.append(note);
    }
  }

  function offer(file, zipName) {
    const url = URL.createObjectURL(file);
    if (spool) spool.url = url;
    const link = document.createElement('a');
    link.id = 'zip-link';
    link.href = url;
    link.download = zipName;
    link.textContent = `Save ${zipName} again`;
    // The .zip itself, for a script that drives the page where downloads can not be watched.
    window.archiveSplitOffered = file;
    status.append(link);
    link.click();
  }

  // The run of `request` in `worker`: how it ended, the progress shown meanwhile.
  function runIn(worker, request) {
    return new Promise((resolve) => {
      worker.onmessage = ({data}) => {
        if (data.type === 'progress') showProgress(data.done, data.total, data.written);
        else if (data.type === 'end') resolve(data);
      };
      worker.onerror = (event) => {
        event.preventDefault();
        resolve({status: 1, message: String(event.message || 'the worker failed'), side: 'page',
          written: 0});
      };
      worker.postMessage(request);
    });
  }

  // From the click to the end: `clicked` is when the click came, before any folder was picked.
  async function run(folder, clicked) {
    running = true;
    setButtons();
    status.replaceChildren();
    delete status.dataset.status;
    delete status.dataset.cause;
    await removeSpool();
    const file = picked;
    const zipName = `${file.name.replace(/\.[^.]*$/, '') || file.name}-chunks.zip`;
    const toFolder = folder !== null;
    if (!toFolder) spool = await newSpool();
    showProgress(0, file.size, 0);
    const worker = nextWorker;
    const result = worker === null ? {status: 1, side: 'page', written: 0,
      message: 'This browser does not start the page\'s worker here: open the page from a web ' +
        'server instead (python3 -m http.server in its folder is enough).'} :
      await runIn(worker, {file, folder, spoolName: spool ? spool.name : null});
    if (worker) {
      worker.terminate();
      worker.reader?.terminate();
    }
    nextWorker = startWorker();
    showEnd(result, toFolder, zipName);
    // Why the run failed, as the split or the page tells it ("reading", "writing", "job"...).
    if (result.status !== 0) status.dataset.cause = result.side || '';
    // How long the split took in the worker, and from the click on, for the benchmark.
    status.dataset.splitMilliseconds = String(Math.round(result.milliseconds || 0));
    if (!toFolder && result.status === 0) {
      status.dataset.spooled = String(result.spooled);
      const zip = result.zip || await (await (await spoolFolder()).getFileHandle(spool.name)).getFile();
      offer(zip, zipName);
    }
    status.dataset.clickMilliseconds = String(Math.round(performance.now() - clicked));
    // The status last: once it is set, everything of the run is on the page.
    status.dataset.status = String(result.status);
    if (!toFolder && result.status !== 0) await removeSpool();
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
    await run(folder, clicked);
  });
  downloadZip.addEventListener('click', () => run(null, performance.now()));
  window.addEventListener('pagehide', () => { removeSpool(); });
  removeLeftSpools().catch(() => {});
  pick(archiveInput.files[0]);
})();
