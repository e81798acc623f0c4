// Windows's text streams as a layer over raw files: what the program reads of the archive is
// its text, CR LF read as LF and a Ctrl-Z byte ending it; what it writes to a chunk file is
// stored with every LF as CR LF. The layer works on whole blocks through the pure translations
// of text_streams.h, and is the same over real files and over files in memory.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "byte_buffer.h"
#include "file_system.h"

namespace archive_split {

class TextFileSystem final : public FileSystem {
 public:
  /// The text of the files that `raw` opens. Takes its whole buffer at once: `unit` bytes (at
  /// least 2) of a chunk file's bytes, made of its text before they are written. Without the
  /// memory for it, `has_buffer` says so, and nothing else may be called.
  explicit TextFileSystem(FileSystem& raw, std::size_t unit = kTextUnit);

  bool has_buffer() const { return bytes_.get() != nullptr; }

  std::unique_ptr<ReadableFile> open_archive(const std::string& path) override;
  /// One chunk file at a time: they all make their bytes in the one buffer.
  ChunkFileOpening open_chunk_file(const std::string& path,
                                   const EarlierChunkFiles& earlier) override;

  /// How many bytes of a chunk file go to the raw file at a time.
  static constexpr std::size_t kTextUnit = 128 * 1024;

 private:
  class TextWritableFile;

  FileSystem& raw_;
  const std::size_t unit_;
  const ByteBuffer bytes_;  // the chunk file's bytes that wait to be written
  bool chunk_file_open_ = false;
};

}  // namespace archive_split
