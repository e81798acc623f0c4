// Blocks read from a Blob or a stream are let go of as soon as their bytes are copied: handed to
// a port that nobody listens to, their memory is freed at once, where the garbage collector
// would let tens of megabytes of them pile up first.
'use strict';
(function (exports) {
  let port = null;

  /** Frees the ArrayBuffer `buffer`, which nothing may use any more. */
  function letGo(buffer) {
    if (!port) {
      const channel = new MessageChannel();
      channel.port2.close();
      port = channel.port1;
    }
    port.postMessage(null, [buffer]);
  }

  exports.letGo = letGo;
})(typeof module === 'object' ? module.exports : self);
