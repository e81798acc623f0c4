#include "file_system.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace archive_split {

// The buffer keeps room for a header line's worth of kept bytes before the block, so that every
// read lands on the same page-aligned place and the kept bytes go right before it.
BufferedInputFile::BufferedInputFile(std::size_t block_size)
    : block_size_(std::max<std::size_t>(block_size, 1)),
      buffer_(std::make_unique<char[]>(kMostKeptBytes + kPageSize + block_size_)) {
  const auto room_end = reinterpret_cast<std::uintptr_t>(buffer_.get()) + kMostKeptBytes;
  block_begin_ = buffer_.get() + kMostKeptBytes + (kPageSize - room_end % kPageSize) % kPageSize;
}

std::optional<std::string_view> BufferedInputFile::next_block(std::size_t kept) {
  kept = std::min({kept, block_.size(), kMostKeptBytes});
  if (kept > 0) std::memmove(block_begin_ - kept, block_.data() + block_.size() - kept, kept);
  block_ = {};
  const std::optional<std::size_t> count = read_some({block_begin_, block_size_});
  if (!count) return std::nullopt;
  block_ = std::string_view(block_begin_ - kept, kept + *count);
  return block_;
}

}  // namespace archive_split
