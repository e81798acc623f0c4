#include "file_system.h"

#include <algorithm>
#include <cstring>

#include "archive_layout.h"

namespace archive_split {

// The buffer keeps room for a header line's worth of kept bytes before the block, so that every
// read lands on the same, aligned place and the kept bytes go right before it.
BufferedInputFile::BufferedInputFile(std::size_t block_size)
    : block_size_(std::max<std::size_t>(block_size, 1)),
      buffer_(std::make_unique<char[]>(kKeptRoom + block_size_)) {}

std::optional<std::string_view> BufferedInputFile::next_block(std::size_t kept) {
  kept = std::min({kept, block_.size(), kKeptRoom});
  char* const block_begin = buffer_.get() + kKeptRoom;
  std::memmove(block_begin - kept, block_.data() + block_.size() - kept, kept);
  block_ = {};
  const std::optional<std::size_t> count = read_some({block_begin, block_size_});
  if (!count) return std::nullopt;
  block_ = std::string_view(block_begin - kept, kept + *count);
  return block_;
}

}  // namespace archive_split
