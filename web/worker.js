// The page's worker: runs the split of the WebAssembly module over the picked file, or over
// each tweet archive inside the picked .zip, and writes the chunk files into the picked folder
// or into one .zip spooled in the Origin Private File System. Requires createArchiveSplit (the
// module's glue), ZipWriter, zipReader and letGo.
'use strict';

// The archive is read in blocks of the size that the module reads them in, which it decides.
let blockSize = 0;
// How often the page hears how far the run is.
const kProgressInterval = 250;
// The bytes of a .zip written into a picked file are gathered into writes this large.
const kFileWriteSize = 4 << 20;
// At most this many bytes of the .zip are on their way into a picked file at once.
const kWritesInFlight = 16 << 20;
// The spool of a .zip is written in files about this large.
const kSpoolPieceSize = 32 << 20;
// Firefox keeps the whole of a download in its own memory, after it too, where the Blob
// downloaded is made of more than 8 files (a .zip of 488 MiB in 16 pieces: +492 MiB in its
// parent process; in 8 or fewer: +14 to +23 MiB): there each piece is twice as large as the one
// before, and the 8th takes the rest. Chromium's download of many pieces takes no more.
const kSpoolPiecesGrow = !self.navigator?.userAgentData;
const kSpoolPiecesAtMost = 8;
// The size of the spool's piece `piece` (0, 1, ...) once full, the next one begun.
const spoolPieceSize = (piece) => !kSpoolPiecesGrow ? kSpoolPieceSize :
  piece + 1 < kSpoolPiecesAtMost ? kSpoolPieceSize * 2 ** piece : Infinity;
// In Firefox, where each write costs about as much whatever its size and each opening of a file
// waits long, the spool's bytes are gathered into writes this large and its next piece is opened
// ahead. Chromium takes the module's own writes as fast (larger ones slower) and was no faster
// with its pieces opened ahead; only Chromium's workers know navigator.userAgentData.
// With Firefox's writer on a thread of its own and its pieces uncut (below), writes of 2 MiB
// took the writer 0.36-0.41 s of a 512 MB split against 0.53-0.66 s for 512 KiB, but click to
// status was no shorter: 512 KiB took 0.96× (0.84–1.05) and 0.93× (0.51–1.21) as long as 2 MiB,
// 1 MiB 1.06× (0.92–1.16) (five pairs each).
const kSpoolWriteSize = self.navigator?.userAgentData ? 0 : 512 << 10;
const kSpoolOpenAhead = !self.navigator?.userAgentData;
// Each piece of the spool is a new file, and is cut to nothing only where it holds bytes: in
// Firefox a sync access handle cut once takes time to close by every byte written after the cut
// (about 0.35 ms a MiB: 0.15-0.18 s of a 512 MB split's writer for its pieces of 32 to 256 MiB,
// against 5 ms a piece not cut), and click to status took 0.85× (0.80–0.93) as long uncut (five
// pairs). Chromium's pieces are cut as they are opened, as before.
const kSpoolCutAlways = Boolean(self.navigator?.userAgentData);
// How a spent block of the archive is freed. Firefox takes 1.8-3.3 ms to let go of a block of
// 4 MiB handed to a port that nobody listens to (letGo: 0.2-0.25 s of a 512 MB split's thread),
// and ArrayBuffer's transfer(0) 0.8-1.1 ms. Click to status, five pairs each: the split's thread
// freeing them by transfer(0) 0.91× (0.88–0.96) as long as by letGo; the reader freeing them so,
// against the split's thread, 0.94× (0.90–0.99). Chromium keeps letGo, in its reader.
const freeBlock = self.navigator?.userAgentData || !ArrayBuffer.prototype.transfer ? letGo :
  (buffer) => buffer.transfer(0);
// Where this worker could start a writer worker, the .zip is written there (its sink), off the
// split's thread: the chunk files' bytes go to it copied into this many buffers of this size,
// each handed back once written, so that no more than these are on their way. In Chromium three: click to status 0.86× (0.85–0.99) and 0.93× (0.84–1.19) as long as with four at
// 512 MB, 0.83× (0.78–1.60) and 0.98× (0.85–1.01) at 2 GB, in two runs of pairs, 1.00×
// (0.97–1.16) for an export; six took 0.98× (0.91–1.05) and 0.94× (0.91–1.02).
const kWriterBuffers = self.navigator?.userAgentData ? 3 : 4;
const kWriterBufferSize = 2 << 20;
// The writer is the busier thread, so the split's thread computes the CRC-32 of each chunk
// file's bytes itself (remoteZipOutput), by the module while they are still in its memory, and
// sends it with the file's end, so that the writer only writes. Firefox: click to status 0.94× (0.67–0.98) as long at
// 512 MB, 0.83× (0.79–1.37) at 2 GB, 0.93× (0.69–1.01) for an export. Chromium, timed without
// its memory read meanwhile (its split's thread had waited 0.6–0.7 s of 1.0 s for the writer,
// busy 0.8–0.95 s, the CRC-32 0.33–0.37 s of it): 0.85× (0.73–0.90) and 0.87× (0.84–0.91) at
// 512 MB, 1.01× (0.95–1.46) at 2 GB, 0.96× (0.92–0.97) for an export, its renderer 5 MiB lower.

