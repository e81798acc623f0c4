// The real files on POSIX systems, through the system's own calls.
#pragma once

#include <optional>
#include <string>

#include "file_system.h"

namespace archive_split {

class PosixFileSystem final : public FileSystem {
 public:
  OpenedFile<ReadableFile> open_archive(const std::string& path) override;
  /// A new chunk file gets `rights_if_created` less the umask, or 0666 less the umask.
  OpenedFile<WritableFile> open_chunk_file(
      const std::string& path, const std::optional<FileRights>& rights_if_created) override;
};

}  // namespace archive_split
