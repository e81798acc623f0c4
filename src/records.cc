/*
 * Finds the separator lines between records by looking for their brace, counts them, and picks the
 * one at which a chunk ends. The caller keeps the count and hands it in again with each stretch of
 * text, so counting carries on across blocks.
 */
#include "records.h"

#include "find_byte.h"
#include "line_scan.h"

namespace archive_split {
namespace {

constexpr std::string_view kSeparatorText = "  },";
constexpr std::string_view kClosingTextLf = "  }\n]\n";
constexpr std::string_view kClosingTextCrLf = "  }\r\n]\r\n";

}  // namespace

// A text that stops before the line end gives 0; a whole line gives 5 with LF, 6 with CR LF.
std::size_t separator_line_length(std::string_view text) {
  if (!text.starts_with(kSeparatorText)) return 0;
  text.remove_prefix(kSeparatorText.size());
  if (text.starts_with('\n')) return kSeparatorText.size() + 1;
  if (text.starts_with("\r\n")) return kSeparatorText.size() + 2;
  return 0;
}

bool completes_chunk(std::uint64_t record_count) {
  // Zero needs its own test, since 0 % 1000 is 0 too.
  return record_count > 0 && record_count % kRecordsPerChunk == 0;
}

std::string_view closing_text(std::size_t separator_length) {
  return separator_length == kSeparatorText.size() + 2 ? kClosingTextCrLf : kClosingTextLf;
}

std::optional<SeparatorLine> next_separator_line(std::string_view text, std::size_t from,
                                                 bool starts_line) {
  // The rare byte of the separator line is its brace, two bytes into the line.
  for (std::size_t search = from + 2; search < text.size();) {
    const char* const brace = find_byte(text.data() + search, text.data() + text.size(), '}');
    if (brace == nullptr) break;
    const auto brace_at = static_cast<std::size_t>(brace - text.data());
    // Cannot underflow: the search starts at `from` + 2, so the line begins at `from` or later.
    const std::size_t line_begin = brace_at - 2;
    if (is_line_start(text, line_begin, starts_line)) {
      const std::size_t length =
          separator_line_length(text.substr(line_begin, kLongestSignificantLine));
      if (length > 0) return SeparatorLine{line_begin, length};
    }
    search = brace_at + 1;
  }
  return std::nullopt;
}

std::optional<ChunkEnd> next_chunk_end(std::string_view lines, std::size_t from, bool starts_line,
                                       std::uint64_t& record_count) {
  for (std::optional<SeparatorLine> separator = next_separator_line(lines, from, starts_line);
       separator;
       separator = next_separator_line(lines, separator->begin + separator->length, starts_line)) {
    // With 999 on entry, the first separator makes 1000 and ends the chunk; later separators stay
    // uncounted until the caller resumes after it.
    if (completes_chunk(++record_count))
      return ChunkEnd{*separator, closing_text(separator->length)};
  }
  return std::nullopt;
}

}  // namespace archive_split
