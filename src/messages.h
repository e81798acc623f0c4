// Every text that the tool writes to standard error, each built from its fixed text and the file
// it concerns. Every path and line in them is `shown`, so that a message is safe to write to a
// terminal whatever bytes the archive or the command line held.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace archive_split::messages {

/// `text`, a path or a line, as a message shows it: well-formed printable UTF-8 and tabs as they
/// are; every byte of a control character (C0 but tab, DEL, C1), of a byte-order mark, of what
/// reorders or breaks text on a terminal (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
/// U+2069, U+2028, U+2029), or of no well-formed UTF-8 sequence as `\xHH`, so that no byte the
/// terminal would act on is written and a name reads as it is.
std::string shown(std::string_view text);

/// The complaint about the command line, followed by the usage lines.
std::string usage(std::string_view program_name);

/// A file that could not be opened: the archive, or a chunk file.
std::string cannot_open(std::string_view file_name);

/// The archive could not be read, or holds nothing.
std::string cannot_read(std::string_view archive_path);

/// The first line is no tweet archive's header line; `line` is shown as read, its own line end
/// (LF or CR LF) kept as it is.
std::string unknown_format(std::string_view line);

/// The archive path has no file name to name the chunk files after.
std::string no_stem(std::string_view archive_path);

/// A chunk file's name names the archive that is being read.
std::string chunk_is_the_archive(std::string_view chunk_file_name);

/// A chunk file's name names a chunk file written before in the same run.
std::string chunk_is_an_earlier_one(std::string_view chunk_file_name, std::string_view earlier);

/// A write to a chunk file, or its close, failed.
std::string cannot_write(std::string_view chunk_file_name);

/// The memory that the run needs could not be had. A fixed text, so that telling it takes no
/// memory of its own.
inline constexpr std::string_view kNotEnoughMemory = "??? ERROR: not enough memory.\n";

/// A job that lists no archive.
std::string no_archive();

/// A job that lists more archives than `most`: `next_path` is the first past them.
std::string too_many_archives(std::string_view next_path, std::size_t most);

/// Two archives of a job, at `earlier_path` and `later_path`, whose chunk files would share
/// their names, the first of them `first_chunk`.
std::string archives_share_chunk_files(std::string_view earlier_path, std::string_view later_path,
                                       std::string_view first_chunk);

/// A job that lists the archive at `path` twice, which would write its chunk files twice, the
/// first of them `first_chunk`.
std::string archive_listed_twice(std::string_view path, std::string_view first_chunk);

/// The sentence of an export that was split whole but lacks a part: the archive at
/// `present_path` comes after the part that would be named `missing_name`. No error: the
/// closing status says it beside the counts.
std::string export_lacks_part(std::string_view present_path, std::string_view missing_name);

/// The archive stopped before its array was closed.
std::string unexpected_end(std::string_view archive_path);

}  // namespace archive_split::messages
