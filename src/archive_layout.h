// The layout of a tweet archive and of the chunk files cut from it: the header line, the lines
// that end an archive, and the names of chunk files. The records between them follow the record
// rule of records.h. Every function here is pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace archive_split {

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
