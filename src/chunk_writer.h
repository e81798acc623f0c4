// The chunk file open at a time, written in whole units.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "file_system.h"
#include "text_files.h"

namespace archive_split {

/// How many bytes each write of a chunk file stores.
inline constexpr std::size_t kWriteUnit = 128 * 1024;

/// Writes go to the chunk file in whole units, each starting where the one before ended: file
/// systems store such writes in large pages of their cache, and much faster than writes that
/// begin and end anywhere. What does not fill a unit waits in the one write buffer, and goes out
/// with the next bytes in one gathered write. In Windows text mode, where every LF is stored as
/// CR LF, the buffer holds the bytes so made, and every unit is written from it.
class ChunkWriter {
 public:
  /// Writes through `unit`, the one buffer, whose size is the unit (at least 2 bytes for CR LF),
  /// the text in `mode`.
  ChunkWriter(std::span<char> unit, TextMode mode);
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;

  /// Makes `file` the chunk file that the writes go to; the one before must be finished.
  void begin(std::unique_ptr<WritableFile> file);
  /// Writes `bytes`; false once anything could not be written.
  bool write(std::string_view bytes);
  /// Writes what waits and closes the file; false when anything written could not be stored.
  bool finish();

 private:
  bool write_as_read(std::string_view bytes);
  bool write_crlf(std::string_view text);
  bool write_pending();

  const std::span<char> unit_;
  const TextMode mode_;
  std::size_t pending_size_ = 0;  // the bytes in the buffer that wait for their unit's rest
  std::unique_ptr<WritableFile> file_;
  bool failed_ = false;  // a write failed: the file is not whole, whatever comes after
};

}  // namespace archive_split
