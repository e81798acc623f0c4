// How the run reads the archive's lines out of blocks of bytes, wherever a block begins and
// ends: what the last line that holds text is, and how many bytes at a block's end must wait for
// the next block. Every function here is pure.
#pragma once

#include <cstddef>
#include <string_view>

namespace archive_split {

/// Whether `position` in `text` is the start of a line. `starts_line` tells whether `text`
/// begins at the start of a line or in the middle of one that began before it.
inline bool is_line_start(std::string_view text, std::size_t position, bool starts_line) {
  return position == 0 ? starts_line : text[position - 1] == '\n';
}

/// What the last line of a stretch of the archive that holds more than a line end is.
enum class LastTextLine {
  none,             // every line is empty
  closing_bracket,  // "]" alone
  other,
};

/// The last line of `lines` that is not empty. Every line in `lines` ends with an LF but the
/// last, which may be unfinished. `starts_line` tells whether `lines` begins at the start of a
/// line or in the middle of one that began before it.
LastTextLine last_text_line(std::string_view lines, bool starts_line);

/// How many bytes at the end of `block` the next block must decide: the start of an unfinished
/// last line while it is still short enough to become a significant line; none once the line is
/// finished or too long to matter. `starts_line` as for `last_text_line`.
std::size_t undecided_tail_length(std::string_view block, bool starts_line);

}  // namespace archive_split
