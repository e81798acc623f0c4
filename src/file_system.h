// The narrow seam through which the split reaches files: raw bytes in, raw bytes out, and the
// opening of both, each open saying what it reached. Each platform only reports: what the file is
// (its identity, its kind, its size, its rights, its attributes), read from the very descriptor or
// handle just opened, and whether each call succeeded. What the run makes of that (whether the
// file may be written, whether it is emptied, which rights a new chunk file gets, which files are
// refused) is decided above the seam, once (file_rules.h, known_files.h), for real files, files
// in memory and the browser's alike, and any call can be made to fail.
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

/// What kind of file an open reached.
enum class FileKind {
  regular,  // a file that keeps its bytes
  folder,   // a folder (POSIX opens one for reading)
  pipe,     // a pipe or a socket: bytes pass through it, none are kept
  device,   // a terminal, a device or anything else: none of its bytes are the run's to keep
};

/// Rights in POSIX's terms: the nine bits of reading, writing and running for the owner, the
/// group and others.
struct FileRights {
  std::uint32_t bits = 0;
  bool operator==(const FileRights&) const = default;
};

/// The attributes that Windows keeps of a file on disk; none elsewhere.
struct FileAttributes {
  bool read_only = false;
  bool hidden = false;
  bool system = false;
  bool operator==(const FileAttributes&) const = default;
};

/// What the platform knows of a file it has just opened, read from that open file itself, not
/// from its name.
struct FileFacts {
  /// None for a file that the platform gives no identity (a pipe or a device): no file that a
  /// run could write twice.
  std::optional<FileIdentity> identity = std::nullopt;
  FileKind kind = FileKind::regular;
  /// The bytes the file holds; none where the platform does not tell.
  std::optional<std::uint64_t> size = std::nullopt;
  /// None where the platform has no such rights (Windows, the browser).
  std::optional<FileRights> rights = std::nullopt;
  FileAttributes attributes = {};
};

/// A file open for reading.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  /// Reads up to `buffer.size()` bytes into `buffer`: how many were read, 0 at the end of the
  /// file, none when the read failed.
  virtual std::optional<std::size_t> read(std::span<char> buffer) = 0;
};

/// A chunk file open for writing. Its life: opened, truncated if the run says so, begun, written,
/// closed.
class WritableFile {
 public:
  /// Lets go of the file if `close` was not called, without a word on failure.
  virtual ~WritableFile() = default;
  /// Cuts the file to no bytes through this very handle; false when it could not be cut.
  virtual bool truncate() = 0;
  /// The chunk file's bytes begin: where a platform keeps chunk files as entries (the page's
  /// .zip), the entry begins here; a file on disk has nothing to do. False when it cannot begin.
  virtual bool begin() = 0;
  /// Writes all of `spans`, one after the other; false when they could not all be written.
  virtual bool write(std::span<const std::string_view> spans) = 0;
  /// Closes the file; false when anything written could not be stored.
  virtual bool close() = 0;
};

/// An open file and what the platform knows of it.
template <typename File>
struct OpenedFile {
  std::unique_ptr<File> file;  // null when the open failed
  FileFacts facts = {};
};

/// Opens the files of one run: its archive, then its chunk files.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// The file at `path` open for reading; no file when it cannot be opened.
  virtual OpenedFile<ReadableFile> open_archive(const std::string& path) = 0;
  /// The file at `path` open for writing: created with `rights_if_created` when there is none
  /// (with the rights its folder passes on where they are none, or where the platform has no
  /// such rights), and otherwise opened as it is, its bytes and rights untouched.
  virtual OpenedFile<WritableFile> open_chunk_file(
      const std::string& path, const std::optional<FileRights>& rights_if_created) = 0;
};

}  // namespace archive_split
