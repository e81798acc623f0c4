// Text as Windows's C runtime makes it of a file's bytes, done by the program itself on whole
// blocks: on reading, CR LF becomes LF, a CR before anything else stays, and a Ctrl-Z byte ends
// the file where it stands; on writing, every LF becomes CR LF. Every function here is pure.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace archive_split {

/// What reading text carries from one block of a file's bytes to the next.
struct TextReading {
  bool cr_held = false;  // the last block ended with a CR, whose fate the next byte decides
  bool ended = false;    // a Ctrl-Z ended the text: nothing after it is text
};

/// Turns the file's next bytes `raw` into text at `out` and tells how many bytes that made. A CR
/// held from the block before comes first. `out` has room for `raw.size() + 1` bytes; it may
/// be `raw` itself, or begin one byte before it in the same buffer, since the text never
/// overtakes the bytes it comes from.
std::size_t text_from_bytes(std::string_view raw, char* out, TextReading& state);

/// The text that the end of the file makes of what `state` holds, at `out` (room for one byte).
std::size_t text_at_end(char* out, TextReading& state);

/// Turns as much of `text` as fits into the file's bytes at `out`, and takes it off the front
/// of `text`; gives how many bytes it wrote. An LF and the CR that it becomes are never parted.
std::size_t bytes_from_text(std::string_view& text, std::span<char> out);

}  // namespace archive_split