// The bytes of a module that the worker brings along in base64.
const fromBase64 = (text) => Uint8Array.from(atob(text), (character) => character.charCodeAt(0));

let modulePromise = null;

function splitModule() {
  if (!modulePromise) {
    // The single file's worker brings the module along, in base64; the folder's fetches it.
    const inlined = self.archiveSplitModule;
    modulePromise = createArchiveSplit(inlined ? {
      wasmBinary: fromBase64(inlined),
    } : {
      locateFile: (name) => new URL(name, self.location.href).href,
    });
  }
  return modulePromise;
}

// zlib's inflate, compiled once for each worker that inflates, each deflated entry then inflated
// by an instance of its own. The single file's worker brings it along, in base64.
let inflaterPromise = null;

function inflaterModule() {
  if (!inflaterPromise) {
    const inlined = self.archiveSplitInflate;
    inflaterPromise = inlined ?
      WebAssembly.compile(fromBase64(inlined)) :
      fetch(new URL('archive_split_inflate.wasm', self.location.href))
        .then((response) => response.ok ? response.arrayBuffer() :
          Promise.reject(new Error(`the inflater could not be fetched: ${response.status}`)))
        .then((bytes) => WebAssembly.compile(bytes));
  }
  return inflaterPromise;
}

// The CRC-32 of `bytes` going on from `crc`: by the module where the bytes are in its memory, as
// the chunk files' and the archives' blocks are, which is about twice as fast.
function crcIn(module) {
  return (bytes, crc) => bytes.buffer === module.HEAPU8.buffer ?
    module._archive_split_crc32(crc, bytes.byteOffset, bytes.length) >>> 0 : crc32(bytes, crc);
}

// Bytes gathered into pieces of `size`: `put(piece)` takes each once full, and takes as it is a
// run of `size` bytes or more that comes while none is being gathered (so with `size` 0 every
// write goes as it is); `flush()` puts what is gathered. A piece is the put's only for the call,
// unless `keep`: then each is the put's to keep, the next gathered in a new buffer, and every
// byte goes through one.
function gatherer(size, put, {keep = false} = {}) {
  let gathered = new Uint8Array(size);
  let filled = 0;
  const flush = () => {
    if (filled === 0) return;
    const piece = gathered.subarray(0, filled);
    if (keep) gathered = new Uint8Array(size);
    filled = 0;
    put(piece);
  };
  return {
    get filled() {
      return filled;
    },
    write(bytes) {
      for (let at = 0; at < bytes.length;) {
        if (!keep && filled === 0 && bytes.length - at >= size) {
          put(bytes.subarray(at));
          return;
        }
        const count = Math.min(bytes.length - at, size - filled);
        gathered.set(bytes.subarray(at, at + count), filled);
        filled += count;
        at += count;
        if (filled === size) flush();
      }
    },
    flush,
  };
}

// The .zip's bytes written into the file `saveTo` that the user picked. Each write waits for
// another of the browser's processes, so the bytes are gathered into writes of kFileWriteSize and
// left to go on while the run goes on, up to kWritesInFlight bytes; a chunk file's close waits
// for all of them, so that a failed write is told for the chunk file it was of.
async function fileSink(saveTo) {
  let writable = await saveTo.createWritable();
  let pending = [];
  let inFlight = 0;
  let failure = null;
  const gathered = gatherer(kFileWriteSize, (piece) => {
    inFlight += piece.length;
    pending.push(writable.write(piece).then(() => {
      inFlight -= piece.length;
    }, (error) => {
      failure ??= error;
    }));
  }, {keep: true});
  return {
    write(bytes) {
      if (failure) throw failure;
      gathered.write(bytes);
    },
    // Nothing to wait for while few writes are on their way, unless `whole`.
    stored(whole) {
      if (whole) gathered.flush();
      if (!whole && !failure && inFlight < kWritesInFlight) return null;
      const all = pending;
      pending = [];
      return Promise.all(all).then(() => {
        if (failure) throw failure;
      });
    },
    async finish() {
      await this.stored(true);
      await writable.close();
      writable = null;
      return {};
    },
    discard() {
      if (writable) writable.abort().catch(() => {});
      writable = null;
    },
  };
}

