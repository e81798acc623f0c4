// zlib's inflate with a window of output of its own: the deflated bytes are given a piece at a
// time, and each step makes at most kOutputSize bytes, so that what is in flight is bounded
// whatever the ratio. Built for WebAssembly by inflate_benchmark.js, with zlib's own sources.
#include <string.h>

#include "zlib.h"

enum { kInputSize = 1 << 16, kOutputSize = 1 << 20 };

static z_stream stream;
static unsigned char input[kInputSize];
static unsigned char output[kOutputSize];
static int ended;

unsigned char *inflate_input(void) { return input; }
unsigned char *inflate_output(void) { return output; }
int inflate_ended(void) { return ended; }
int inflate_pending_input(void) { return (int)stream.avail_in; }

int inflate_start(void) {
  memset(&stream, 0, sizeof stream);
  ended = 0;
  return inflateInit2(&stream, -15) == Z_OK ? 0 : -1;
}

// Takes `length` more bytes from the input buffer (0: goes on with what it holds) and makes
// output: the number of bytes made, or -1 for damaged input.
int inflate_step(int length) {
  if (length > 0) {
    stream.next_in = input;
    stream.avail_in = (unsigned)length;
  }
  stream.next_out = output;
  stream.avail_out = kOutputSize;
  int result = inflate(&stream, Z_NO_FLUSH);
  if (result == Z_STREAM_END) ended = 1;
  else if (result != Z_OK && result != Z_BUF_ERROR) return -1;
  return (int)(kOutputSize - stream.avail_out);
}
