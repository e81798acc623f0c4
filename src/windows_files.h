// The real files on Windows, through the system's own calls on wide names: the file opened is
// exactly the one named, whatever characters its name holds. These are the files' raw bytes; the
// run reads and writes their text (text_files.h).
#pragma once

#include <optional>
#include <string>

#include "file_system.h"

namespace archive_split {

class WindowsFileSystem final : public FileSystem {
 public:
  OpenedFile<ReadableFile> open_archive(const std::string& path) override;
  /// A new chunk file takes the rights its folder passes on, whatever is asked.
  OpenedFile<WritableFile> open_chunk_file(const std::string& path,
                                           const std::optional<FileRights>&) override;
};

}  // namespace archive_split
