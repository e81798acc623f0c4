// The real files on POSIX systems, through the system's own calls: the archive is read block by
// block into one buffer, and chunk files are written in whole units of 128 KiB.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "file_system.h"

namespace archive_split {

/// Whether `path` names the file open at `fd`, under any of its names: the same device and
/// inode. False when nothing exists at `path`.
bool names_open_file(const std::string& path, int fd);

class PosixFileSystem final : public FileSystem {
 public:
  /// `block_size`: how many bytes of the archive one block holds.
  explicit PosixFileSystem(std::size_t block_size = kBlockSize) : block_size_(block_size) {}
  std::unique_ptr<InputFile> open_for_reading(const std::string& path) override;
  /// One file at a time: every file opened for writing shares the one write buffer.
  std::unique_ptr<OutputFile> open_for_writing(const std::string& path) override;

 private:
  const std::size_t block_size_;
  std::unique_ptr<char[]> pending_;  // the write buffer, made at the first open for writing
};

}  // namespace archive_split
