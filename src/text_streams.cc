#include "text_streams.h"

#include <algorithm>
#include <cstring>

#include "find_byte.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace archive_split {
namespace {

constexpr char kCtrlZ = '\x1A';

}  // namespace

std::size_t text_from_bytes(std::string_view raw, char* out, TextReading& state) {
  if (state.ended) return 0;
  char* text = out;
  const char* byte = raw.data();
  const char* const end = raw.data() + raw.size();
  // A CR held from the block before: this block's first byte decides.
  if (state.cr_held && byte != end) {
    state.cr_held = false;
    if (*byte == '\n') {
      *text++ = '\n';
      ++byte;
    } else {
      *text++ = '\r';
    }
  }
  while (byte != end) {
    const char* const mark = find_either_byte(byte, end, '\r', kCtrlZ);
    const char* const run_end = mark == nullptr ? end : mark;
    const auto run = static_cast<std::size_t>(run_end - byte);
    if (text != byte) std::memmove(text, byte, run);
    text += run;
    byte = run_end;
    if (byte == end) break;
    if (*byte == kCtrlZ) {  // nothing after it counts
      state.ended = true;
      break;
    }
    // A CR: dropped before an LF, kept before anything else; the block's last one waits.
    if (byte + 1 == end) {
      state.cr_held = true;
      ++byte;
    } else if (byte[1] == '\n') {
      *text++ = '\n';
      byte += 2;
    } else {
      *text++ = '\r';
      ++byte;
    }
  }
  return static_cast<std::size_t>(text - out);
}

std::size_t text_at_end(char* out, TextReading& state) {
  if (!state.cr_held) return 0;
  state.cr_held = false;
  *out = '\r';
  return 1;
}

std::size_t bytes_from_text(std::string_view& text_left, std::span<char> out) {
  // Worked on in a copy of its own, which the compiler can keep in registers.
  std::string_view text = text_left;
  std::size_t written = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time: each LF's CR goes in, and the group's bytes from that LF on are
  // stored again one place further. While the text and the room go on far enough, every load
  // and store stays inside them.
  const __m128i line_feed = _mm_set1_epi8('\n');
  while (text.size() >= 32 && out.size() - written >= 48) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
    auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feed)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + written), bytes);
    std::size_t taken = 0;  // bytes of the group written so far
    while (found != 0) {
      const auto lf = static_cast<std::size_t>(__builtin_ctz(found));
      found &= found - 1;
      written += lf - taken;
      out[written] = '\r';
      ++written;
      // The LF and the rest of the group, one place on.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + written),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + lf)));
      taken = lf;
    }
    written += 16 - taken;
    text.remove_prefix(16);
  }
#endif
  while (!text.empty() && written < out.size()) {
    const std::size_t room = out.size() - written;
    const char* const lf = find_byte(text.data(), text.data() + std::min(text.size(), room), '\n');
    if (lf == nullptr) {
      const std::size_t run = std::min(text.size(), room);
      std::memcpy(out.data() + written, text.data(), run);
      written += run;
      text.remove_prefix(run);
      break;
    }
    const auto run = static_cast<std::size_t>(lf - text.data());
    if (run + 2 > room) {  // the LF's CR LF does not fit: the run alone goes now
      std::memcpy(out.data() + written, text.data(), run);
      written += run;
      text.remove_prefix(run);
      break;
    }
    std::memcpy(out.data() + written, text.data(), run);
    out[written + run] = '\r';
    out[written + run + 1] = '\n';
    written += run + 2;
    text.remove_prefix(run + 1);
  }
  text_left = text;
  return written;
}

}  // namespace archive_split
