// How the run reads the archive's lines out of blocks of bytes, wherever a block begins and
// ends: where the record separator lines stand, what the last line that holds text is, and how
// many bytes at a block's end must wait for the next block. Every function here is pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace archive_split {

/// The longest line whose text the split looks at: the record separator line with CR LF,
/// "  },\r\n". Every longer line is copied without a look.
inline constexpr std::size_t kLongestSignificantLine = 6;

/// A record separator line found in a block: where it begins, and its length with its line end.
struct SeparatorLine {
  std::size_t begin;
  std::size_t length;
  bool operator==(const SeparatorLine&) const = default;
};

/// The first record separator line of `text` that begins at `from` or later. `starts_line`
/// tells whether `text` begins at the start of a line or in the middle of one that began
/// before it.
std::optional<SeparatorLine> next_separator_line(std::string_view text, std::size_t from,
                                                 bool starts_line);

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
