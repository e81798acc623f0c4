// zlib's inflate for the page's .zip reader, as a WebAssembly module of its own with a fixed
// memory: one raw deflate stream, fed a piece at a time into the module's input buffer and
// inflated a step at a time into its output buffer, so that what one step makes is bounded
// whatever the stream's ratio, and every outcome of zlib is told apart: an end is only the
// stream's own end, with no byte after it.
#include <cstddef>
#include <cstdint>

#include "zlib.h"

namespace {

// What a step leaves, as the page reads it: go on (step again, or feed the next piece), the
// stream's end, or why it can not be read.
enum Status : std::int32_t {
  kStep = 0,       // output may wait: step again before feeding more
  kHungry = 1,     // every byte fed is taken: feed the next piece
  kEnded = 2,      // the stream's end, at the end of its bytes
  kDamaged = -1,   // zlib found the bytes not a deflate stream, or had no room for its state
  kTrailing = -2,  // the stream ended with bytes after it
  kCut = -3,       // the bytes ended before the stream did
};

// The status after one call of inflate() that returned `result`, with `input_left` bytes of
// what was fed left untaken and `output_left` bytes of its room unfilled; `last` says the bytes
// fed are the last there are.
constexpr Status status_after(int result, std::uint32_t input_left, std::uint32_t output_left,
                              bool last) {
  if (result == Z_STREAM_END) return input_left == 0 && last ? kEnded : kTrailing;
  if (result != Z_OK && result != Z_BUF_ERROR) return kDamaged;
  if (input_left > 0 || output_left == 0) return kStep;
  return last ? kCut : kHungry;
}

static_assert(status_after(Z_STREAM_END, 0, 10, true) == kEnded);
static_assert(status_after(Z_STREAM_END, 0, 0, true) == kEnded);
static_assert(status_after(Z_STREAM_END, 1, 10, true) == kTrailing);
static_assert(status_after(Z_STREAM_END, 0, 10, false) == kTrailing);
static_assert(status_after(Z_DATA_ERROR, 5, 10, false) == kDamaged);
static_assert(status_after(Z_MEM_ERROR, 0, 10, true) == kDamaged);
static_assert(status_after(Z_NEED_DICT, 0, 10, true) == kDamaged);
static_assert(status_after(Z_OK, 0, 0, true) == kStep);
static_assert(status_after(Z_OK, 3, 10, true) == kStep);
static_assert(status_after(Z_OK, 0, 10, false) == kHungry);
static_assert(status_after(Z_BUF_ERROR, 0, 10, false) == kHungry);
static_assert(status_after(Z_OK, 0, 10, true) == kCut);
static_assert(status_after(Z_BUF_ERROR, 0, 10, true) == kCut);

constexpr std::uint32_t kInputSize = ARCHIVE_SPLIT_INFLATE_INPUT;
constexpr std::uint32_t kOutputSize = ARCHIVE_SPLIT_INFLATE_OUTPUT;

unsigned char input[kInputSize];
unsigned char output[kOutputSize];
z_stream stream;
bool last_fed = false;
Status status = kHungry;

}  // namespace

extern "C" {

unsigned char* archive_split_inflate_input() {
  return input;
}
std::uint32_t archive_split_inflate_input_size() {
  return kInputSize;
}
unsigned char* archive_split_inflate_output() {
  return output;
}
std::uint32_t archive_split_inflate_output_size() {
  return kOutputSize;
}
std::int32_t archive_split_inflate_status() {
  return status;
}

// Begins a raw deflate stream (zlib's window of 32 KiB, no header): whether zlib had room.
std::int32_t archive_split_inflate_start() {
  stream = z_stream{};
  last_fed = false;
  status = inflateInit2(&stream, -MAX_WBITS) == Z_OK ? kHungry : kDamaged;
  return status == kHungry ? 1 : 0;
}

// Hands zlib the first `length` bytes of the input buffer, `last` (1) when no more follow. Fed
// only while hungry; anything else is a misuse, which fails the stream.
void archive_split_inflate_feed(std::uint32_t length, std::int32_t last) {
  if (status != kHungry || length > kInputSize) {
    status = kDamaged;
    return;
  }
  stream.next_in = input;
  stream.avail_in = length;
  last_fed = last != 0;
}

// Inflates what was fed into the output buffer's first `room` bytes at most (the buffer's size
// at most): the number of bytes made. The status then says what comes next.
std::uint32_t archive_split_inflate_step(std::uint32_t room) {
  if (status != kHungry && status != kStep) return 0;
  if (room > kOutputSize) room = kOutputSize;
  stream.next_out = output;
  stream.avail_out = room;
  const int result = inflate(&stream, Z_NO_FLUSH);
  status = status_after(result, stream.avail_in, stream.avail_out, last_fed);
  return room - stream.avail_out;
}

}  // extern "C"
