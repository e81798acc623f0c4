// The narrow seam through which the split reaches files: raw bytes in, raw bytes out, and the
// opening of both, each open saying which file it reached. The seam reports and never decides:
// whether a file may be written is the run's to judge, from the identities the opens give, so
// that the rule is written once for real files, files in memory and the browser's alike, and any
// open, read, write or close can be made to fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace archive_split {

/// What tells a file from every other, under any of its names, as the platform gives it for an
/// open file: on POSIX the device and the inode number; on Windows the volume's serial number and
/// the 128-bit file id. Where the platform cannot tell the volume reliably, it is unknown, and a
/// file with the same number on any volume may be the same file.
struct FileIdentity {
  std::optional<std::uint64_t> volume = std::nullopt;
  std::uint64_t file_high = 0;
  std::uint64_t file_low = 0;
  bool operator==(const FileIdentity&) const = default;
};

/// Whether `a` and `b` may be one file: the same number, and no two volumes known to differ.
inline bool may_be_one_file(const FileIdentity& a, const FileIdentity& b) {
  return a.file_high == b.file_high && a.file_low == b.file_low &&
         (!a.volume || !b.volume || *a.volume == *b.volume);
}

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
  /// Empties the file through this very handle: a file on disk loses its bytes, a pipe or a
  /// device, which keeps none, is written as it is. False when it could not be emptied.
  virtual bool empty() = 0;
  /// Writes all of `spans`, one after the other; false when they could not all be written.
  virtual bool write(std::span<const std::string_view> spans) = 0;
  /// Closes the file; false when anything written could not be stored.
  virtual bool close() = 0;
};

/// An open file and the identity read from that open file itself, not from its name. A file
/// with no identity (a pipe or a device, where the platform gives none) is no file that a run
/// could write twice.
template <typename File>
struct OpenedFile {
  std::unique_ptr<File> file;  // null when the open failed
  std::optional<FileIdentity> identity = std::nullopt;
};

/// Opens the files of one run: its archive, then its chunk files.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// The archive at `path` open for reading; no file when it cannot be opened (a folder cannot).
  virtual OpenedFile<ReadableFile> open_archive(const std::string& path) = 0;
  /// The chunk file at `path` open for writing: created when there is none, and otherwise opened
  /// as it is, not emptied, so that the run can judge the file by its identity before a byte of
  /// it is lost. A new chunk file gets the archive's read and write rights, as a copy of it
  /// would; an existing one keeps its own.
  virtual OpenedFile<WritableFile> open_chunk_file(const std::string& path) = 0;
};

}  // namespace archive_split