// The .zip's bytes spooled in the Origin Private File System's folder `spool`, in files of about
// spoolPieceSize() bytes named 0, 1, 2, ...: each is closed once full, so that a tab closed in the
// midst of a run can have all but the last removed as it goes. Where kSpoolOpenAhead, each piece
// is opened while the one before is written, since an opening waits for another of the browser's
// threads, and a call of the module that waits costs it much more. The bytes are gathered into writes of
// kSpoolWriteSize (a write as large or larger goes as it is); a gathered write that fails is told
// for the chunk file being written then, which may hold only its last bytes, and the last
// gathered bytes are written before the .zip is handed over. For the page's tests, `shortLast`
// has the browser take only half of that last write.
async function spoolSink(spool, shortLast = false) {
  let access = null;
  let pieces = 0;
  let position = 0;
  let last = false;
  const gathered = gatherer(kSpoolWriteSize, (bytes) => {
    const taken = last && shortLast ? bytes.subarray(0, bytes.length >> 1) : bytes;
    const written = access.write(taken, {at: position});
    position += written;
    if (written !== bytes.length) throw new Error('the spool took only part of a write');
  });
  // The next piece, opening: its sync access handle once it is open.
  let opening = null;
  const open = () => {
    const piece = {access: null};
    piece.ready = spool.getFileHandle(String(pieces), {create: true})
      .then((handle) => handle.createSyncAccessHandle())
      .then((handle) => {
        piece.access = handle;
      });
    piece.ready.catch(() => {});
    opening = piece;
  };
  const next = () => {
    if (!opening) open();
    const piece = opening;
    const begin = () => {
      if (access) access.close();
      access = piece.access;
      opening = null;
      if (kSpoolCutAlways || access.getSize() > 0) access.truncate(0);
      pieces++;
      position = 0;
      if (kSpoolOpenAhead) open();
    };
    if (piece.access) return begin();
    return piece.ready.then(begin);
  };
  await next();
  return {
    write: gathered.write,
    // The next piece begun once this one is full; nothing to wait for otherwise.
    stored() {
      if (position + gathered.filled < spoolPieceSize(pieces - 1)) return null;
      gathered.flush();
      return next() ?? null;
    },
    // Closed, the spool holds every byte for the page to read back in this visit; a flush
    // would wait for the disk too, which nothing here needs. The piece opened next, empty, goes
    // with the spool's folder.
    finish() {
      last = true;
      gathered.flush();
      this.discard();
      return {pieces};
    },
    discard() {
      if (access) access.close();
      access = null;
      const piece = opening;
      opening = null;
      piece?.ready.then(() => piece.access.close(), () => {});
    },
  };
}

// The .zip's bytes held in memory, where there is no Origin Private File System, gathered in
// pieces of this size (a larger write as it is), each made a Blob as it fills: the browser takes the bytes in while the
// split goes on (WebKit copies a Blob's bytes out of the page's process; one Blob made at the end
// of the pieces of a 512 MB .zip took 1.0–1.1 s there, a Blob each 4 MiB as they came 2 ms at
// the end), and the .zip is a Blob of those.
const kMemoryPieceSize = 4 << 20;
function memorySink() {
  const pieces = [];
  const gathered = gatherer(kMemoryPieceSize, (piece) => pieces.push(new Blob([piece])));
  return {
    write: gathered.write,
    finish() {
      gathered.flush();
      return {zip: new Blob(pieces, {type: 'application/zip'})};
    },
    discard() {
      pieces.length = 0;
    },
  };
}

// The .zip of the chunk files, written as they come: into the file `saveTo` that the user
// picked, where the browser lets the page write one, so that nothing of it is kept in the
// browser's storage; else into the spool, the folder `spool` of the Origin Private File System;
// without one, in memory.
async function openZipOutput({saveTo, spool, fault}, crc) {
  let sink = null;
  if (saveTo) sink = await fileSink(saveTo);
  else if (spool) sink = await spoolSink(spool, fault?.call === 'spool').catch(() => null);
  const spooled = !saveTo && sink !== null;
  if (!sink) sink = memorySink();
  if (fault?.call === 'sink') sink = failingSink(sink, fault);
  // Each call of the module answers once its bytes are stored: at once where nothing is to be
  // waited for, since a call that waits costs the module much more.
  const stored = (whole = false) => {
    const storing = sink.stored?.(whole);
    return storing ? storing.then(() => 1) : 1;
  };
  const zip = new ZipWriter(sink, {crc});
  const names = [];  // of the chunk files by handle
  return {
    spooled,
    files: {
      // A chunk file of the .zip begins once the run has judged it; a new entry holds nothing
      // to cut.
      openChunk: (name) => names.push(name) - 1,
      truncate: () => 1,
      begin(handle) {
        zip.begin(names[handle]);
        return stored();
      },
      write(handle, bytes) {
        zip.write(bytes);
        return stored();
      },
      // `crc`, where given, is the chunk file's CRC-32, computed by the split's thread.
      close(handle, crc = null) {
        zip.end(crc);
        return stored(true);
      },
      abandon() {},
    },
    // Whole, closed, and handed over: how many pieces the spool has, or the .zip itself when in
    // memory.
    async finish() {
      zip.finish();
      return sink.finish();
    },
    discard() {
      sink.discard();
    },
  };
}

// For the page's tests: the failure of a write as the browser fails it when the storage is full
// (`name` QuotaExceededError) or the disk ('Error').
const storageFault = (name) => name === 'Error' ? new Error('the write stopped short') :
  new DOMException('the storage is full', name);

// For the page's tests: `sink`, whose `at`th write fails as storageFault(`name`), in the thread
// that writes the .zip: the writer worker's, where there is one.
function failingSink(sink, {at, name}) {
  let writes = 0;
  const write = sink.write.bind(sink);
  sink.write = (bytes) => {
    if (++writes === at) throw storageFault(name);
    write(bytes);
  };
  return sink;
}

