// One inflation of a raw deflate file, its output taken in blocks of 4 MiB as the page's reader
// worker takes it and let go of: by the page's zip reader (the browser's DecompressionStream fed
// in small pieces), or by zlib's inflate built for WebAssembly (inflate.wasm).
'use strict';
importScripts('crc32.js', 'spent_blocks.js', 'zip_reader.js');
const kBlockSize = 4 << 20;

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

async function byStream(file) {
  const reader = zipReader.inflated(file).getReader();
  const out = taker();
  for (;;) {
    const {value, done} = await reader.read();
    if (done) break;
    out.take(value);
    // As the page's reader worker does: a piece that has its buffer to itself is freed once
    // copied, where the garbage collector would let many of them pile up first.
    if (value.byteOffset === 0 && value.byteLength === value.buffer.byteLength) letGo(value.buffer);
  }
  return out.total;
}

async function byZlib(file) {
  const {instance} = await WebAssembly.instantiate(await (await fetch('inflate.wasm')).arrayBuffer());
  const z = instance.exports;
  z._initialize();
  if (z.inflate_start() !== 0) throw new Error('inflateInit2 failed');
  const memory = () => new Uint8Array(z.memory.buffer);
  const input = z.inflate_input();
  const output = z.inflate_output();
  const out = taker();
  const kInput = 1 << 16;
  const kRead = 1 << 20;
  for (let at = 0; at < file.size && !z.inflate_ended(); at += kRead) {
    const block = new Uint8Array(await file.slice(at, at + kRead).arrayBuffer());
    for (let piece = 0; piece < block.length && !z.inflate_ended(); piece += kInput) {
      const bytes = block.subarray(piece, piece + kInput);
      memory().set(bytes, input);
      let made = z.inflate_step(bytes.length);
      for (;;) {
        if (made < 0) throw new Error('damaged deflate data');
        out.take(memory().subarray(output, output + made));
        if (z.inflate_pending_input() === 0 && made < (1 << 20)) break;
        if (z.inflate_ended()) break;
        made = z.inflate_step(0);
      }
    }
    letGo(block.buffer);
  }
  if (!z.inflate_ended()) throw new Error('the deflate data ends early');
  return out.total;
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
