// Windows's text streams as a layer over raw files, for reading: what the program reads of the
// archive is its text, CR LF read as LF and a Ctrl-Z byte ending it. The layer works on whole
// blocks through the pure translations of text_streams.h, and is the same over real files and
// over files in memory. The chunk files' text, every LF stored as CR LF, is made by the chunk
// writer in its one buffer.
#pragma once

#include <string>

#include "file_system.h"

namespace archive_split {

class TextFileSystem final : public FileSystem {
 public:
  /// The text of the files that `raw` opens.
  explicit TextFileSystem(FileSystem& raw) : raw_(raw) {}

  OpenedFile<ReadableFile> open_archive(const std::string& path) override;
  /// The chunk file as `raw` opens it: its text is made before it is written.
  OpenedFile<WritableFile> open_chunk_file(const std::string& path) override;

 private:
  FileSystem& raw_;
};

}  // namespace archive_split