// The .zip of the chunk files written by the writer worker `port`, as openZipOutput writes it
// there, or null where the writer could not be started. This thread only copies each write's
// bytes into one of a few buffers, which go to the writer as each fills and come back once
// written, and waits only when none is free and for the .zip's end. A chunk file's close waits
// for nothing: a failure of the writer is told when it reaches this thread, for the chunk file
// being written then (the failing one or one after it), or else for the .zip's directory at the
// end; a run the writer failed never ends in success. This thread computes each chunk file's
// CRC-32 by `crc` and sends it with the file's end.
async function remoteZipOutput(port, {saveTo, spool, fault}, crc) {
  const free = Array.from({length: kWriterBuffers}, () => new ArrayBuffer(kWriterBufferSize));
  let failure = null;
  let answer = null;  // what the writer said of the .zip's opening or its end
  let wake = null;
  port.onmessage = ({data}) => {
    if (data.type === 'written') {
      free.push(data.buffer);
    } else if (data.type === 'failed') {
      failure ??= Object.assign(new Error(data.message), {name: data.name});
    } else {
      answer = data;
    }
    wake?.();
  };
  // A writer that fails to start is none; one that fails later fails the run.
  let started = false;
  port.onerror = (event) => {
    event.preventDefault();
    if (started) failure ??= new Error('the writer failed');
    else answer = {type: 'unavailable'};
    wake?.();
  };
  const until = async (done) => {
    while (!done()) {
      await new Promise((resolve) => { wake = resolve; });
      wake = null;
    }
  };
  port.postMessage({type: 'open', saveTo, spool, fault});
  await until(() => answer !== null);
  if (answer.type === 'unavailable') return null;
  if (answer.type !== 'opened') throw new Error('the writer could not open the .zip');
  started = true;
  const {spooled} = answer;
  answer = null;
  // The buffer being filled, how much of it, and what the writer is to do with its bytes: a
  // chunk file's name begins one, a count of bytes is a write of that many, {crc} ends one with
  // its CRC-32.
  let current = null;
  let filled = 0;
  let ops = [];
  const send = () => {
    port.postMessage({type: 'ops', ops, buffer: current.buffer}, [current.buffer]);
    current = null;
    ops = [];
  };
  // A buffer to fill: null when one is at hand, else a promise of one.
  const ready = () => {
    if (failure) throw failure;
    if (current) return null;
    if (free.length > 0) {
      current = new Uint8Array(free.pop());
      filled = 0;
      return null;
    }
    return until(() => free.length > 0 || failure !== null).then(ready);
  };
  const names = [];  // of the chunk files by handle
  let entryCrc = 0;  // of the chunk file being written
  const write = (bytes) => {
    for (let at = 0; at < bytes.length;) {
      const waiting = ready();
      if (waiting) return waiting.then(() => write(bytes.subarray(at)));
      const count = Math.min(bytes.length - at, current.length - filled);
      current.set(bytes.subarray(at, at + count), filled);
      filled += count;
      at += count;
      ops.push(count);
      if (filled === current.length) send();
    }
    return 1;
  };
  const op = (what) => {
    const waiting = ready();
    if (waiting) return waiting.then(() => op(what));
    ops.push(what);
    return 1;
  };
  return {
    spooled,
    files: {
      openChunk: (name) => names.push(name) - 1,
      truncate: () => 1,
      begin(handle) {
        entryCrc = 0;
        return op(names[handle]);
      },
      write(handle, bytes) {
        entryCrc = crc(bytes, entryCrc);
        return write(bytes);
      },
      close: () => op({crc: entryCrc}),
      abandon() {},
    },
    async finish() {
      if (failure) throw failure;
      if (current) send();
      port.postMessage({type: 'finish'});
      await until(() => answer !== null || failure !== null);
      if (failure) throw failure;
      return answer.finished;
    },
    discard() {
      port.postMessage({type: 'discard'});
    },
  };
}

// The writer worker's side: the .zip whose bytes the split's thread sends through `port`,
// written by openZipOutput here, each buffer handed back once its bytes are written. The first
// failure is told once, and nothing is written after it.
function serveWrites(port) {
  let output = null;
  let failed = false;
  let handle = -1;
  const fail = (error) => {
    if (failed) return;
    failed = true;
    output?.discard();
    port.postMessage({type: 'failed', name: error?.name ?? 'Error',
      message: String(error?.message ?? error)});
  };
  const writeAll = async ({ops, buffer}) => {
    const bytes = new Uint8Array(buffer);
    let at = 0;
    for (const what of ops) {
      let done;
      if (typeof what === 'number') {
        done = output.files.write(handle, bytes.subarray(at, at + what));
        at += what;
      } else if (typeof what === 'object') {
        done = output.files.close(handle, what.crc);
      } else {
        handle = output.files.openChunk(what);
        done = output.files.begin(handle);
      }
      if (done instanceof Promise) await done;
    }
  };
  const serve = async (data) => {
    if (data.type === 'open') {
      try {
        // Each chunk file's CRC-32 comes with its end, from the split's thread.
        output = await openZipOutput(data, null);
      } catch {
        port.postMessage({type: 'open-failed'});
        return;
      }
      port.postMessage({type: 'opened', spooled: output.spooled});
    } else if (data.type === 'ops') {
      if (failed) return;
      try {
        await writeAll(data);
      } catch (error) {
        fail(error);
        return;
      }
      port.postMessage({type: 'written', buffer: data.buffer}, [data.buffer]);
    } else if (data.type === 'finish') {
      if (failed) return;
      try {
        port.postMessage({type: 'finished', finished: await output.finish()});
      } catch (error) {
        fail(error);
      }
    } else if (data.type === 'discard') {
      failed = true;
      output?.discard();
    }
  };
  // One message at a time, in the order they came.
  let queue = Promise.resolve();
  port.onmessage = ({data}) => {
    queue = queue.then(() => serve(data));
  };
}

