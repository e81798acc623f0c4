#include "line_scan.h"

#include <algorithm>

#include "archive_layout.h"
#include "records.h"

namespace archive_split {
LastTextLine last_text_line(std::string_view lines, bool starts_line) {
  while (!lines.empty()) {
    // The last line begins after the last LF that is not its own line end.
    const std::size_t line_feed =
        lines.size() < 2 ? std::string_view::npos : lines.rfind('\n', lines.size() - 2);
    const std::size_t line_begin = line_feed == std::string_view::npos ? 0 : line_feed + 1;
    const std::string_view line = lines.substr(line_begin);
    // The end of a line that began before `lines` is too long to be anything but text.
    if (!is_line_start(lines, line_begin, starts_line)) return LastTextLine::other;
    if (!is_empty_line(line)) {
      return is_closing_bracket_line(line) ? LastTextLine::closing_bracket : LastTextLine::other;
    }
    lines.remove_suffix(line.size());
  }
  return LastTextLine::none;
}

std::size_t undecided_tail_length(std::string_view block, bool starts_line) {
  const std::size_t window = std::min(block.size(), kLongestSignificantLine);
  const std::size_t last_line_feed = block.substr(block.size() - window).rfind('\n');
  if (last_line_feed != std::string_view::npos) return window - last_line_feed - 1;
  // No line ends near the end: either the whole block is the short start of a line, or the
  // line is already too long to matter.
  return starts_line && block.size() < kLongestSignificantLine ? block.size() : 0;
}

}  // namespace archive_split
