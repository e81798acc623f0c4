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

/// A file open for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;
  /// Reads up to `buffer.size()` bytes into `buffer`: the number read, 0 at the end of the file,
  /// or none when the read failed.
  virtual std::optional<std::size_t> read(std::span<char> buffer) = 0;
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

/// Opens files.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// The file at `path` open for reading, or null when it cannot be opened.
  virtual std::unique_ptr<InputFile> open_for_reading(const std::string& path) = 0;
  /// The file at `path`, created or emptied, open for writing; null when it cannot be opened.
  virtual std::unique_ptr<OutputFile> open_for_writing(const std::string& path) = 0;
};

}  // namespace archive_split