// For the page's tests: `output`, whose `at`th call `call` (write, close or finish) fails as
// storageFault(`name`), the chunk file closed all the same; every other call as it is. The same
// switch for every way out; `call` 'spool' is the spool's own (spoolSink), 'sink' failingSink's.
function withFault(output, {call, at, name}) {
  if (call === 'spool' || call === 'sink') return output;
  let calls = 0;
  const failing = (real) => async (...args) => {
    if (++calls !== at) return real(...args);
    if (call === 'close' || call === 'finish') await real(...args);
    throw storageFault(name);
  };
  if (call === 'finish') return {...output, finish: failing(output.finish)};
  return {...output, files: {...output.files, [call]: failing(output.files[call])}};
}

// The chunk files written into `folder` under their names, each opened as it is, cut when the
// run says so, and stored on its close.
function folderOutput(folder) {
  const open = new Map();
  let handles = 0;
  return {
    files: {
      async openChunk(name) {
        const file = await folder.getFileHandle(name, {create: true});
        const writable = await file.createWritable({keepExistingData: true});
        open.set(handles, writable);
        return handles++;
      },
      async truncate(handle) {
        await open.get(handle).truncate(0);
        return 1;
      },
      begin: () => 1,
      async write(handle, bytes) {
        await open.get(handle).write(bytes);
        return 1;
      },
      async close(handle) {
        const writable = open.get(handle);
        open.delete(handle);
        await writable.close();
        return 1;
      },
      async abandon(handle) {
        const writable = open.get(handle);
        open.delete(handle);
        await writable.abort();
      },
    },
  };
}

// The bytes from `begin` to `end` of `blob`, all of them: a file that has changed or gone since
// it was picked may give fewer, which is a failed read.
async function whole(blob, begin, end) {
  const buffer = await blob.slice(begin, end).arrayBuffer();
  if (buffer.byteLength !== end - begin) throw new Error('the file has changed since it was picked');
  return buffer;
}

// The picked `file` read through the page, for a worker that the browser lets read no file
// (WebKit's, the page opened from disk) where the page itself may: a stand-in with the Blob's
// size, name, slice() and arrayBuffer(), whose bytes the page sends through `port`, range by
// range as they are asked for, so that no more is held than the reads on their way ask for.
function pageFile(file, port) {
  const asked = new Map();  // what each range asked for does with the page's answer, by its id
  let lastId = 0;
  port.onmessage = ({data}) => {
    const answer = asked.get(data.id);
    asked.delete(data.id);
    answer?.(data);
  };
  const read = (begin, end) => new Promise((resolve, reject) => {
    const id = ++lastId;
    asked.set(id, (data) => data.buffer ? resolve(data.buffer) :
      reject(new DOMException('the page could not read the file', 'NotReadableError')));
    port.postMessage({id, begin, end});
  });
  // The bytes from `begin` to `end` of the file, cut further as a Blob's slice() cuts.
  const part = (begin, end) => {
    const size = end - begin;
    const at = (offset) => Math.min(size, Math.max(0, offset < 0 ? size + offset : offset));
    return {
      size,
      name: file.name,
      slice: (from = 0, to = size) => part(begin + at(from), begin + Math.max(at(from), at(to))),
      arrayBuffer: () => read(begin, end),
    };
  };
  return part(0, file.size);
}

// The bytes of `blob`: through the reader worker where the page started one.
const readBlob = (blob) => readerPort ? remoteSource(blob) : fileSource(blob);
// The inflated bytes of the deflated `blob`, inflated by the reader worker where the page started
// one, so that the split's thread only splits; otherwise in this thread.
const readInflated = (blob) => remoteSource(blob, 4, true);

// The archive to read: the picked file itself, a few blocks read ahead, since each read of a
// Blob waits on another process of the browser, which reads them meanwhile.
function fileSource(file, ahead = 4) {
  let requested = 0;
  const pending = [];
  const request = () => {
    while (pending.length < ahead && requested < file.size) {
      const end = Math.min(file.size, requested + blockSize);
      const block = whole(file, requested, end);
      block.catch(() => {});  // a failed read is reported when its block is taken
      pending.push(block);
      requested = end;
    }
  };
  let piece = new Uint8Array(0);
  return {
    async read(into) {
      let filled = 0;
      while (filled < into.length) {
        if (piece.length === 0) {
          request();
          if (pending.length === 0) break;
          piece = new Uint8Array(await pending.shift());
          request();
        }
        const count = Math.min(piece.length, into.length - filled);
        into.set(piece.subarray(0, count), filled);
        piece = piece.subarray(count);
        filled += count;
        if (piece.length === 0) letGo(piece.buffer);
      }
      return filled;
    },
    cancel() {},
  };
}

