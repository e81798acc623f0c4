// The narrow seam through which the split reaches files: raw bytes in, raw bytes out, and the
// opening of both. Everything above it, the blocks and the write units included, is written
// once, so that the run meets files in memory in the tests exactly as it meets real ones, and
// any open, read, write or close can be made to fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace archive_split {

/// A file open for reading.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  /// Reads up to `buffer.size()` bytes into `buffer`: how many were read, 0 at the end of the
  /// file, none when the read failed.
  virtual std::optional<std::size_t> read(std::span<char> buffer) = 0;
};

/// A file open for writing.
class WritableFile {
 public:
  /// Closes the file if `close` was not called, without a word on failure.
  virtual ~WritableFile() = default;
  /// Writes all of `spans`, one after the other; false when they could not all be written.
  virtual bool write(std::span<const std::string_view> spans) = 0;
  /// Closes the file; false when anything written could not be stored.
  virtual bool close() = 0;
};

/// The chunk files that a run has written before the one it opens now, by name.
struct EarlierChunkFiles {
  std::uint64_t count = 0;
  /// The name of earlier chunk file `index`, for `index` below `count`.
  std::function<std::string(std::uint64_t index)> name;
};

/// What opening a chunk file came to.
struct ChunkFileOpening {
  enum class Result {
    opened,             // `file` is the chunk file, emptied
    failed,             // it could not be opened
    is_the_archive,     // the name leads to the archive being read; it was left untouched
    is_an_earlier_one,  // the name leads to `earlier`, written before; it was left untouched
  };
  Result result;
  std::unique_ptr<WritableFile> file = nullptr;  // when opened
  std::string earlier = {};                      // when an earlier chunk file
};

/// Opens the files of one run: its archive, then its chunk files.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// The archive at `path` open for reading, or null when it cannot be opened (a folder cannot).
  virtual std::unique_ptr<ReadableFile> open_archive(const std::string& path) = 0;
  /// The chunk file at `path` open for writing: created, or emptied when it exists, unless it
  /// is, under another name, the archive opened before or one of the `earlier` chunk files. The
  /// check is made on the very file that is then written, so that nothing can come between
  /// them.
  virtual ChunkFileOpening open_chunk_file(const std::string& path,
                                           const EarlierChunkFiles& earlier) = 0;
};

}  // namespace archive_split
