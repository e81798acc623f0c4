// The chunk file open at a time, written in whole units.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "byte_buffer.h"
#include "file_system.h"

namespace archive_split {

/// How many bytes each write of a chunk file stores.
inline constexpr std::size_t kWriteUnit = 128 * 1024;

/// Writes go to the chunk file in whole units, each starting where the one before ended: file
/// systems store such writes in large pages of their cache, and much faster than writes that
/// begin and end anywhere. What does not fill a unit waits in the one write buffer, and goes out
/// with the next bytes in one gathered write.
class ChunkWriter {
 public:
  /// Takes its whole buffer at once: `unit` bytes. Without the memory for it, `has_buffer` says
  /// so, and nothing else may be called.
  explicit ChunkWriter(std::size_t unit = kWriteUnit);
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;

  /// Makes `file` the chunk file that the writes go to; the one before must be finished.
  void begin(std::unique_ptr<WritableFile> file);
  /// Writes `bytes`; false once anything could not be written.
  bool write(std::string_view bytes);
  /// Writes what waits and closes the file; false when anything written could not be stored.
  bool finish();
  /// Whether a chunk file is open: begun and not yet finished.
  bool is_open() const { return file_ != nullptr; }

  bool has_buffer() const { return pending_.get() != nullptr; }

 private:
  const std::size_t unit_;
  const ByteBuffer pending_;  // the bytes that wait for their unit's rest
  std::size_t pending_size_ = 0;
  std::unique_ptr<WritableFile> file_;
  bool failed_ = false;  // a write failed: the file is not whole, whatever comes after
};

}  // namespace archive_split
