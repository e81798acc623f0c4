// The real files on POSIX systems, through the system's own calls.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "file_system.h"

namespace archive_split {

class PosixFileSystem final : public FileSystem {
 public:
  OpenedFile<ReadableFile> open_archive(const std::string& path) override;
  /// A new chunk file gets the archive's read and write rights, less the umask.
  OpenedFile<WritableFile> open_chunk_file(const std::string& path) override;

 private:
  mode_t archive_mode_ = 0;
};

}  // namespace archive_split
