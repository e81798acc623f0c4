// One inflation of a raw deflate file, its output taken in blocks of 4 MiB as the page's reader
// worker takes it and let go of: by the browser's DecompressionStream fed in small pieces (as the
// page inflated before), or by the page's zip reader with zlib's inflate built for WebAssembly
// (archive_split_inflate.wasm, the page's own).
'use strict';
importScripts('crc32.js', 'spent_blocks.js', 'zip_reader.js');
const kBlockSize = 4 << 20;
const kReadSize = 1 << 20;
const kPieceSize = 16 << 10;

// Copies `piece` into the block being filled, letting a full block go.
function taker() {
  let block = new Uint8Array(kBlockSize);
  let filled = 0;
  let total = 0;
  return {
    take(piece) {
      total += piece.length;
      while (piece.length > 0) {
        const count = Math.min(piece.length, kBlockSize - filled);
        block.set(piece.subarray(0, count), filled);
        filled += count;
        piece = piece.subarray(count);
        if (filled === kBlockSize) {
          letGo(block.buffer);
          block = new Uint8Array(kBlockSize);
          filled = 0;
        }
      }
    },
    get total() { return total; },
  };
}

// The blob fed to a DecompressionStream 16 KiB at a time, each piece once the last one's output
// is taken, the blocks read 1 MiB at a time.
function inflatedByStream(blob) {
  const inflate = new DecompressionStream('deflate-raw');
  const writer = inflate.writable.getWriter();
  (async () => {
    try {
      for (let at = 0; at < blob.size; at += kReadSize) {
        const block = new Uint8Array(await blob.slice(at, at + kReadSize).arrayBuffer());
        for (let piece = 0; piece < block.length; piece += kPieceSize) {
          await writer.ready;
          await writer.write(block.subarray(piece, piece + kPieceSize));
        }
        letGo(block.buffer);
      }
      await writer.close();
    } catch (error) {
      writer.abort(error).catch(() => {});
    }
  })();
  return inflate.readable;
}

async function byStream(file) {
  const reader = inflatedByStream(file).getReader();
  const out = taker();
  for (;;) {
    const {value, done} = await reader.read();
    if (done) break;
    out.take(value);
    // A piece that has its buffer to itself is freed once copied, where the garbage collector
    // would let many of them pile up first.
    if (value.byteOffset === 0 && value.byteLength === value.buffer.byteLength) letGo(value.buffer);
  }
  return out.total;
}

// As the page's reader worker inflates: straight into each block, which is then let go of.
async function byZlib(file) {
  const inflater = await WebAssembly.compile(await (await fetch('archive_split_inflate.wasm')).arrayBuffer());
  const reader = zipReader.inflatedReader(file, inflater);
  let total = 0;
  for (;;) {
    const block = new Uint8Array(kBlockSize);
    const filled = await reader.read(block);
    total += filled;
    letGo(block.buffer);
    if (filled < kBlockSize) return total;
  }
}

self.onmessage = async ({data}) => {
  const started = performance.now();
  try {
    const bytes = await (data.mode === 'zlib' ? byZlib(data.file) : byStream(data.file));
    postMessage({bytes, milliseconds: performance.now() - started});
  } catch (error) {
    postMessage({error: String(error), milliseconds: performance.now() - started});
  }
};
