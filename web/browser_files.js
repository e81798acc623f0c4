// The page's side of the browser's files (src/browser_files.cc), linked into the WebAssembly
// module's glue. Each call goes to `Module.browserFiles`, which the worker sets before a run. A
// call that has to wait for the browser returns a promise: the module is then suspended until
// it settles, and the worker's event loop goes on meanwhile.
mergeInto(LibraryManager.library, {
  $browserCall__deps: ['$Asyncify'],
  $browserCall: function (result, failed) {
    if (!(result instanceof Promise)) return result;
    return Asyncify.handleSleep(function (wakeUp) {
      result.then(wakeUp, function () { wakeUp(failed); });
    });
  },

  browser_archive_open__deps: ['$browserCall'],
  browser_archive_open: function (name, length) {
    return browserCall(Module.browserFiles.openArchive(UTF8ToString(name, length)) ? 1 : 0, 0);
  },
  browser_archive_read__deps: ['$browserCall'],
  browser_archive_read: function (buffer, size) {
    return browserCall(Module.browserFiles.read(HEAPU8.subarray(buffer, buffer + size)), -1);
  },
  browser_chunk_open__deps: ['$browserCall'],
  browser_chunk_open: function (name, length) {
    return browserCall(Module.browserFiles.openChunk(UTF8ToString(name, length)), -1);
  },
  browser_chunk_empty__deps: ['$browserCall'],
  browser_chunk_empty: function (handle) {
    return browserCall(Module.browserFiles.empty(handle), false);
  },
  browser_chunk_write__deps: ['$browserCall'],
  browser_chunk_write: function (handle, bytes, size) {
    return browserCall(Module.browserFiles.write(handle, HEAPU8.subarray(bytes, bytes + size)),
      false);
  },
  browser_chunk_close__deps: ['$browserCall'],
  browser_chunk_close: function (handle) {
    return browserCall(Module.browserFiles.close(handle), false);
  },
  browser_chunk_abandon__deps: ['$browserCall'],
  browser_chunk_abandon: function (handle) {
    return browserCall(Module.browserFiles.abandon(handle), undefined);
  },
});
