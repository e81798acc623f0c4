// The page's side of the browser's files (src/browser_files.cc), linked into the WebAssembly
// module's glue. Each call goes to `Module.browserFiles`, which the worker sets before a run. A
// call that has to wait for the browser returns a promise: the module is then suspended until
// it settles, and the worker's event loop goes on meanwhile. When the module resumes, it makes
// the call that suspended it again, which then only gives the settled value: the page's side is
// called once.
mergeInto(LibraryManager.library, {
  $browserCall__deps: ['$Asyncify'],
  $browserCall: function (call, failed) {
    if (Asyncify.state === Asyncify.State.Rewinding) return Asyncify.handleSleep(function () {});
    var result = call(Module.browserFiles);
    if (!(result instanceof Promise)) return result;
    return Asyncify.handleSleep(function (wakeUp) {
      result.then(wakeUp, function () { wakeUp(failed); });
    });
  },

  browser_archive_open__deps: ['$browserCall'],
  browser_archive_open: function (name, length) {
    return browserCall(function (files) {
      return files.openArchive(UTF8ToString(name, length)) ? 1 : 0;
    }, 0);
  },
  browser_archive_read__deps: ['$browserCall'],
  browser_archive_read: function (buffer, size) {
    return browserCall(function (files) {
      return files.read(HEAPU8.subarray(buffer, buffer + size));
    }, -1);
  },
  browser_chunk_open__deps: ['$browserCall'],
  browser_chunk_open: function (name, length) {
    return browserCall(function (files) {
      return files.openChunk(UTF8ToString(name, length));
    }, -1);
  },
  browser_chunk_empty__deps: ['$browserCall'],
  browser_chunk_empty: function (handle) {
    return browserCall(function (files) { return files.empty(handle); }, 0);
  },
  browser_chunk_write__deps: ['$browserCall'],
  browser_chunk_write: function (handle, bytes, size) {
    return browserCall(function (files) {
      return files.write(handle, HEAPU8.subarray(bytes, bytes + size));
    }, 0);
  },
  browser_chunk_close__deps: ['$browserCall'],
  browser_chunk_close: function (handle) {
    return browserCall(function (files) { return files.close(handle); }, 0);
  },
  browser_chunk_abandon__deps: ['$browserCall'],
  browser_chunk_abandon: function (handle) {
    browserCall(function (files) { return files.abandon(handle); }, 0);
  },
});