// The archive read by the reader worker, which reads the next blocks while this one splits:
// each read of a Blob also costs the thread that takes its bytes. Blocks come from it, at most
// `ahead` of them before they are taken. The reader is this worker's own, as the writer is, so
// that its blocks come without a copy: through a channel between two of the page's workers,
// Firefox copies each, and the run took 1.5 times as long (Chromium 1.1 times). None where the
// browser starts no worker from a worker, or the one started fails: the split then reads the
// archive itself.
let readerPort = null;
function startReader() {
  try {
    readerPort = new Worker(self.location.href, {name: 'archive-split-reader'});
  } catch {
    readerPort = null;
    return;
  }
  readerPort.onmessage = ({data}) => remoteReads.get(data.id)?.(data);
  readerPort.onerror = (event) => {
    event.preventDefault();
    readerPort = null;
    for (const [id, told] of remoteReads) told({type: 'error', id});
  };
}
// The writer worker, which writes the .zip off the split's thread: this worker's own, ended with
// it, so that the buffers handed to it and back move without a copy (Firefox copies each one
// sent through a channel between two of the page's workers, 4 ms a buffer of 2 MiB). None where
// the browser starts no worker from a worker, or the one started fails to: the split then writes
// the .zip itself.
let writer = null;
function startWriter() {
  try {
    writer = new Worker(self.location.href, {name: 'archive-split-writer'});
  } catch {
    writer = null;
    return;
  }
  // One that fails before a run is none (a run watches its own).
  writer.onerror = (event) => {
    event.preventDefault();
    writer = null;
  };
}
const remoteReads = new Map();  // what each read does with the reader's messages, by its id
let lastReadId = 0;

// A block of a Blob read as it is, once copied into the module's memory, is freed at once: it
// goes back to the reader, which frees it (freeBlock), since freeing takes time that the split's
// thread is better without, and a reader that only reads has time to spare. An inflated block
// goes back to the reader that inflates, in every browser, which fills it again: no block is
// freed nor made anew while an entry inflates, where the split's thread spent 0.11–0.21 s freeing
// them and the reader 0.28–0.36 s copying zlib's output into new ones (their memory touched for
// the first time) of its 1.2–1.5 s, the thread that the split waited for; an export's click to
// status 0.71× (0.61–0.78) as long as before in Chromium, 0.81× (0.76–0.88) in Firefox, its
// renderer 6 to 20 MiB higher (the blocks ahead now full, since the reader keeps ahead of the
// split).
const spentRead = (buffer) => readerPort ?
  readerPort.postMessage({type: 'spent', buffer}, [buffer]) : freeBlock(buffer);

function remoteSource(blob, ahead = 4, deflated = false) {
  const port = readerPort;
  const id = ++lastReadId;
  const blocks = [];
  let ended = false;
  let failed = false;
  let wake = null;
  remoteReads.set(id, (message) => {
    if (message.type === 'block') blocks.push(new Uint8Array(message.buffer));
    else if (message.type === 'end') ended = true;
    else failed = true;
    if (wake) wake();
  });
  port.postMessage({type: 'read', id, blob, blockSize, ahead, deflated});
  let piece = new Uint8Array(0);
  return {
    async read(into) {
      let filled = 0;
      while (filled < into.length) {
        if (piece.length === 0) {
          while (blocks.length === 0 && !ended && !failed) {
            await new Promise((resolve) => { wake = resolve; });
            wake = null;
          }
          if (failed) throw new Error('the reader could not read the archive');
          if (blocks.length === 0) break;
          piece = blocks.shift();
          port.postMessage({type: 'more', id});
        }
        const count = Math.min(piece.length, into.length - filled);
        into.set(piece.subarray(0, count), filled);
        piece = piece.subarray(count);
        filled += count;
        if (piece.length === 0) {
          if (deflated) port.postMessage({type: 'spent', id, buffer: piece.buffer}, [piece.buffer]);
          else spentRead(piece.buffer);
        }
      }
      return filled;
    },
    cancel() {
      remoteReads.delete(id);
      port.postMessage({type: 'cancel', id});
    },
  };
}

