// The archive read block by block into one buffer, each block led by the bytes of the block
// before that are still undecided.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "byte_buffer.h"
#include "file_system.h"

namespace archive_split {

/// How many bytes of the archive one block brings: as many as a plain copy moves at a time,
/// which keeps the block in the processor's cache between the read and the write.
inline constexpr std::size_t kBlockSize = 128 * 1024;

/// The most bytes at a block's end that can be carried into the next block: a header line.
inline constexpr std::size_t kMostCarriedBytes = 512;

class BlockReader {
 public:
  /// Takes its whole buffer at once: `block_size` bytes a read, and room for the carried bytes.
  /// Without the memory for it, `has_buffer` says so, and nothing else may be called.
  explicit BlockReader(std::size_t block_size = kBlockSize);
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  /// The next block of `file`: the last `carried` bytes of the block before (at most
  /// `kMostCarriedBytes`), then the bytes of one read. At the end of the file it holds the
  /// carried bytes alone; none when the read failed. Valid until the next call.
  std::optional<std::string_view> next_block(ReadableFile& file, std::size_t carried);

  bool has_buffer() const { return buffer_.get() != nullptr; }

 private:
  static constexpr std::size_t kPageSize = 4096;

  const std::size_t block_size_;
  const ByteBuffer buffer_;
  char* const block_begin_;  // where each read puts its bytes
  std::string_view block_;   // the block delivered last
};

}  // namespace archive_split
