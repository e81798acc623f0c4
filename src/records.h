// The record rule: which line separates two records, when the records read fill a chunk, and
// what a full chunk ends with. Every function here is pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace archive_split {

/// Records per chunk file.
inline constexpr std::uint64_t kRecordsPerChunk = 1000;

/// The longest line whose text the split looks at: the record separator line with CR LF,
/// "  },\r\n". Every longer line is copied without a look.
inline constexpr std::size_t kLongestSignificantLine = 6;

/// The length of the record separator line ("  },\n" or "  },\r\n") that `text` starts with, or 0
/// when `text` does not start with one.
std::size_t separator_line_length(std::string_view text);

/// Whether the record separator line that brought the record count to `record_count` fills a
/// chunk file.
bool completes_chunk(std::uint64_t record_count);

/// What a full chunk ends with in place of its last record separator line: the record closed
/// without its comma, then the array closed, both with that separator's line end.
std::string_view closing_text(std::size_t separator_length);

/// A record separator line found in a stretch of the archive: where it begins, and its length
/// with its line end.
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

/// Where the chunk being written ends: the separator line that fills it, and the closing text
/// that takes its place.
struct ChunkEnd {
  SeparatorLine separator;
  std::string_view closing_text;
  bool operator==(const ChunkEnd&) const = default;
};

/// The end of the chunk being written within `lines`, looking from `from` on; none when the
/// chunk goes on past them. Every separator line passed is counted into `record_count`, which
/// holds the records read before. `starts_line` as for `next_separator_line`.
std::optional<ChunkEnd> next_chunk_end(std::string_view lines, std::size_t from, bool starts_line,
                                       std::uint64_t& record_count);

}  // namespace archive_split