// The reader worker's side: the blocks of each Blob asked for, a few read at once and handed
// over in order, as many as the split has room for.
function serveReads(port) {
  const reads = new Map();
  const pump = (id) => {
    const read = reads.get(id);
    if (!read) return;
    while (read.room > 0 && read.at < read.blob.size) {
      const end = Math.min(read.blob.size, read.at + read.blockSize);
      const block = whole(read.blob, read.at, end);
      block.catch(() => {});  // a failed read is reported in its turn
      read.at = end;
      read.room--;
      read.sent = read.sent.then(() => block).then((buffer) => {
        if (reads.has(id)) port.postMessage({type: 'block', id, buffer}, [buffer]);
      });
      read.sent.catch(() => fail(id));
    }
    if (read.at >= read.blob.size && !read.ending) {
      read.ending = true;
      read.sent.then(() => {
        if (reads.has(id)) port.postMessage({type: 'end', id});
        reads.delete(id);
      }, () => {});
    }
  };
  // A read that failed is told once, and read no further.
  const fail = (id) => {
    if (!reads.has(id)) return;
    reads.delete(id);
    port.postMessage({type: 'error', id});
  };
  // A deflated Blob is inflated here, its bytes inflated straight into blocks of the size asked
  // for (the last one shorter), each handed over as the split has room for it and filled again
  // once the split has copied it and handed it back: no more blocks are made than are in flight
  // at once (the one being filled, those ahead, the one being copied).
  const inflate = async (id) => {
    const read = reads.get(id);
    try {
      const reader = zipReader.inflatedReader(read.blob, await inflaterModule());
      for (;;) {
        const block = new Uint8Array(read.free.pop() ?? new ArrayBuffer(read.blockSize));
        // The reader fills a block whole but at the stream's end, which it has checked.
        const filled = await reader.read(block);
        while (read.room === 0 && reads.has(id)) {
          await new Promise((resolve) => { read.wake = resolve; });
          read.wake = null;
        }
        if (!reads.has(id)) return;
        // A block's length reads 0 once its buffer is handed over: whether it is full is asked before.
        const full = filled === block.length;
        if (filled > 0) {
          read.room--;
          const buffer = full ? block.buffer : block.buffer.slice(0, filled);
          port.postMessage({type: 'block', id, buffer}, [buffer]);
        }
        if (!full) {
          letGo(block.buffer);
          break;
        }
      }
      port.postMessage({type: 'end', id});
      reads.delete(id);
    } catch {
      fail(id);
    } finally {
      read.free.forEach(letGo);
      read.free = [];
    }
  };
  port.onmessage = ({data}) => {
    if (data.type === 'read') {
      reads.set(data.id, {blob: data.blob, blockSize: data.blockSize, room: data.ahead, at: 0,
        sent: Promise.resolve(), ending: false, deflated: data.deflated, wake: null, free: []});
      if (data.deflated) inflate(data.id);
      else pump(data.id);
    } else if (data.type === 'more' && reads.has(data.id)) {
      const read = reads.get(data.id);
      read.room++;
      if (!read.deflated) pump(data.id);
      else if (read.wake) read.wake();
    } else if (data.type === 'spent') {
      // A block of an inflation to be filled again; any other is freed.
      const read = reads.get(data.id);
      if (read?.deflated) read.free.push(data.buffer);
      else freeBlock(data.buffer);
    } else if (data.type === 'cancel') {
      const read = reads.get(data.id);
      reads.delete(data.id);
      if (read && read.wake) read.wake();
    }
  };
}

// Each side's calls as the module makes them, for the job of `archives`: the archive that the
// module opens, by its path, is read from its source; a failure of the page's own is a failed
// call, which the module reports as the command line does, with its cause.
function moduleFiles(archives, output, report) {
  // The name of the last failure of the page's own, which tells what filled when a write failed.
  let lastError = null;
  const call = (work, fallback) => (...args) => {
    const failing = (error) => {
      lastError = error && error.name;
      return fallback;
    };
    try {
      const result = work(...args);
      return result instanceof Promise ? result.catch(failing) : result;
    } catch (error) {
      return failing(error);
    }
  };
  // A source that can not be opened fails its first read.
  const unreadable = {read: async () => { throw new Error('unreadable'); }, cancel() {}};
  const byPath = new Map(archives.map((archive) => [archive.path, archive]));
  // The source of the archive open, once its opening, which its first read waits for, is done.
  let opening = null;
  const letGoOfSource = () => {
    if (opening) opening.then((source) => source.cancel());
    opening = null;
  };
  const files = output.files;
  return {
    hooks: {
      openArchive: call((path) => {
        letGoOfSource();
        const archive = byPath.get(path);
        if (!archive) return false;
        opening = archive.open().catch(() => unreadable);
        return true;
      }, false),
      read: call(async (into) => {
        const count = await (await opening).read(into);
        report(count);
        return count;
      }, -1),
      openChunk: call((name) => files.openChunk(name), -1),
      truncate: call((handle) => files.truncate(handle), 0),
      begin: call((handle) => files.begin(handle), 0),
      write: call((handle, bytes) => files.write(handle, bytes), 0),
      close: call((handle) => {
        report(0, 1);
        return files.close(handle);
      }, 0),
      abandon: call((handle) => files.abandon(handle), undefined),
    },
    finish: letGoOfSource,
    lastError: () => lastError,
  };
}

// The job of one run: the picked file, or the tweet archives in the picked .zip, each with its
// path as the module knows it, its size and how to open it.
async function jobOf(file, crc) {
  // A file that can not be read is left to the run, which says so as the command line does.
  // A .zip is known by its first bytes, whatever its name.
  const head = await file.slice(0, 4).arrayBuffer().then((bytes) => new Uint8Array(bytes),
    () => new Uint8Array(0));
  if (!zipReader.isZip(head)) {
    return {exportParts: false,
      archives: [{path: file.name, size: file.size, open: async () => readBlob(file)}]};
  }
  const entries = await zipReader.findArchives(file);
  return {exportParts: true, archives: entries.map((entry) => ({
    path: entry.path,
    size: entry.size,
    open: () => zipReader.openArchive(file, entry, {crc, readStored: readBlob,
      readInflated: readerPort ? readInflated : null,
      inflater: readerPort ? null : inflaterModule()}),
  }))};
}

// A write into the spool that fails with less than this left of the room that the browser gives
// the page failed for want of that room: more than the largest write, a block of the archive.
const storageLeft = () => 2 * blockSize;

