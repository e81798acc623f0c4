// The real files, through the C library's streams. They are opened as text: on Windows that
// reads CR LF as LF, writes LF as CR LF and ends the input at a Ctrl-Z byte; elsewhere text and
// bytes are the same.
#pragma once

#include <cstddef>

#include "file_system.h"

namespace archive_split {

class StdioFileSystem final : public FileSystem {
 public:
  /// `block_size`: how many bytes one read of the archive asks for.
  explicit StdioFileSystem(std::size_t block_size = kBlockSize) : block_size_(block_size) {}
  std::unique_ptr<InputFile> open_for_reading(const std::string& path) override;
  std::unique_ptr<OutputFile> open_for_writing(const std::string& path) override;

 private:
  const std::size_t block_size_;
};

}  // namespace archive_split
