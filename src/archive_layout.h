// The layout of a tweet archive and of the chunk files cut from it: the fixed texts, the tests
// on a line, and the names of chunk files. Every function here is pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace archive_split {

/// Records per chunk file.
inline constexpr std::uint64_t kRecordsPerChunk = 1000;

/// The longest header line, its line feed included.
inline constexpr std::size_t kLongestHeaderLine = 511;

/// The longest line whose text matters to the split ("  },\r\n"); every longer line is copied
/// without a second look.
inline constexpr std::size_t kLongestMarkedLine = 6;

/// How the platform separates the directories of a path.
enum class PathStyle { posix, windows };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::posix;
#endif

/// Whether `line`, the archive's first line, is a tweet archive's header line: it starts with
/// "window.YTD.tweets.part", then a decimal number (white space and a sign may come before its
/// digits), then optional white space and an equals sign. What follows the equals sign does not
/// matter.
bool is_header_line(std::string_view line);

/// Whether the header line assigns an empty array: it ends, line end aside, with "[]" or "[ ]".
bool header_opens_empty_array(std::string_view header);

/// The length of the record separator line ("  },\n" or "  },\r\n") that `text` starts with, or 0
/// when `text` does not start with one.
std::size_t separator_line_length(std::string_view text);

/// The length of the record separator line whose brace stands at `brace` in `text`, or 0 when
/// that brace belongs to no separator line. `starts_line` tells whether `text` begins at the
/// start of a line.
std::size_t separator_line_at_brace(std::string_view text, std::size_t brace, bool starts_line);

/// Whether the record separator line that brought the record count to `record_count` fills a
/// chunk file.
bool completes_chunk(std::uint64_t record_count);

/// What a full chunk ends with in place of its last record separator line: the record closed
/// without its comma, then the array closed, both with that separator's line end.
std::string_view closing_text(std::size_t separator_length);

/// What the last line that holds more than its line end says about the end of the archive.
enum class LastLine { none, closes_array, other };

/// The last line of `lines` that is not empty (not just "\n" or "\r\n"): whether it is "]"
/// alone, something else, or whether there is none. Every line in `lines` ends with "\n" but the
/// last, which may be unfinished. `starts_line` tells whether `lines` begins at the start of a
/// line or in the middle of one that began earlier.
LastLine last_filled_line(std::string_view lines, bool starts_line);

/// How many bytes at the end of `block` must wait for the next block before they can be judged:
/// the unfinished last line, while it is still short enough to become a marked line. `starts_line`
/// tells whether `block` begins at the start of a line.
std::size_t unfinished_line_length(std::string_view block, bool starts_line);

/// The stem of the chunk file names: `path` up to the first "." of its file name, directory part
/// kept as given. None when the file name is empty or begins with ".".
std::optional<std::string_view> derive_stem(std::string_view path,
                                            PathStyle style = kNativePathStyle);

/// The name of chunk file `chunk_index`: the stem, a hyphen, the index with at least four digits,
/// and ".js".
std::string chunk_file_name(std::string_view stem, std::uint64_t chunk_index);

}  // namespace archive_split
