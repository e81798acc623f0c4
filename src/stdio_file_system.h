// The real files, through the C library's streams, opened as bytes. Where files are text
// streams, as on Windows, the program turns their bytes into text itself, block by block: CR LF
// is read as LF and a Ctrl-Z byte ends the input; LF is written as CR LF.
#pragma once

#include <cstddef>
#include <memory>

#include "file_system.h"

namespace archive_split {

/// Whether the files' bytes are the text that the split sees, or Windows's text streams.
enum class FileText { bytes, windows };

#ifdef _WIN32
inline constexpr FileText kNativeFileText = FileText::windows;
#else
inline constexpr FileText kNativeFileText = FileText::bytes;
#endif

class StdioFileSystem final : public FileSystem {
 public:
  /// `block_size`: how many bytes one read of the archive asks for.
  explicit StdioFileSystem(std::size_t block_size = kBlockSize, FileText text = kNativeFileText)
      : block_size_(block_size), text_(text) {}
  std::unique_ptr<InputFile> open_for_reading(const std::string& path) override;
  /// One file at a time: every file opened for writing shares the one write buffer.
  std::unique_ptr<OutputFile> open_for_writing(const std::string& path) override;

 private:
  const std::size_t block_size_;
  const FileText text_;
  std::unique_ptr<char[]> pending_;  // the write buffer, made at the first open for writing
};

}  // namespace archive_split
