// The real files on POSIX systems, through the system's own calls.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "file_system.h"

namespace archive_split {

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<ReadableFile> open_archive(const std::string& path) override;
  /// A new chunk file gets the archive's read and write rights, less the umask, as a copy of
  /// it would; an existing one keeps its own.
  ChunkFileOpening open_chunk_file(const std::string& path,
                                   const EarlierChunkFiles& earlier) override;

 private:
  // What tells the archive from every other file, under any of its names.
  dev_t archive_device_ = 0;
  ino_t archive_inode_ = 0;
  mode_t archive_mode_ = 0;
};

}  // namespace archive_split
