// The layout of a tweet archive and of the chunk files cut from it: the fixed texts, the tests
// on a whole line, and the names of chunk files. Every function here is pure.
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

/// Whether the record separator line that brought the record count to `record_count` fills a
/// chunk file.
bool completes_chunk(std::uint64_t record_count);

/// What a full chunk ends with in place of its last record separator line: the record closed
/// without its comma, then the array closed, both with that separator's line end.
std::string_view closing_text(std::size_t separator_length);

/// Whether `line`, a whole line with its line end, holds nothing but that line end ("\n" or
/// "\r\n").
bool is_empty_line(std::string_view line);

/// Whether `line`, a whole line with or without its line end, is the array's closing bracket
/// alone: "]", "]\n" or "]\r\n". The last line of an archive that ended properly.
bool is_closing_bracket_line(std::string_view line);

/// The stem of the chunk file names: `path` up to the first "." of its file name, directory part
/// kept as given. None when the file name is empty or begins with ".".
std::optional<std::string_view> derive_stem(std::string_view path,
                                            PathStyle style = kNativePathStyle);

/// The name of chunk file `chunk_index`: the stem, a hyphen, the index with at least four digits,
/// and ".js".
std::string chunk_file_name(std::string_view stem, std::uint64_t chunk_index);

}  // namespace archive_split
