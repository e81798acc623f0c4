// How the module's calls of the browser's files (src/browser_files.cc) reach the page, linked into
// the WebAssembly module's glue; each call itself is made from their list (browser_calls.txt).
// Each call goes to `Module.browserFiles`, which the worker sets before a run. A call that has to
// wait for the browser returns a promise: the module is then suspended until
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
});
