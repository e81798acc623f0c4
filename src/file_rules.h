// What the run makes of the facts that an open reports: which files it refuses, which rights a
// new chunk file gets, and whether an existing chunk file is emptied. Written once, for every
// platform, so that each platform's files only report.
#pragma once

#include <optional>

#include "file_system.h"

namespace archive_split {

/// Whether the archive so opened is refused, as if it could not be opened: a folder holds no
/// archive.
bool is_refused_archive(const FileFacts& archive);

/// Whether the chunk file so opened is refused, as if it could not be opened, before a byte of
/// it is touched: a folder; and a read-only, hidden or system file, which the Windows console
/// program's C runtime would not write over either.
bool is_refused_chunk_file(const FileFacts& chunk);

/// The rights a new chunk file gets: the archive's read and write rights, as a copy of it would
/// have (the umask still applies); none where the archive has none, and the folder's rights
/// apply.
std::optional<FileRights> new_chunk_file_rights(const std::optional<FileRights>& archive);

/// Whether the chunk file so opened is cut to no bytes before it is written: a file that keeps
/// bytes and holds some, or may (its size untold). A pipe or a device keeps none, and is written
/// as it is. A file that holds none is not cut either: on ext4 a truncation to nothing makes the
/// close start the file's write-back at once (Wine's too), which costs a fresh chunk file most of
/// its time.
bool must_truncate(const FileFacts& chunk);

}  // namespace archive_split
