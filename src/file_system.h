// The narrow seam through which the split reaches files, so that tests can run it on files in
// memory and make any call fail.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace archive_split {

/// How many bytes of the archive one block holds: as many as a plain copy moves at a time, which
/// keeps the block in the processor's cache between the read and the write.
inline constexpr std::size_t kBlockSize = 128 * 1024;

/// How many bytes of a chunk file each write of the real files stores.
inline constexpr std::size_t kWriteUnit = 128 * 1024;

/// The most bytes of one block that the next block can bring back.
inline constexpr std::size_t kMostKeptBytes = 512;

/// A file open for reading, delivered block by block.
class InputFile {
 public:
  virtual ~InputFile() = default;
  /// The file's next bytes, led by the last `kept` bytes (at most `kMostKeptBytes`) of the block
  /// delivered before: no more than those `kept` bytes at the end of the file, none when the read
  /// failed. The block stays valid until the next call.
  virtual std::optional<std::string_view> next_block(std::size_t kept) = 0;
  /// Whether `path` names this very file, under any of its names: writing to it would destroy
  /// what is being read. False when nothing exists at `path`.
  virtual bool is_same_file(const std::string& path) const = 0;
};

/// An input file read block by block into a buffer of its own, each block after the kept bytes.
class BufferedInputFile : public InputFile {
 public:
  explicit BufferedInputFile(std::size_t block_size);
  std::optional<std::string_view> next_block(std::size_t kept) final;

 protected:
  /// Reads up to `buffer.size()` bytes: the number read, 0 at the end, none on failure.
  virtual std::optional<std::size_t> read_some(std::span<char> buffer) = 0;

 private:
  static constexpr std::size_t kPageSize = 4096;

  const std::size_t block_size_;
  const std::unique_ptr<char[]> buffer_;
  char* block_begin_;       // where each read puts its bytes
  std::string_view block_;  // the block delivered last
};

/// A file open for writing.
class OutputFile {
 public:
  /// Closes the file if `close` was not called, without a word on failure.
  virtual ~OutputFile() = default;
  /// Writes all of `bytes`; false when they could not all be written.
  virtual bool write(std::string_view bytes) = 0;
  /// Flushes and closes the file; false when anything written could not be stored.
  virtual bool close() = 0;
};

/// Opens files. The files it opens must not outlive it.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// The file at `path` open for reading, or null when it cannot be opened.
  virtual std::unique_ptr<InputFile> open_for_reading(const std::string& path) = 0;
  /// The file at `path`, created or emptied, open for writing; null when it cannot be opened.
  virtual std::unique_ptr<OutputFile> open_for_writing(const std::string& path) = 0;
};

}  // namespace archive_split