// What filled when a write into the .zip's spool failed (`error` the failure's name): the
// storage that the browser gives this page, when the browser says so (Chromium) or the page has
// used it up (Firefox, whose write then only stops short), else the disk.
async function whatFilled(spooled, error) {
  if (!spooled) return 'disk';
  if (error === 'QuotaExceededError') return 'storage';
  const {usage, quota} = await navigator.storage.estimate().catch(() => ({usage: 0, quota: 0}));
  return quota > 0 && quota - usage < storageLeft() ? 'storage' : 'disk';
}

async function split(request) {
  const {folder, saveTo} = request;
  // Where the page reads the file for this worker, this worker reads it through the page alone.
  const file = request.pageReads ? pageFile(request.file, request.pageReads) : request.file;
  if (request.pageReads) readerPort = null;
  const module = await splitModule();
  escapeZipNames(module);
  blockSize = module._archive_split_web_block_size();
  let job;
  try {
    job = await jobOf(file, crcIn(module));
  } catch (error) {
    if (!(error instanceof zipReader.ZipError)) throw error;
    return {status: 1, message: error.message, side: 'zip', written: 0};
  }
  const total = job.archives.reduce((sum, archive) => sum + archive.size, 0);
  let done = 0;
  let written = 0;
  let lastReport = 0;
  const report = (bytes, chunks = 0) => {
    done += bytes;
    written += chunks;
    const now = Date.now();
    if (now - lastReport >= kProgressInterval) {
      lastReport = now;
      postMessage({type: 'progress', done, total, written});
    }
  };
  postMessage({type: 'progress', done, total, written});
  let output = null;
  try {
    if (!folder && writer) {
      output = await remoteZipOutput(writer, request, crcIn(module));
      if (!output) writer = null;
    }
    output ??= folder ? folderOutput(folder) : await openZipOutput(request, crcIn(module));
    if (request.fault) output = withFault(output, request.fault);
  } catch {
    return {status: 1, message: '', side: 'writing', filled: 'disk', written};
  }
  // The job is listed in the module, which judges it, orders it and splits it.
  module._archive_split_web_job(job.exportParts ? 1 : 0);
  const encoder = new TextEncoder();
  for (const archive of job.archives) {
    const path = encoder.encode(archive.path);
    module.ccall('archive_split_web_add', null, ['array', 'number'], [path, path.length]);
  }
  const files = moduleFiles(job.archives, output, report);
  module.browserFiles = files.hooks;
  const status = await module.ccall('archive_split_web_run', 'number', [], [], {async: true});
  files.finish();
  // What the module says: its message, or after a success the sentence the status adds.
  const message = module.UTF8ToString(module._archive_split_web_message());
  // The chunk files left, a partial one included, as the module counts them.
  written = module._archive_split_web_chunk_files();
  postMessage({type: 'progress', done, total, written});
  if (status !== 0) {
    if (output.discard) output.discard();
    const side = module.UTF8ToString(module._archive_split_web_cause());
    return {status, message, side, written,
      filled: side === 'writing' ? await whatFilled(output.spooled, files.lastError()) : null};
  }
  let finished = {};
  if (!folder) {
    // The .zip's directory is written last: a failure there is a failed write too.
    try {
      finished = await output.finish();
    } catch (error) {
      output.discard();
      return {status: 1, message: '', side: 'writing',
        filled: await whatFilled(output.spooled, error && error.name), written};
    }
  }
  return {status: 0, message, written, spooled: output.spooled === true, saved: Boolean(saveTo),
    ...finished};
}

if (self.name === 'archive-split-reader') {
  serveReads(self);
} else if (self.name === 'archive-split-writer') {
  serveWrites(self);
} else {
  // The module is made ready as the worker starts, before the page has a file for it, and the
  // reader and the writer are started beside it.
  splitModule();
  startReader();
  startWriter();
  self.onmessage = onSplit;
}

// The .zip reader's sentences name files as the core's messages do: once, with the module.
let zipNamesEscaped = false;
function escapeZipNames(module) {
  if (zipNamesEscaped) return;
  zipNamesEscaped = true;
  const shown = (name) => typeof name !== 'string' ? name :
    module.ccall('archive_split_shown', 'string', ['string'], [name]);
  for (const [key, reason] of Object.entries(zipReader.reasons)) {
    zipReader.reasons[key] = (...names) => reason(...names.map(shown));
  }
}

// The picked file as the page's sentences name it, and the kind of file its first bytes make it:
// both the module's.
// Also whether this worker can read the file at all: WebKit lets no worker of a page opened
// from disk read a file, and the page then reads it for the worker.
async function describe({id, file, head}) {
  const module = await splitModule();
  const bytes = new Uint8Array(head);
  const readable = await file.slice(0, 1).arrayBuffer().then(() => true, () => false);
  return {id, readable, shown: module.ccall('archive_split_shown', 'string', ['string'], [file.name]),
    kind: module.ccall('archive_split_content_kind', 'string', ['array', 'number'], [bytes, bytes.length])};
}

async function onSplit(event) {
  if (event.data.type === 'describe') {
    postMessage({type: 'described', ...await describe(event.data)});
    return;
  }
  let result;
  const started = performance.now();
  try {
    result = await split(event.data);
    result.milliseconds = performance.now() - started;
  } catch (error) {
    result = {status: 1, message: String(error && error.message || error), side: 'page',
      written: 0};
  }
  postMessage({type: 'end', ...result});
}
