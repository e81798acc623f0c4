#include "text_files.h"

#include <optional>
#include <utility>

#include "text_streams.h"

namespace archive_split {

std::optional<std::size_t> WindowsText::read(std::span<char> buffer) {
  if (failed_) return std::nullopt;
  if (buffer.empty()) return 0;
  if (next_text_) {
    buffer[0] = *std::exchange(next_text_, std::nullopt);
    return 1;
  }
  for (;;) {
    // Nothing after a Ctrl-Z is text: the file is not read any further.
    if (reading_.ended) return 0;
    if (reading_.cr_held && buffer.size() == 1) return read_after_held_cr(buffer[0]);
    // The text takes the bytes' place; behind a CR held from the read before, the bytes land
    // one place in, so that what the CR becomes can go first.
    const std::size_t offset = reading_.cr_held ? 1 : 0;
    const std::optional<std::size_t> count = raw_.read(buffer.subspan(offset));
    // A failed read ends the bytes as the end of the file does: a CR held back was read and
    // still comes; the failure shows at the next read.
    if (!count) {
      failed_ = true;
      if (!reading_.cr_held) return std::nullopt;
      return text_at_end(buffer.data(), reading_);
    }
    if (*count == 0) return text_at_end(buffer.data(), reading_);
    const std::size_t text =
        text_from_bytes({buffer.data() + offset, *count}, buffer.data(), reading_);
    if (text > 0 || reading_.ended) return text;
    // A lone CR, held for the next byte: read on.
  }
}

// A CR is held and there is room for one byte of text: the byte after the CR decides what
// the CR is, and the text that byte makes waits for the next read.
std::optional<std::size_t> WindowsText::read_after_held_cr(char& out) {
  char next = 0;
  const std::optional<std::size_t> count = raw_.read({&next, 1});
  if (!count) failed_ = true;
  if (!count || *count == 0) return text_at_end(&out, reading_);
  reading_.cr_held = false;
  if (next == '\n') {
    out = '\n';
    return 1;
  }
  out = '\r';
  char text = 0;
  if (text_from_bytes({&next, 1}, &text, reading_) == 1) next_text_ = text;
  return 1;
}

}  // namespace archive_split
