#include "block_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace archive_split {
namespace {

// Where the reads land: after room for the carried bytes, on the next page, so that every read
// lands on the same page-aligned place and the carried bytes go right before it.
char* aligned_block_begin(char* buffer, std::size_t page_size) {
  if (buffer == nullptr) return nullptr;
  const auto room_end = reinterpret_cast<std::uintptr_t>(buffer) + kMostCarriedBytes;
  return buffer + kMostCarriedBytes + (page_size - room_end % page_size) % page_size;
}

}  // namespace

BlockReader::BlockReader(std::size_t block_size)
    : block_size_(std::max<std::size_t>(block_size, 1)),
      buffer_(kMostCarriedBytes + kPageSize + block_size_),
      block_begin_(aligned_block_begin(buffer_.get(), kPageSize)) {}

std::optional<std::string_view> BlockReader::next_block(ReadableFile& file, std::size_t carried) {
  carried = std::min({carried, block_.size(), kMostCarriedBytes});
  if (carried > 0)
    std::memmove(block_begin_ - carried, block_.data() + block_.size() - carried, carried);
  block_ = {};
  const std::optional<std::size_t> count = file.read({block_begin_, block_size_});
  if (!count) return std::nullopt;
  block_ = std::string_view(block_begin_ - carried, carried + *count);
  return block_;
}

}  // namespace archive_split
